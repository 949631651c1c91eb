/*
 * Turns a repeater transaction's progress into the status bar's wording and keeps button presses
 * from colliding while the port is held. The free functions map a protocol::WorkerProgress
 * snapshot to texts: panel 0 is the activity, panel 1 is the time, and panel 2 holds notes.
 * Console::ShowStatus polls repeater_->Progress(). Under statusMu_ it tracks when each serial's
 * counts last moved, and from that it decides when a transaction has ended, including SMS answers
 * that arrive after the worker stops, and when to append one history line. Busy, Refuses and
 * WhenFree check link_'s worker state. WhenFree queues presses in waiting_ under waitMu_, and
 * RunWaitingPress later runs the oldest one once the link is free.
 */
#include "console/status.h"

#include <cstdio>

#include "console/console.h"
#include "console/texts.h"
#include "platform/clock.h"

namespace omt::console {
namespace {

using Kind = protocol::WorkerProgress::Kind;

// Page indexes 0 to 5 pick a named noun, and any other index, negative ones included, gives the
// generic page noun; the bound 6 must match the length of kNouns.
std::string PageNoun(int page) {
  static constexpr Msg kNouns[] = {Msg::NounEquipmentInfo, Msg::NounManagementInfo, Msg::NounAlarmEnables,
                                   Msg::NounAlarmStates,   Msg::NounSettings,       Msg::NounStatusValues};
  return Text(page >= 0 && page < 6 ? kNouns[page] : Msg::NounPage);
}

std::string Seconds(long long ms) {
  char buf[32];
  // A negative span is shown as zero; 1234 ms becomes "1.2", then the Seconds pattern wraps it.
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(ms < 0 ? 0 : ms) / 1000.0);
  return Text(Msg::Seconds, {buf});
}

// An empty port name is worded as "the port", so the texts never show a blank.
std::string PortName(const protocol::WorkerProgress& p) { return p.port.empty() ? Text(Msg::ThePort) : p.port; }

std::string Count(size_t n) { return std::to_string(n); }

// "page 2" or "page 2 of 3".
std::string ListPageText(const protocol::WorkerProgress& p) {
  // With listPage 2 and listPages 3 this gives "page 2 of 3"; a listPages of 0 or 1 drops the
  // total and gives "page 2".
  return p.listPages > 1 ? Text(Msg::ListPageOf, {std::to_string(p.listPage), std::to_string(p.listPages)})
                         : Text(Msg::ListPage, {std::to_string(p.listPage)});
}

}  // namespace

// Kind::None falls out of the switch and gives an empty name; a List whose listKind is neither
// ListOnly nor ValuesOnly is worded as a full read.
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

std::string ActivityText(const protocol::WorkerProgress& p, size_t listCount, size_t awaiting) {
  if (p.kind == Kind::None) return {};
  const std::string op = OperationName(p);
  // The total shown is never below the count sent; planned 10 with sent 12 shows 12.
  const size_t planned = p.planned > p.sent ? p.planned : p.sent;
  // This is checked before `running`: over SMS the worker has already ended, but answers are still
  // due, so it reports progress rather than a summary.
  if (!p.running && awaiting > 0 && p.portOpened && !p.stopped)
    return Text(Msg::ActWaiting, {op, Count(p.answered), Count(awaiting)});
  if (p.running) {
    // Steps run in order while running: the port opening, then a list page being fetched, then the
    // list still wanted, and only then the answer count.
    if (!p.portOpened) return Text(Msg::ActOpening, {op, PortName(p)});
    if (p.fetchingList) return Text(Msg::ActListPage, {op, ListPageText(p)});
    if (p.listWanted && !p.listComplete) return Text(Msg::ActList, {op});
    return Text(Msg::ActAnswered, {op, Count(p.answered), Count(planned)});
  }
  // The remaining branches are for an ended transaction, most specific first.
  if (!p.portOpened) return Text(Msg::ActNotStarted, {op});
  if (p.listWanted && !p.listComplete) {
    // A stop explains an incomplete list before silence does; with no bytes at all it is "no
    // answer", and otherwise the page that did not come is named.
    if (p.stopped) return Text(Msg::ActStopped, {op});
    if (p.bytesIn == 0) return Text(Msg::ActNoAnswer, {op, PortName(p)});
    return Text(Msg::ActListIncomplete, {op, ListPageText(p)});
  }
  // A list-only read sends no values, so its summary counts the parameters that were listed.
  if (p.kind == Kind::List && p.listKind == protocol::ListKind::ListOnly)
    return Text(Msg::ActParameters, {op, Count(listCount)});
  if (p.sent == 0) return Text(Msg::ActNothingToSend, {op});
  const bool set = p.kind == Kind::Set;
  const Msg head = p.stopped ? (set ? Msg::SumStoppedAnswered : Msg::SumStoppedRead)
                             : (set ? Msg::SumDoneAnswered : Msg::SumDoneRead);
  std::string text = Text(head, {op, Count(p.answered)});
  // With a Set where planned is 10, sent 8 and answered 7, not stopped, this gives "… done: 7
  // answered, 1 did not answer, 2 refused by the field's rules".
  if (p.sent > p.answered) text += Text(Msg::SumNoAnswer, {Count(p.sent - p.answered)});
  // For a Set that was not stopped, values planned but not sent are the ones the field rules
  // refused; after a stop, the same gap is worded as "not sent".
  if (set && !p.stopped && p.planned > p.sent) text += Text(Msg::SumRuleRefused, {Count(p.planned - p.sent)});
  if (p.stopped && planned > p.sent) text += Text(Msg::SumNotSent, {Count(planned - p.sent)});
  return text;
}

std::string TimeText(const protocol::WorkerProgress& p, long long nowMs, bool waiting) {
  if (p.kind == Kind::None) return {};
  // While running or waiting, the clock counts from startMs to now; after the end it is the fixed
  // endMs minus startMs, which ShowStatus may stretch over late SMS answers.
  if (p.running || waiting) return Text(Msg::TimeRunning, {PortName(p), Seconds(nowMs - p.startMs)});
  return Text(Msg::TimeTook, {PortName(p), Seconds(p.endMs - p.startMs)});
}

std::string OutcomeNote(const protocol::WorkerProgress& p, bool boardAnswered) {
  // A note is given only for a transaction that opened its port, ended by itself and has a kind.
  if (p.running || !p.portOpened || p.stopped || p.kind == Kind::None) return {};
  const bool listFailed = p.listWanted && !p.listComplete;
  // Silent means not one byte came in although a list was wanted or values were sent without an
  // answer. boardAnswered then separates a protocol that stays silent from a line that is dead.
  const bool silent = p.bytesIn == 0 && (listFailed || (p.sent > 0 && p.answered == 0));
  if (silent && boardAnswered) return Text(Msg::NoteProtocolSilent, {PortName(p)});
  if (silent) return Text(Msg::NoteNothingBack, {PortName(p)});
  if (listFailed) return Text(Msg::NoteNoList);
  return {};
}

// ---------------------------------------------------------------------------------------------
// The console's status bar

std::string DownloadText(const protocol::DownloadEnded& d) {
  using K = protocol::WorkerKind;
  // Any work that is neither BoardDownload nor ModuleReadBack is worded as a module download.
  const std::string op = Text(d.work == K::BoardDownload    ? Msg::OpFirmwareDownload
                              : d.work == K::ModuleReadBack ? Msg::OpModuleReadBack
                                                            : Msg::OpModuleDownload);
  using O = protocol::Outcome::Kind;
  if (d.outcome.kind == O::Complete) return Text(Msg::DownloadDone, {op});
  if (d.outcome.kind == O::Cancelled) return Text(Msg::DownloadStopped, {op});
  // An explicit reason in the outcome wins; otherwise PortLost gets its own reason and every other
  // failure reads as no answer.
  const std::string why = d.outcome.why                   ? Text(*d.outcome.why)
                          : d.outcome.kind == O::PortLost ? Text(Msg::WhyPortLost)
                                                          : Text(Msg::WhyNoAnswer);
  return Text(Msg::StatusDownloadFailed, {op, why});
}

namespace {

// Over the SMS link answers come as messages long after the worker queued its packets; the
// wait for them gives up once none came for this long and nothing is left to send.
constexpr long long kSmsWaitMs = 120000;
// Late replies may still raise the counts for a moment after the end; then the bar stays put.
constexpr long long kSettleMs = 5000;
// The outcome goes into the history once its counts stopped moving for this long.
constexpr long long kRecordQuietMs = 1000;

}  // namespace

std::string HistoryLine(const std::string& text) {
  const auto t = platform::Now();
  char buf[16];
  // "HH:MM:SS  " takes 10 bytes plus the terminator, which fits buf; snprintf truncates rather
  // than overflows if a field is out of range.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d  ", t.hour, t.minute, t.second);
  return buf + text;
}

// Panel 2 only, with no history entry; Report is the variant that also records.
void Console::Note(const std::string& text) { form_.StatusBar1.SetPanelText(2, text); }

void Console::Report(const std::string& text) {
  Note(text);
  form_.StatusBar1.AddHistory(HistoryLine(text));
}

// Returns false and says nothing when neither a worker nor a link exchange holds the port.
// Otherwise it names the holder, preferring the repeater's operation while that runs, and returns
// true so the caller skips `what`.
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
  // The handler captures the button by reference, so the button must outlive it; the caption is
  // read at click time.
  b.OnClick.Set([this, &b, f = std::move(f)] {
    if (!Busy(b.Caption())) f();
  });
}

bool Console::Refuses(const std::string& what) {
  if (!link_.Workers().Running() && !link_.WorkerBusy()) return false;
  // Only a round of continuous query is worth waiting for: a download or a module command
  // holds the port for long, and the operator should know at once.
  using K = protocol::WorkerKind;
  const K kind = link_.Workers().Current();
  // Only a continuous-query round counts: the checkbox must be enabled and checked, and the
  // current worker must not be one of the four long kinds. Busy then re-checks the state before it
  // refuses.
  const bool round = form_.NoStopQry.Enabled() && form_.NoStopQry.Checked() && kind != K::BoardDownload &&
                     kind != K::ModuleDownload && kind != K::ModuleReadBack && kind != K::ModulePage;
  return !round && Busy(what);
}

void Console::WhenFree(const std::string& what, std::function<void()> f) {
  // When the link is free, the action runs at once and synchronously, without queueing.
  if (!link_.Workers().Running() && !link_.WorkerBusy()) return f();
  if (Refuses(what)) return;
  {
    std::lock_guard lock(waitMu_);
    // A second press of the same button while the first waits is the same wish.
    for (const auto& w : waiting_)
      if (w.first == what) return Note(Text(Msg::Waiting, {what}));
    // Presses are kept in arrival order and keyed by caption; the Waiting note is written after
    // the lock is released.
    waiting_.emplace_back(what, std::move(f));
  }
  Note(Text(Msg::Waiting, {what}));
}

void Console::WhenFree(ui::Button& b, std::function<void()> f) {
  // Each click hands a copy of f to WhenFree, so the stored action stays available for later
  // presses.
  b.OnClick.Set([this, &b, f = std::move(f)] { WhenFree(b.Caption(), f); });
}

size_t Console::WaitingPresses() const {
  std::lock_guard lock(waitMu_);
  return waiting_.size();
}

bool Console::RunWaitingPress() {
  std::function<void()> f;
  {
    std::lock_guard lock(waitMu_);
    // The free check and the pop happen under the same lock, so a press is taken only while
    // nothing holds the port.
    if (waiting_.empty() || link_.Workers().Running() || link_.WorkerBusy()) return false;
    f = std::move(waiting_.front().second);
    waiting_.erase(waiting_.begin());
  }
  // The action runs after waitMu_ is released, so it may call WhenFree or WaitingPresses, which
  // take that lock again.
  f();
  return true;
}

void Console::LanguageChanged() {
  std::lock_guard lock(statusMu_);
  // Clearing settledSerial_ stops ShowStatus from taking its early return, so an ended
  // transaction's panels are worded again in the new language.
  settledSerial_ = 0;
}

void Console::ShowStatus() {
  if (!repeater_) return;
  auto p = repeater_->Progress();
  // Serial 0 means no transaction has started yet, and the bar is left alone.
  if (p.serial == 0) return;
  const long long now = platform::MonotonicMs();
  const bool sms = link_.LinkMode.load() == LinkSms;
  bool boardAnswered, record = false;
  size_t awaiting = 0;
  {
    std::lock_guard lock(statusMu_);
    // A new serial restarts the change clocks; panel 2 is cleared except for a continuous-query
    // round, which keeps the previous outcome visible.
    if (p.serial != shownSerial_) {
      shownSerial_ = p.serial;
      shownAnswered_ = p.answered;
      lastChangeMs_ = lastAnswerMs_ = now;
      // A round of continuous query leaves the last outcome in view.
      if (p.serial != roundSerial_) form_.StatusBar1.SetPanelText(2, "");
    }
    if (p.answered != shownAnswered_) {
      shownAnswered_ = p.answered;
      lastChangeMs_ = lastAnswerMs_ = now;
    }
    // Packets still queued for the modem will bring answers of their own.
    if (sms && link_.SmsSlots().MarkedCount() > 0) lastChangeMs_ = now;
    const bool listFailed = p.listWanted && !p.listComplete;
    // Over the SMS link the worker ends once its packets are queued; the work is done only
    // when the answers came or the wait for them gave up.
    if (sms && !p.running && !p.stopped && p.portOpened && !listFailed && p.sent > p.answered &&
        now - lastChangeMs_ <= kSmsWaitMs)
      awaiting = p.sent - p.answered;
    // Over SMS, the end time moves up to the last late answer, so "took" covers the whole wait.
    if (sms && !p.running && lastAnswerMs_ > p.endMs) p.endMs = lastAnswerMs_;
    const bool ended = !p.running && awaiting == 0;
    // Once ended, settled, quiet for over 5 s and recorded, the panels are not rewritten again.
    if (ended && p.serial == settledSerial_ && now - lastChangeMs_ > kSettleMs && p.serial == recordedSerial_) return;
    boardAnswered = p.serial == autoSerial_ && autoBoardAnswered_;
    if (ended) settledSerial_ = p.serial;
    // Rounds of continuous query that went well would crowd everything else out of the history.
    const bool quietRound = p.serial == roundSerial_ && p.portOpened && p.answered == p.sent && !p.stopped;
    record = ended && !quietRound && p.serial != recordedSerial_ && now - lastChangeMs_ >= kRecordQuietMs;
    // The serial is marked as recorded even for a quiet round that was skipped, so that round is
    // never recorded later.
    if (ended && now - lastChangeMs_ >= kRecordQuietMs) recordedSerial_ = p.serial;
  }
  const std::string activity = ActivityText(p, repeater_->ListCount(), awaiting);
  form_.StatusBar1.SetPanelText(0, activity);
  form_.StatusBar1.SetPanelText(1, TimeText(p, now, awaiting > 0));
  if (!p.running && awaiting == 0) {
    const std::string note = OutcomeNote(p, boardAnswered);
    if (!note.empty()) Note(note);
    // The history joins the activity and the note, so each ended serial gets at most one line.
    if (record) form_.StatusBar1.AddHistory(HistoryLine(note.empty() ? activity : activity + " — " + note));
  }
}

}  // namespace omt::console
