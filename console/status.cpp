#include "console/status.h"

#include <cstdio>

#include "console/console.h"
#include "console/texts.h"
#include "platform/clock.h"

namespace omt::console {
namespace {

using Kind = protocol::WorkerProgress::Kind;

std::string PageNoun(int page) {
  static constexpr Msg kNouns[] = {Msg::NounEquipmentInfo, Msg::NounManagementInfo, Msg::NounAlarmEnables,
                                   Msg::NounAlarmStates,   Msg::NounSettings,       Msg::NounStatusValues};
  return Text(page >= 0 && page < 6 ? kNouns[page] : Msg::NounPage);
}

std::string Seconds(long long ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(ms < 0 ? 0 : ms) / 1000.0);
  return Text(Msg::Seconds, {buf});
}

std::string PortName(const protocol::WorkerProgress& p) { return p.port.empty() ? Text(Msg::ThePort) : p.port; }

std::string Count(size_t n) { return std::to_string(n); }

// "page 2" or "page 2 of 3".
std::string ListPageText(const protocol::WorkerProgress& p) {
  return p.listPages > 1 ? Text(Msg::ListPageOf, {std::to_string(p.listPage), std::to_string(p.listPages)})
                         : Text(Msg::ListPage, {std::to_string(p.listPage)});
}

}  // namespace

std::string OperationName(const protocol::WorkerProgress& p) {
  switch (p.kind) {
    case Kind::List:
      return Text(p.listKind == protocol::ListKind::ListOnly     ? Msg::OpParameterList
                  : p.listKind == protocol::ListKind::ValuesOnly ? Msg::OpAllValues
                                                                 : Msg::OpFullRead);
    case Kind::Query: return Text(Msg::OpGet, {PageNoun(p.page)});
    case Kind::Set: return Text(Msg::OpSet, {PageNoun(p.page)});
    case Kind::None: break;
  }
  return {};
}

std::string ActivityText(const protocol::WorkerProgress& p, size_t listCount) {
  if (p.kind == Kind::None) return {};
  const std::string op = OperationName(p);
  const size_t planned = p.planned > p.sent ? p.planned : p.sent;
  if (p.running) {
    if (!p.portOpened) return Text(Msg::ActOpening, {op, PortName(p)});
    if (p.fetchingList) return Text(Msg::ActListPage, {op, ListPageText(p)});
    if (p.listWanted && !p.listComplete) return Text(Msg::ActList, {op});
    return Text(Msg::ActAnswered, {op, Count(p.answered), Count(planned)});
  }
  if (!p.portOpened) return Text(Msg::ActNotStarted, {op});
  if (p.listWanted && !p.listComplete) {
    if (p.stopped) return Text(Msg::ActStopped, {op});
    if (p.bytesIn == 0) return Text(Msg::ActNoAnswer, {op, PortName(p)});
    return Text(Msg::ActListIncomplete, {op, ListPageText(p)});
  }
  if (p.kind == Kind::List && p.listKind == protocol::ListKind::ListOnly)
    return Text(Msg::ActParameters, {op, Count(listCount)});
  if (p.sent == 0) return Text(Msg::ActNothingToSend, {op});
  const bool set = p.kind == Kind::Set;
  const Msg head = p.stopped ? (set ? Msg::SumStoppedAnswered : Msg::SumStoppedRead)
                             : (set ? Msg::SumDoneAnswered : Msg::SumDoneRead);
  std::string text = Text(head, {op, Count(p.answered)});
  if (p.sent > p.answered) text += Text(Msg::SumNoAnswer, {Count(p.sent - p.answered)});
  if (set && !p.stopped && p.planned > p.sent) text += Text(Msg::SumRuleRefused, {Count(p.planned - p.sent)});
  if (p.stopped && planned > p.sent) text += Text(Msg::SumNotSent, {Count(planned - p.sent)});
  return text;
}

std::string TimeText(const protocol::WorkerProgress& p, long long nowMs) {
  if (p.kind == Kind::None) return {};
  if (p.running) return Text(Msg::TimeRunning, {PortName(p), Seconds(nowMs - p.startMs)});
  return Text(Msg::TimeTook, {PortName(p), Seconds(p.endMs - p.startMs)});
}

std::string OutcomeNote(const protocol::WorkerProgress& p, bool boardAnswered) {
  if (p.running || !p.portOpened || p.stopped || p.kind == Kind::None) return {};
  const bool listFailed = p.listWanted && !p.listComplete;
  const bool silent = p.bytesIn == 0 && (listFailed || (p.sent > 0 && p.answered == 0));
  if (silent && boardAnswered) return Text(Msg::NoteProtocolSilent, {PortName(p)});
  if (silent) return Text(Msg::NoteNothingBack, {PortName(p)});
  if (listFailed) return Text(Msg::NoteNoList);
  return {};
}

// ---------------------------------------------------------------------------------------------
// The console's status bar

void Console::Note(const std::string& text) { form_.StatusBar1.SetPanelText(2, text); }

bool Console::Busy(const std::string& what) {
  const bool worker = link_.Workers().Running();
  if (!worker && !link_.WorkerBusy()) return false;
  std::string holder = Text(worker ? Msg::BusyTransaction : Msg::BusyExchange);
  if (repeater_) {
    const auto p = repeater_->Progress();
    if (p.running) holder = OperationName(p);
  }
  Note(Text(Msg::Busy, {holder, what}));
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
