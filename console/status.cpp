#include "console/status.h"

#include <cstdio>

#include "console/console.h"
#include "platform/clock.h"

namespace omt::console {
namespace {

using Kind = protocol::WorkerProgress::Kind;

const char* PageNoun(int page) {
  static const char* const kNouns[] = {"equipment info", "management info", "alarm enables",
                                       "alarm states",   "settings",        "status values"};
  return page >= 0 && page < 6 ? kNouns[page] : "page";
}

std::string Seconds(long long ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms < 0 ? 0 : ms) / 1000.0);
  return buf;
}

std::string PortName(const protocol::WorkerProgress& p) { return p.port.empty() ? "the port" : p.port; }

}  // namespace

std::string OperationName(const protocol::WorkerProgress& p) {
  switch (p.kind) {
    case Kind::List:
      return p.listKind == protocol::ListKind::ListOnly     ? "Parameter list"
             : p.listKind == protocol::ListKind::ValuesOnly ? "All values"
                                                            : "Full read";
    case Kind::Query: return std::string("GET ") + PageNoun(p.page);
    case Kind::Set: return std::string("SET ") + PageNoun(p.page);
    case Kind::None: break;
  }
  return {};
}

std::string ActivityText(const protocol::WorkerProgress& p, size_t listCount) {
  if (p.kind == Kind::None) return {};
  const std::string op = OperationName(p);
  const size_t planned = p.planned > p.sent ? p.planned : p.sent;
  if (p.running) {
    if (!p.portOpened) return op + ": opening " + PortName(p);
    if (p.fetchingList) {
      std::string page = "page " + std::to_string(p.listPage);
      if (p.listPages > 1) page += " of " + std::to_string(p.listPages);
      return op + ": parameter list, " + page;
    }
    if (p.listWanted && !p.listComplete) return op + ": parameter list";
    return op + ": " + std::to_string(p.answered) + " of " + std::to_string(planned) + " answered";
  }
  if (!p.portOpened) return op + ": not started";
  if (p.listWanted && !p.listComplete) {
    if (p.stopped) return op + ": stopped";
    if (p.bytesIn == 0) return op + ": no answer on " + PortName(p);
    std::string missing = "page " + std::to_string(p.listPage);
    if (p.listPages > 1) missing += " of " + std::to_string(p.listPages);
    return op + ": the parameter list did not complete (" + missing + " did not come)";
  }
  if (p.kind == Kind::List && p.listKind == protocol::ListKind::ListOnly)
    return op + ": " + std::to_string(listCount) + " parameters";
  if (p.sent == 0) return op + ": nothing to send";
  const bool set = p.kind == Kind::Set;
  std::string text =
      op + (p.stopped ? ": stopped, " : " done: ") + std::to_string(p.answered) + (set ? " answered" : " read");
  if (p.sent > p.answered) text += ", " + std::to_string(p.sent - p.answered) + " did not answer";
  if (set && !p.stopped && p.planned > p.sent)
    text += ", " + std::to_string(p.planned - p.sent) + " refused by the field's rules";
  if (p.stopped && planned > p.sent) text += ", " + std::to_string(planned - p.sent) + " not sent";
  return text;
}

std::string TimeText(const protocol::WorkerProgress& p, long long nowMs) {
  if (p.kind == Kind::None) return {};
  if (p.running) return PortName(p) + "  " + Seconds(nowMs - p.startMs);
  return PortName(p) + "  took " + Seconds(p.endMs - p.startMs);
}

std::string OutcomeNote(const protocol::WorkerProgress& p, bool boardAnswered) {
  if (p.running || !p.portOpened || p.stopped || p.kind == Kind::None) return {};
  const bool listFailed = p.listWanted && !p.listComplete;
  const bool silent = p.bytesIn == 0 && (listFailed || (p.sent > 0 && p.answered == 0));
  if (silent && boardAnswered)
    return "The board answered AT*+QRID but not the protocol request on " + PortName(p) +
           ": check that it speaks the monitoring protocol on this line";
  if (silent)
    return "Nothing came back on " + PortName(p) + ": check the cable, the port, and that the board is powered";
  if (listFailed) return "Replies came, but not the parameter list: check StationID and Equip.ID";
  return {};
}

// ---------------------------------------------------------------------------------------------
// The console's status bar

void Console::Note(const std::string& text) { form_.StatusBar1.SetPanelText(2, text); }

bool Console::Busy(const std::string& what) {
  const bool worker = link_.Workers().Running();
  if (!worker && !link_.WorkerBusy()) return false;
  std::string holder = worker ? "another transaction" : "an exchange";
  if (repeater_) {
    const auto p = repeater_->Progress();
    if (p.running) holder = OperationName(p);
  }
  Note("Busy: " + holder + " holds the port; " + what + " was not started");
  return true;
}

void Console::UnlessBusy(ui::Button& b, std::function<void()> f) {
  b.OnClick.Set([this, &b, f = std::move(f)] {
    if (!Busy(b.Caption())) f();
  });
}

void Console::ShowStatus() {
  if (!repeater_) return;
  const auto p = repeater_->Progress();
  if (p.serial == 0) return;
  const long long now = platform::MonotonicMs();
  bool boardAnswered;
  {
    std::lock_guard lock(statusMu_);
    // Late replies may still raise the counts for a moment after the end; then it stays put.
    // Over the SMS link the worker ends once its packets are queued, and the answers come as
    // messages tens of seconds later.
    const bool sms = link_.LinkMode.load() == LinkSms;
    const long long settleMs = sms ? 120000 : 5000;
    if (!p.running && p.serial == settledSerial_ && now - p.endMs > settleMs &&
        !(sms && link_.SmsSlots().MarkedCount() > 0))
      return;
    if (p.serial != shownSerial_) {
      shownSerial_ = p.serial;
      form_.StatusBar1.SetPanelText(2, "");
    }
    boardAnswered = p.serial == autoSerial_ && autoBoardAnswered_;
    if (!p.running) settledSerial_ = p.serial;
  }
  form_.StatusBar1.SetPanelText(0, ActivityText(p, repeater_->ListCount()));
  form_.StatusBar1.SetPanelText(1, TimeText(p, now));
  if (!p.running) {
    const std::string note = OutcomeNote(p, boardAnswered);
    if (!note.empty()) Note(note);
  }
}

}  // namespace omt::console
