// The SMS link as the connect switch starts it: the modem thread on the runner's link lane,
// over the port the link gives it while LinkMode reads LinkSms, with the slots the packet
// writers fill and the decoder the direct link uses.
#include <string>

#include "console/console.h"
#include "modem/modem_link.h"

namespace omt::console {

namespace {

// The number as the operator typed it, without the blanks and control characters around it.
std::string Trimmed(std::string s) {
  auto junk = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && junk(s.back())) s.pop_back();
  size_t first = 0;
  while (first < s.size() && junk(s[first])) ++first;
  return s.substr(first);
}

// Ends the number's subscription with the console.
struct PhoneWatch {
  PhoneWatch(ui::Edit& edit, int id) : edit(edit), id(id) {}
  ~PhoneWatch() { edit.Unsubscribe(id); }
  ui::Edit& edit;
  int id;
};

}  // namespace

void Console::StartModemLink() {
  if (!modemLink_) {
    modem::LinkHooks h;
    // Its lines reach the pane as events (console/tool_view.h).
    h.events = &link_.Events();
    h.acceptFrame = [this](const uint8_t* frame, size_t count) { link_.AcceptFrame(frame, count); };
    h.reportButtons = [this](bool on) {
      for (ui::Button* b : {&form_.Report_2, &form_.Report_3, &form_.Report_4, &form_.Report_5}) b->SetEnabled(on);
    };
    h.baudSelector = [this](bool on) { form_.Modify_BPS.SetEnabled(on); };
    // The port-loss line; closing is left to "Off", since the port waits for this very thread.
    h.portLost = [this] { link_.Events().Publish(protocol::PortLost{link_.PortPath()}); };
    modem::Launcher launcher;
    auto& workers = link_.Workers();
    launcher.start = [&workers](std::function<void()> body) {
      return workers.Start(protocol::WorkerKind::SmsLink, std::move(body), protocol::WorkerRunner::Lane::Link);
    };
    launcher.wait = [&workers] { workers.Wait(protocol::WorkerRunner::Lane::Link); };
    modemLink_ = std::make_unique<modem::ModemLink>(link_.SmsPort(), link_.SmsSlots(), link_.LinkMode,
                                                    link_.MaxPacketLength, std::move(h), std::move(launcher));
    // The operator may retype the number while the link runs; the next message takes the new one.
    const int id = form_.Eq_Phone.Subscribe([this](const ui::Change&) {
      if (modemLink_) modemLink_->SetRequest({Trimmed(form_.Eq_Phone.Text())});
    });
    phoneWatch_ = std::make_shared<PhoneWatch>(form_.Eq_Phone, id);
  }
  modemLink_->SetRequest({Trimmed(form_.Eq_Phone.Text())});
  modemLink_->Start();
}

bool Console::ModemLinkActive() const { return modemLink_ && modemLink_->Active(); }

bool Console::ModemLinkReady() const { return modemLink_ && modemLink_->Ready(); }

}  // namespace omt::console
