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

}  // namespace

void Console::StartModemLink() {
  if (!modemLink_) {
    modem::LinkHooks h;
    h.pane = [this](const std::string& line) { form_.Memo1.Append(line); };
    h.traffic = [this](const std::string& line, TrafficKind kind) { form_.Memo1.Append(line, kind); };
    h.acceptFrame = [this](const uint8_t* frame, size_t count) { link_.AcceptFrame(frame, count); };
    h.phone = [this] { return Trimmed(form_.Eq_Phone.Text()); };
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
  }
  modemLink_->Start();
}

bool Console::ModemLinkActive() const { return modemLink_ && modemLink_->Active(); }

bool Console::ModemLinkReady() const { return modemLink_ && modemLink_->Ready(); }

}  // namespace omt::console
