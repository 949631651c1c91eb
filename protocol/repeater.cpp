/*
 * Drives one device over a shared link: it keeps the parameter list, one display state per list
 * row, a byte image of the values and a count of replies per row. The list comes either from a
 * model table file or from pages the device sends on request. A list, query or set worker runs on
 * the link's worker runner. Each worker opens the port through Preamble, packs query or set
 * objects into packets up to the link's length limit, and ends in Finish, which compares the reply
 * counts with the rows it noted as sent. Replies arrive through the decoder installed by the
 * constructor and pass through Apply, which updates the list, image and counts under dataMu_ and
 * publishes events afterwards. Alarm report acknowledgements are only recorded there;
 * ServicePendingReport sends them once no worker is busy.
 */
#include "protocol/repeater.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "definitions/line_reader.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "protocol/codec/crc16.h"
#include "vocabulary/hex.h"

namespace omt::protocol {
namespace {

// Builds an outcome with empty `missing` and `refused` lists, for endings decided before or
// without counting any sent row: a lost port, a refused request, or a list-only fetch.
Outcome Made(Outcome::Kind kind, WorkerKind work, size_t asked = 0, size_t answered = 0,
             std::optional<Message> why = std::nullopt) {
  Outcome o;
  o.kind = kind;
  o.work = work;
  o.asked = asked;
  o.answered = answered;
  o.why = std::move(why);
  return o;
}

// Leaves `outcome` at its default; each caller fills it in through Ended before returning the
// result.
ListResult Listed(ListResult::Kind kind, int arrived = 0, int announced = 0) {
  ListResult r;
  r.kind = kind;
  r.pagesArrived = arrived;
  r.pagesAnnounced = announced;
  return r;
}

}  // namespace

// Clears the definition store first, so the object starts with no definitions until SetDefinitions
// is called.
Repeater::Repeater(Link& link) : link_(link) {
  store_.Clear();
  // The board's text answers are the device's too.
  heard_ = link_.Events().Subscribe([this](const Event& e) {
    // The type filter runs before the lock, so other events published on the link never wait on
    // dataMu_.
    if (!std::holds_alternative<StationRead>(e) && !std::holds_alternative<ClockSet>(e) &&
        !std::holds_alternative<RunTimeRead>(e))
      return;
    std::lock_guard lock(dataMu_);
    if (auto* s = std::get_if<StationRead>(&e)) station_ = *s;
    if (auto* c = std::get_if<ClockSet>(&e)) clock_ = *c;
    if (auto* t = std::get_if<RunTimeRead>(&e)) runTime_ = *t;
  });
  // Every decoded frame from the link comes here; from then on replies update this object's state.
  link_.SetDecoder([this](const uint8_t* f, size_t n) { DecodeReply(f, n); });
  // A pending report action is dropped once the receiver stops, so no acknowledgement or automatic
  // read runs later for a report heard before that.
  link_.SetOnReceiverStopped([this] { PendingReportAction = ReportAction::None; });
}

// The decoder and callbacks are removed before waiting, so no reply reaches members that are being
// torn down; the worker's lambdas capture `this`, so the wait must finish before any member goes.
Repeater::~Repeater() {
  link_.SetDecoder(nullptr);
  link_.SetOnReceiverStopped(nullptr);
  link_.Events().Unsubscribe(heard_);
  WaitWorker();
}

// List entries refer to definitions in the old store, so the list and row states are cleared along
// with it. listWhole_ turns false, and the next list worker finds an empty list and fetches again.
// The image is reallocated to fit the new store.
void Repeater::SetDefinitions(const defs::ParaDefStore& store) {
  std::lock_guard lock(dataMu_);
  store_ = store;
  image_.Allocate(store_);
  list_.Clear();
  params_.clear();
  listWhole_ = false;
}

void Repeater::SetDataFolder(std::string folder) {
  std::lock_guard lock(dataMu_);
  dataDir_ = std::move(folder);
}

// The list is cleared under the lock, but the page counters are atomics set outside it. Page
// numbering starts at 1: ListPage is the page awaited next and ListPages is the highest total seen
// so far.
void Repeater::ResetPages() {
  {
    std::lock_guard lock(dataMu_);
    list_.Clear();
    params_.clear();
    listWhole_ = false;
  }
  ListPages = 1;
  ListPage = 1;
  link_.Events().Publish(PagesReset{});
}

// PagesBuilt is published only after dataMu_ is released, so subscribers that call the locked
// getters do not run while it is held.
void Repeater::BuildPages(const RepeaterRequest& target) {
  size_t count;
  {
    std::lock_guard lock(dataMu_);
    BuildPagesLocked(target);
    count = list_.Count();
  }
  link_.Events().Publish(PagesBuilt{count});
}

// Caller holds dataMu_. Marks the list whole whatever it holds. In test mode, four fixed items are
// added (AddUnique skips any already present) and, when a data folder is set, TestMod.txt is
// merged in.
void Repeater::BuildPagesLocked(const RepeaterRequest& target) {
  ListFetching = false;
  listWhole_ = true;
  if (target.testMode) {
    list_.AddUnique(store_, param::TestModeItem1);
    list_.AddUnique(store_, param::TestModeItem2);
    // The third model (index 2) uses its own test-mode setting ID, but only when no ID table is
    // used.
    bool thirdModel = target.modelIndex == 2;
    list_.AddUnique(store_,
                    !target.useIdTable && thirdModel ? param::TestModeSettingThirdModel : param::TestModeSetting);
    list_.AddUnique(store_, param::TestState);
    auto reader = dataDir_.empty() ? std::nullopt : defs::LineReader::Open(dataDir_ + "/TestMod.txt");
    if (reader) defs::LoadCommandIndex(*reader, store_, list_, defs::TableMode::Merge);
  }
  // Sorting must come before BuildParamsLocked, because each row's grid and row number come from
  // its position in the sorted list.
  list_.SortForPages();
  BuildParamsLocked();
  // Values held for the old layout do not carry over to the rebuilt pages.
  image_.Clear();
}

// Builds one ParamState per list entry in list order, so params_[i] always belongs to list_[i];
// Sent, Finish and ApplyObjects index both with the same number. An entry placed before its grid's
// first index falls back to GridOfId with row 0.
void Repeater::BuildParamsLocked() {
  params_.clear();
  params_.reserve(list_.Count());
  for (size_t i = 0; i < list_.Count(); ++i) {
    const auto& e = list_[i];
    ParamState p;
    p.id = e.id;
    const auto where = RowOfLocked(i);
    p.grid = where ? where->first : GridOfId(e.id);
    p.row = where ? where->second : 0;
    p.name = store_.NameUtf8(e.def);
    // Only the settings (but the bits) and the readings show a unit.
    if ((p.grid == omt::Grid::SetInfo && store_.Code(e.def) != CodeOf(TypeCode::Bit)) || p.grid == omt::Grid::RtInfo)
      p.unit = store_.UnitColumnUtf8(e.def);
    params_.push_back(std::move(p));
  }
}

// Everything is copied under one lock, so the list, the readings and the last outcome in a
// snapshot belong to the same moment.
DeviceSnapshot Repeater::Snapshot() const {
  DeviceSnapshot s;
  std::lock_guard lock(dataMu_);
  s.listWhole = listWhole_.load();
  s.params = params_;
  s.station = station_;
  s.clock = clock_;
  s.runTime = runTime_;
  s.lastOutcome = lastOutcome_;
  return s;
}

bool Repeater::LoadModelTable(const std::string& path, const RepeaterRequest& target, std::string* error, int* line,
                              Message* warning) {
  auto reader = defs::LineReader::Open(path);
  if (!reader) {
    if (line) *line = 0;
    if (error) *error = "cannot open";
    return false;
  }
  // The line count starts from this file, so a reported failure line counts from its first line.
  reader->ResetLineCount();
  ResetPages();
  size_t count;
  {
    std::lock_guard lock(dataMu_);
    auto r = defs::LoadCommandIndex(*reader, store_, list_, defs::TableMode::Replace);
    // The UTF-8 warning is set whenever the file looks like UTF-8, whether the load then succeeds
    // or fails.
    if (warning && reader->LooksLikeUtf8())
      *warning = defs::Utf8Warning(std::filesystem::path(path).filename().string());
    if (!r.ok) {
      if (line) *line = reader->LineCount();
      if (error) *error = r.reason;
      return false;
    }
    BuildPagesLocked(target);
    count = list_.Count();
  }
  link_.Events().Publish(PagesBuilt{count});
  return true;
}

// Counts the replies that touched this row since answers_ was last sized; an index past the end
// reads as 0.
unsigned Repeater::AnswerCount(size_t listIndex) const {
  std::lock_guard lock(dataMu_);
  return listIndex < answers_.size() ? answers_[listIndex] : 0;
}

size_t Repeater::ListCount() const {
  std::lock_guard lock(dataMu_);
  return list_.Count();
}

std::optional<defs::ParaEntry> Repeater::Entry(size_t listIndex) const {
  std::lock_guard lock(dataMu_);
  if (listIndex >= list_.Count()) return std::nullopt;
  return list_[listIndex];
}

// A negative result means the ID is not in the list; callers check for i >= 0 before indexing.
int Repeater::ListIndexOf(uint16_t id) const {
  std::lock_guard lock(dataMu_);
  return list_.IndexOf(id);
}

// Caller holds dataMu_. An index out of range gives a default ValueDesc; a row whose definition is
// missing gives one with only the ID filled in.
ValueDesc Repeater::DescribeLocked(size_t listIndex) const {
  ValueDesc d;
  if (listIndex >= list_.Count()) return d;
  const auto& e = list_[listIndex];
  const defs::ParaDef* r = store_.Get(e.def);
  d.id = e.id;
  if (!r) return d;
  d.type = static_cast<TypeCode>(r->Code());
  d.size = r->size;
  d.hex = r->Hex();
  d.unit = store_.UnitUtf8(e.def);
  return d;
}

ValueDesc Repeater::Describe(size_t listIndex) const {
  std::lock_guard lock(dataMu_);
  return DescribeLocked(listIndex);
}

std::string Repeater::NameOf(size_t listIndex) const {
  std::lock_guard lock(dataMu_);
  return listIndex < list_.Count() ? store_.NameUtf8(list_[listIndex].def) : std::string();
}

bool Repeater::NoEdit(size_t listIndex) const {
  std::lock_guard lock(dataMu_);
  if (listIndex >= list_.Count()) return false;
  const defs::ParaDef* r = store_.Get(list_[listIndex].def);
  return r && r->NoEdit();
}

// Row numbers start at 1 within the grid's run of the sorted list. For example, if the grid's
// first index is 10, list index 12 is row 3. Returns null for an index out of range or one lying
// before its grid's first index.
std::optional<std::pair<omt::Grid, int>> Repeater::RowOfLocked(size_t listIndex) const {
  if (listIndex >= list_.Count()) return std::nullopt;
  const omt::Grid g = GridOfId(list_[listIndex].id);
  size_t first = list_.FirstIndexOf(g);
  if (listIndex < first) return std::nullopt;
  return std::make_pair(g, static_cast<int>(listIndex - first) + 1);
}

// Returns the grid's first list index and its row count. Query and set workers walk first to
// first+rows-1 to gather the page's rows in page order.
std::pair<size_t, size_t> Repeater::PageSpan(omt::Grid g) const {
  std::lock_guard lock(dataMu_);
  return {list_.FirstIndexOf(g), list_.PageCounts()[static_cast<size_t>(GridIndex(g))]};
}

std::optional<std::pair<omt::Grid, int>> Repeater::RowOf(size_t listIndex) const {
  std::lock_guard lock(dataMu_);
  return RowOfLocked(listIndex);
}

// ---------------------------------------------------------------------------------------------
// Workers

// Marks the progress of one worker from its first step to its last, however it ends.
class Repeater::ProgressScope {
 public:
  // The sent log is cleared first, so Progress and Finish count only the rows of this worker. The
  // serial is one above the previous worker's, which marks the progress as new. The two locks are
  // taken one after the other, never nested.
  ProgressScope(Repeater& r, WorkerProgress::Kind kind, ListKind listKind, int page) : r_(r) {
    {
      std::lock_guard lock(r_.dataMu_);
      r_.sentLog_.clear();
    }
    std::lock_guard lock(r_.progressMu_);
    const uint64_t serial = r_.progress_.serial + 1;
    r_.progress_ = WorkerProgress{};
    r_.progress_.kind = kind;
    r_.progress_.listKind = listKind;
    r_.progress_.page = page;
    r_.progress_.serial = serial;
    r_.progress_.running = true;
    r_.progress_.startMs = platform::MonotonicMs();
    r_.progress_.port = r_.link_.PortName();
    // The byte count at the start is the baseline Progress subtracts, so bytesIn counts only what
    // arrived during this worker.
    r_.bytesAtStart_ = r_.link_.BytesRead();
  }
  // Runs on every return path of the worker, including early failures after the scope was made.
  ~ProgressScope() {
    std::lock_guard lock(r_.progressMu_);
    r_.progress_.running = false;
    r_.progress_.endMs = platform::MonotonicMs();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  // Takes a pointer to one bool member of WorkerProgress and sets only that flag, under
  // progressMu_.
  void Set(bool WorkerProgress::*flag) {
    std::lock_guard lock(r_.progressMu_);
    r_.progress_.*flag = true;
  }

 private:
  Repeater& r_;
};

// A worker from its preamble to its end: the port it holds and the unit it addresses. Ending it
// ends the list fetch and gives the port back.
struct Repeater::Session {
  // Holds the port lease for as long as the worker runs, together with the station and equipment
  // used in each packet header.
  Session(Repeater& r, Link::Lease l, uint32_t s, uint8_t e)
      : repeater(&r), lease(std::move(l)), station(s), equipment(e) {}
  // The moved-from session gives up its repeater pointer, so only the last owner ends the list
  // fetch.
  Session(Session&& o) noexcept
      : repeater(std::exchange(o.repeater, nullptr)),
        lease(std::move(o.lease)),
        station(o.station),
        equipment(o.equipment) {}
  // Ending the session clears ListFetching, so TakeListPage ignores any list page that arrives
  // after the worker has returned.
  ~Session() {
    if (repeater) repeater->ListFetching = false;
  }
  Repeater* repeater;
  Link::Lease lease;
  uint32_t station;
  uint8_t equipment;
};

// Records the row together with its reply count at sending time. A later count above that number
// means the row was answered: sent when answers_[5] is 2, a reply raising it to 3 counts as an
// answer.
void Repeater::NoteSent(size_t listIndex) {
  std::lock_guard lock(dataMu_);
  sentLog_.emplace_back(listIndex, listIndex < answers_.size() ? answers_[listIndex] : 0);
}

// The objects of the packet just built are the last ones noted, so they are dropped from the end;
// the count is clamped to the log's size.
void Repeater::ForgetSent(size_t count) {
  std::lock_guard lock(dataMu_);
  sentLog_.resize(sentLog_.size() - std::min(count, sentLog_.size()));
}

void Repeater::NotePlanned(size_t n) {
  std::lock_guard lock(progressMu_);
  progress_.planned = n;
}

// The list fetch fields are filled in only while a worker runs; otherwise they keep their reset
// values. Answers are counted as Finish counts them: rows in the sent log whose reply count has
// risen.
WorkerProgress Repeater::Progress() const {
  WorkerProgress p;
  uint64_t bytesAtStart;
  {
    std::lock_guard lock(progressMu_);
    p = progress_;
    bytesAtStart = bytesAtStart_;
  }
  if (p.running) {
    p.fetchingList = ListFetching.load();
    p.listPage = ListPage.load();
    p.listPages = ListPages.load();
  }
  p.bytesIn = link_.BytesRead() - bytesAtStart;
  std::lock_guard lock(dataMu_);
  p.sent = sentLog_.size();
  for (auto [index, before] : sentLog_)
    if (index < answers_.size() && answers_[index] > before) ++p.answered;
  return p;
}

bool Repeater::WorkerRunning() const { return link_.Workers().Running(); }

void Repeater::WaitWorker() { link_.Workers().Wait(); }

// A list worker is refused up front whenever the link reports a worker busy; query and set rely on
// Workers().Start alone to refuse.
bool Repeater::StartListWorker(ListRequest request) {
  if (link_.WorkerBusy()) return false;
  return link_.Workers().Start(WorkerKind::List, [this, request = std::move(request)] { ListWorker(request); });
}

bool Repeater::StartQueryWorker(QueryRequest request) {
  return link_.Workers().Start(WorkerKind::Query, [this, request = std::move(request)] { QueryWorker(request); });
}

bool Repeater::StartSetWorker(SetRequest request) {
  return link_.Workers().Start(WorkerKind::Set, [this, request = std::move(request)] { SetWorker(request); });
}

// The runner's thread hands its result back through a shared slot: the caller may stop waiting
// only once the worker has ended, so the slot outlives neither.
std::optional<ListResult> Repeater::RunList(ListRequest request) {
  // Returns null when the worker could not start. Otherwise it blocks until the worker ends, so
  // the result slot is filled by the time it is read.
  auto result = std::make_shared<ListResult>();
  if (link_.WorkerBusy() || !link_.Workers().Start(WorkerKind::List, [this, result, request = std::move(request)] {
        *result = ListWorker(request);
      }))
    return std::nullopt;
  link_.Workers().Wait();
  return *result;
}

std::optional<Outcome> Repeater::RunQuery(QueryRequest request) {
  auto result = std::make_shared<Outcome>();
  if (!link_.Workers().Start(WorkerKind::Query,
                             [this, result, request = std::move(request)] { *result = QueryWorker(request); }))
    return std::nullopt;
  link_.Workers().Wait();
  return *result;
}

std::optional<Outcome> Repeater::RunSet(SetRequest request) {
  auto result = std::make_shared<Outcome>();
  if (!link_.Workers().Start(WorkerKind::Set,
                             [this, result, request = std::move(request)] { *result = SetWorker(request); }))
    return std::nullopt;
  link_.Workers().Wait();
  return *result;
}

// Sets `failed` to PortLost first and switches it to Refused once the port is open, so each early
// return carries the kind of its step. The lease number arguments are passed through as they
// stand.
std::optional<Repeater::Session> Repeater::Preamble(WorkerKind kind, bool startReceiver, const RepeaterRequest& target,
                                                    Outcome* failed) {
  *failed = Made(Outcome::Kind::PortLost, kind);
  // The alarm acknowledgement choice is stored even when the preamble fails, and ApplyObjects
  // reads it for any report that arrives later.
  alarmAck_ = target.alarmAck;
  link_.SetFastRead(target.fastRead);
  auto lease = link_.OpenLeased(kind, 9600, 50, 6000);
  if (!lease) return std::nullopt;
  failed->kind = Outcome::Kind::Refused;
  if (!target.station) {
    failed->why = Message{Msg::StationIdError, {}};
    return std::nullopt;
  }
  if (IsSmsActive()) {
    std::string phone = target.phone;
    // Any character at or below a space counts as junk, control characters included; it is trimmed
    // only from the two ends.
    auto junk = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!phone.empty() && junk(phone.front())) phone.erase(phone.begin());
    while (!phone.empty() && junk(phone.back())) phone.pop_back();
    if (phone.size() < 5) {
      link_.Events().Publish(Notice{Message{Msg::StationTelIncorrect, {}}});
      failed->why = Message{Msg::StationTelIncorrect, {}};
      return std::nullopt;
    }
  }
  // A list worker over the modem asks not to start the receiver here; every other worker starts it
  // in frame mode.
  if (startReceiver) link_.StartReceiver(LinkFrames);
  return Session{*this, std::move(*lease), *target.station, target.equipment};
}

// Publishes that a row was handled, with its grid and row number. A row outside any grid is
// skipped silently. A query clears the row's shown text, and every kind except Listed and
// DroppedStation clears its last result text.
void Repeater::Sent(RowSent::How how, size_t listIndex) {
  RowSent sent;
  sent.how = how;
  {
    std::lock_guard lock(dataMu_);
    if (listIndex >= list_.Count()) return;
    sent.id = list_[listIndex].id;
    const auto where = RowOfLocked(listIndex);
    if (!where) return;
    sent.grid = where->first;
    sent.row = where->second;
    if (listIndex < params_.size()) {
      auto& p = params_[listIndex];
      if (how == RowSent::How::Queried) p.shown.clear();
      if (how != RowSent::How::Listed && how != RowSent::How::DroppedStation) p.result.clear();
    }
  }
  link_.Events().Publish(sent);
}

// Each return path of the three workers passes through here, directly or through Finish, so
// lastOutcome_ and the WorkEnded event always match the worker's result.
Outcome Repeater::Ended(Outcome o) {
  {
    std::lock_guard lock(dataMu_);
    lastOutcome_ = o;
  }
  link_.Events().Publish(WorkEnded{o});
  return o;
}

// Each sent row whose reply count did not rise is missing (ID 0 if its index left the list). The
// kinds are checked in order: Cancelled, then Refused, NoAnswer, Partial and Complete. For
// example, a set of 3 rows with 2 answered, one of them with code 2, is Refused, with one refused
// pair and one missing ID. With nothing sent, the result is Complete.
Outcome Repeater::Finish(WorkerKind work, bool stopped, uint64_t refusedBefore) {
  Outcome o;
  o.work = work;
  {
    std::lock_guard lock(dataMu_);
    o.asked = sentLog_.size();
    for (auto [index, before] : sentLog_) {
      const uint16_t id = index < list_.Count() ? list_[index].id : 0;
      if (index >= answers_.size() || answers_[index] == before) {
        o.missing.push_back(id);
        continue;
      }
      ++o.answered;
      const unsigned code = index < params_.size() ? params_[index].code : 0;
      // A set answered with a code was refused; a query's code only comments on its value.
      if (work == WorkerKind::Set && code != 0) o.refused.emplace_back(id, code);
    }
  }
  // A whole-request refusal counts as any SetRefused reply that arrived since the worker started,
  // as counted by setRefusals_.
  const bool wholeRefused = setRefusals_.load() != refusedBefore;
  if (stopped)
    o.kind = Outcome::Kind::Cancelled;
  else if (wholeRefused || !o.refused.empty())
    o.kind = Outcome::Kind::Refused;
  else if (o.asked > 0 && o.answered == 0)
    o.kind = Outcome::Kind::NoAnswer;
  else if (!o.missing.empty())
    o.kind = Outcome::Kind::Partial;
  else
    o.kind = Outcome::Kind::Complete;
  return Ended(std::move(o));
}

// Returns false without touching the packet when the row is out of range, has no definition, or
// has zero width. Otherwise it returns whatever AppendQuery returns for the link's current length
// limit. The lock is released before appending.
bool Repeater::AppendQueryObject(codec::Packet& packet, size_t listIndex) {
  size_t width;
  uint16_t id;
  {
    std::lock_guard lock(dataMu_);
    if (listIndex >= list_.Count()) return false;
    const auto& e = list_[listIndex];
    const defs::ParaDef* r = store_.Get(e.def);
    if (!r) return false;
    width = omt::ValueWidth(r->Code(), r->size);
    id = e.id;
  }
  return width > 0 && packet.AppendQuery(id, width, link_.MaxPacketLength.load());
}

// Sends one packet of a transaction. The objects noted as sent with it are taken back when it
// did not leave, so the status bar does not wait for their answers.
SendResult Repeater::SendObjects(const codec::Packet& packet, size_t objects) {
  const SendResult r = link_.SendAndWait(packet);
  // Rows from a packet that never left come out of the sent log, so Finish counts them neither as
  // asked nor as missing.
  if (r == SendResult::NotSent) ForgetSent(objects);
  return r;
}

// For an incomplete list, the message tells apart no page at all from some pages arrived out of
// the announced total.
Message ListResult::Why() const {
  switch (kind) {
    case Kind::Whole: return {};
    case Kind::NoPort: return {Msg::ReadPortNotOpened, {}};
    case Kind::NoList: return {Msg::WhyListNotHeld, {}};
    case Kind::Stopped: return {Msg::WhyListStopped, {}};
    case Kind::Incomplete: break;
  }
  if (pagesArrived == 0) return {Msg::WhyListNoPage, {}};
  return {Msg::WhyListPages, {std::to_string(pagesArrived), std::to_string(pagesAnnounced)}};
}

// Opens the session and, when the list is needed (an ID table is used or the list is empty, and
// the kind is not values-only), fetches it page by page. It then rebuilds the pages and, unless
// only the list was asked for, queries the values of the chosen rows. refusedBefore is read first
// so Finish sees only refusals from this run.
ListResult Repeater::ListWorker(const ListRequest& request) {
  const ListKind kind = request.kind;
  const uint64_t refusedBefore = setRefusals_.load();
  ProgressScope progress(*this, WorkerProgress::Kind::List, kind, -1);
  const bool modemSelected = request.target.link == LinkKind::Modem;
  Outcome failed;
  auto session = Preamble(WorkerKind::List, !modemSelected, request.target, &failed);
  if (!session) {
    ListResult r;
    r.outcome = Ended(std::move(failed));
    return r;
  }
  progress.Set(&WorkerProgress::portOpened);
  const bool sms = IsSmsActive();
  // The list step's end, as the worker's outcome when nothing follows it.
  auto endList = [&](ListResult r) {
    Outcome o;
    o.work = WorkerKind::List;
    o.asked = static_cast<size_t>(std::max(r.pagesAnnounced, 1));
    o.answered = static_cast<size_t>(r.pagesArrived);
    switch (r.kind) {
      case ListResult::Kind::Stopped: o.kind = Outcome::Kind::Cancelled; break;
      case ListResult::Kind::Incomplete:
        o.kind = r.pagesArrived > 0 ? Outcome::Kind::Partial : Outcome::Kind::NoAnswer;
        o.why = Message{sms ? Msg::ListFailedSms : Msg::ListFailed, {}};
        break;
      default: o.kind = Outcome::Kind::Refused; break;
    }
    r.outcome = Ended(std::move(o));
    return r;
  };
  bool empty;
  {
    std::lock_guard lock(dataMu_);
    empty = list_.Count() == 0;
  }
  // Skipped for values-only and for a list already held without an ID table, so an existing list
  // is reused.
  if (kind != ListKind::ValuesOnly && (request.target.useIdTable || empty)) {
    progress.Set(&WorkerProgress::listWanted);
    ResetPages();
    ListFetching = true;
    link_.Events().Publish(Notice{Message{Msg::FetchingList, {}}});
    bool complete = false;
    // A timed-out page ends the loop, and each page that arrives uses one attempt, so at most 15
    // requests are made.
    for (int attempt = 0; attempt < 15 && !complete; ++attempt) {
      codec::Packet request = link_.BuildHeader(codec::kCmdQuery, session->station, session->equipment);
      const int page = ListPage.load();
      // The object is its length 5, the list parameter ID low byte first, the page total known so
      // far, then the page asked for.
      const uint8_t object[] = {5, static_cast<uint8_t>(param::ParameterList),
                                static_cast<uint8_t>(param::ParameterList >> 8), static_cast<uint8_t>(ListPages.load()),
                                static_cast<uint8_t>(page)};
      request.Append(object, codec::kSendBufferSize);
      // The frame count is taken before sending, so a reply decoded before the wait begins still
      // counts.
      uint64_t seen = link_.DecodedFrames();
      // A request that never left has no answer to wait for.
      if (!link_.SendPacket(request)) break;
      // Each step is 100 ms: 5 s for a page normally, 180 s when SMS is active.
      const int steps = sms ? 1800 : 50;
      const bool fast = link_.FastRead();
      const long long deadline = platform::MonotonicMs() + steps * 100LL;
      bool advanced = false;
      // Only a fast read uses the deadline; a slow read counts its steps of 100 ms sleeps.
      for (int s = 0; fast ? platform::MonotonicMs() < deadline : s < steps; ++s) {
        // A fast read looks again as soon as a reply has been decoded, not at the next step.
        if (fast) {
          link_.WaitDecoded(seen, 100);
          seen = link_.DecodedFrames();
        } else {
          platform::SleepMs(100);
        }
        // A stop on the link drops the pages taken so far, so no partial list stays behind as if
        // it were whole.
        if (link_.LinkMode.load() == LinkStopped) {
          progress.Set(&WorkerProgress::stopped);
          DropPartialList();
          return endList(Listed(ListResult::Kind::Stopped));
        }
        if (!ListFetching.load()) {
          complete = true;
          break;
        }
        // The next page is being awaited, so the loop sends a fresh request for it.
        if (ListPage.load() != page) {
          advanced = true;
          break;
        }
      }
      if (!complete && !advanced) break;
    }
    if (!complete) {
      // The pages taken so far are no list: a later page may hold any of the parameters.
      const int announced = ListPages.load();
      // DropPartialList returns the arrived count because it ends the fetch under the lock first,
      // so no page can land after it is read.
      const int arrived = DropPartialList();
      link_.Events().Publish(ListFailed{sms, arrived, announced});
      return endList(Listed(ListResult::Kind::Incomplete, arrived, announced));
    }
    link_.Events().Publish(ListComplete{ListCount()});
    progress.Set(&WorkerProgress::listComplete);
    // Makes the list whole and builds its pages, so the ListWhole check below passes.
    BuildPages(request.target);
  }
  // Reached without a whole list when no fetch was made, for example values-only on an empty list.
  if (!ListWhole()) return endList(Listed(ListResult::Kind::NoList));
  // A list-only run counts as one step asked and answered.
  if (kind == ListKind::ListOnly) {
    ListResult r = Listed(ListResult::Kind::Whole);
    r.outcome = Ended(Made(Outcome::Kind::Complete, WorkerKind::List, 1, 1));
    return r;
  }
  // Over the modem, values only reads just the rows chosen (when any were); else every row.
  const bool onlyChosen = kind == ListKind::ValuesOnly && sms && !empty && request.only && !request.only->empty();

  // Every chosen row, in list order, packed up to the packet limit.
  const size_t total = ListCount();
  // With no selection, every row is chosen.
  std::vector<bool> chosen(total, !onlyChosen);
  if (onlyChosen)
    for (uint16_t id : *request.only)
      if (const int i = ListIndexOf(id); i >= 0 && static_cast<size_t>(i) < total)
        chosen[static_cast<size_t>(i)] = true;
  size_t ticked = 0;
  for (size_t i = 0; i < total; ++i)
    if (chosen[i] && RowOf(i)) {
      ++ticked;
      Sent(RowSent::How::Listed, i);
    }
  NotePlanned(ticked);
  std::vector<bool> sent(total, false);
  size_t counted = 0;
  bool stopped = false;
  // Each pass fills one packet with unsent chosen rows in list order and sends it; a pass that
  // adds nothing ends the loop. A row that fails to append while room remains is skipped and tried
  // again in later passes, so a row with zero width never blocks the others.
  for (;;) {
    codec::Packet packet = link_.BuildHeader(codec::kCmdQuery, session->station, session->equipment);
    size_t added = 0;
    for (size_t i = 0; i < total && counted < total; ++i) {
      if (sent[i] || !chosen[i] || !RowOf(i)) continue;
      if (AppendQueryObject(packet, i)) {
        NoteSent(i);
        sent[i] = true;
        ++counted;
        ++added;
      } else if (link_.MaxPacketLength.load() - 4 <= static_cast<int>(packet.Length())) {
        break;
      }
    }
    // Rows of a packet that was not sent stay marked sent here, so they are not retried.
    if (packet.HasObjects() && SendObjects(packet, added) == SendResult::Stopped) {
      progress.Set(&WorkerProgress::stopped);
      stopped = true;
      break;
    }
    if (added == 0) break;
  }
  ListResult r = Listed(ListResult::Kind::Whole);
  r.outcome = Finish(WorkerKind::List, stopped, refusedBefore);
  return r;
}

// dataMu_ is the lock TakeListPage holds while appending IDs, so each page lands either before
// this or not at all. While the fetch is still running, the awaited page has not arrived: waiting
// for page 3 means 2 pages arrived.
int Repeater::DropPartialList() {
  std::lock_guard lock(dataMu_);
  // Under the lock the decoder takes pages with: no page lands after this.
  const bool fetching = ListFetching.exchange(false);
  const int arrived = ListPage.load() - (fetching ? 1 : 0);
  list_.Clear();
  listWhole_ = false;
  return arrived;
}

// Queries the rows of one page whose IDs are in the request, in page order. Each row is announced
// as queried as it is packed, so its old shown value clears before the reply comes.
Outcome Repeater::QueryWorker(const QueryRequest& request) {
  const omt::Grid p = request.page;
  const uint64_t refusedBefore = setRefusals_.load();
  ProgressScope progress(*this, WorkerProgress::Kind::Query, ListKind::ListAndValues, GridIndex(p));
  Outcome failed;
  auto session = Preamble(WorkerKind::Query, true, request.target, &failed);
  if (!session) return Ended(std::move(failed));
  progress.Set(&WorkerProgress::portOpened);
  // The page's rows asked for, in the page's order.
  const auto [first, rows] = PageSpan(p);
  std::vector<size_t> asked;
  for (size_t r = 0; r < rows; ++r) {
    const auto entry = Entry(first + r);
    if (entry && std::find(request.ids.begin(), request.ids.end(), entry->id) != request.ids.end())
      asked.push_back(first + r);
  }
  // Only an empty selection over the modem with SMS active is refused. Elsewhere an empty
  // selection sends nothing, and Finish reports Complete with nothing asked.
  if (asked.empty() && request.target.link == LinkKind::Modem && IsSmsActive())
    return Ended(Made(Outcome::Kind::Refused, WorkerKind::Query, 0, 0, Message{Msg::SelectOperatedItems, {}}));
  NotePlanned(asked.size());
  std::vector<bool> sent(asked.size(), false);
  bool stopped = false;
  for (;;) {
    codec::Packet packet = link_.BuildHeader(codec::kCmdQuery, session->station, session->equipment);
    size_t added = 0;
    for (size_t k = 0; k < asked.size(); ++k) {
      if (sent[k]) continue;
      if (AppendQueryObject(packet, asked[k])) {
        NoteSent(asked[k]);
        Sent(RowSent::How::Queried, asked[k]);
        sent[k] = true;
        ++added;
      } else if (link_.MaxPacketLength.load() - static_cast<int>(packet.Length()) <= 4) {
        break;
      }
    }
    if (packet.HasObjects() && SendObjects(packet, added) == SendResult::Stopped) {
      progress.Set(&WorkerProgress::stopped);
      stopped = true;
      break;
    }
    if (added == 0) break;
  }
  return Finish(WorkerKind::Query, stopped, refusedBefore);
}

// Sends new values for the rows of one page. Each page row takes its text from the first request
// row with the same ID. Rows are packed into one packet after another, and `next` sends a full
// packet and starts a new one.
Outcome Repeater::SetWorker(const SetRequest& request) {
  const omt::Grid p = request.page;
  // A grid with no new-setting column is refused before any progress scope or port, so the
  // previous worker's sent log and progress stay as they were.
  if (ColumnsOf(p).newSetting < 0) return Ended(Made(Outcome::Kind::Refused, WorkerKind::Set));
  const uint64_t refusedBefore = setRefusals_.load();
  ProgressScope progress(*this, WorkerProgress::Kind::Set, ListKind::ListAndValues, GridIndex(p));
  Outcome failed;
  auto session = Preamble(WorkerKind::Set, true, request.target, &failed);
  if (!session) return Ended(std::move(failed));
  progress.Set(&WorkerProgress::portOpened);
  // The rows asked for that are on this page, in the page's order, with their values.
  const auto [first, rows] = PageSpan(p);
  std::vector<std::pair<size_t, std::string>> asked;
  for (size_t r = 0; r < rows; ++r) {
    const auto entry = Entry(first + r);
    if (!entry) continue;
    for (const auto& row : request.rows)
      if (row.id == entry->id) {
        asked.emplace_back(first + r, row.text);
        break;
      }
  }
  NotePlanned(asked.size());
  const size_t max = link_.MaxPacketLength.load();
  codec::Packet packet = link_.BuildHeader(codec::kCmdSet, session->station, session->equipment);
  size_t inPacket = 0;
  bool stopped = false;
  // The packet is full: it goes, and the next one starts. False: the link stopped.
  auto next = [&] {
    if (SendObjects(packet, inPacket) == SendResult::Stopped) {
      progress.Set(&WorkerProgress::stopped);
      stopped = true;
      return false;
    }
    packet = link_.BuildHeader(codec::kCmdSet, session->station, session->equipment);
    inPacket = 0;
    return true;
  };

  // Alarm enables are sent as one byte each: 1 only for the exact text "On", 0 for anything else.
  if (p == omt::Grid::AlarmInfo) {
    for (const auto& [index, text] : asked) {
      const auto entry = Entry(index);
      if (!entry) continue;
      const uint8_t v = text == "On" ? 1 : 0;
      // The object is its length 4, the ID low byte first, then the value.
      const uint8_t object[] = {4, static_cast<uint8_t>(entry->id), static_cast<uint8_t>(entry->id >> 8), v};
      if (!packet.Append(object, max)) {
        // A stop while sending the full packet ends the worker; rows not yet packed are never sent
        // or counted.
        if (!next()) return Finish(WorkerKind::Set, stopped, refusedBefore);
        packet.Append(object, max);
      }
      ++inPacket;
      NoteSent(index);
      Sent(RowSent::How::SetAlarm, index);
    }
    // Sends the last, partly filled packet.
    if (packet.HasObjects() && SendObjects(packet, inPacket) == SendResult::Stopped) stopped = true;
    return Finish(WorkerKind::Set, stopped, refusedBefore);
  }

  for (const auto& row : asked) {
    // Named, not bound: a lambda below takes `text`, which clang refuses for a structured binding.
    const auto index = row.first;
    const auto& text = row.second;
    if (!Entry(index)) continue;
    ValueDesc d = Describe(index);
    // A Station ID row whose text is not exactly 8 characters long is dropped and never sent.
    if (d.type == TypeCode::Uint4 && d.id == param::Station && text.size() != 8) {
      Sent(RowSent::How::DroppedStation, index);
      continue;
    }
    // The clock is read for each encoding, so a time that lands in a later packet is not stale.
    auto encode = [&]() -> std::optional<std::vector<uint8_t>> {
      auto value = EncodeSetting(d, text, platform::Now());
      if (!value) return std::nullopt;
      // The object's length byte counts itself and the two ID bytes: a 4-byte value gives 7.
      std::vector<uint8_t> obj = {static_cast<uint8_t>(value->size() + 3), static_cast<uint8_t>(d.id),
                                  static_cast<uint8_t>(d.id >> 8)};
      obj.insert(obj.end(), value->begin(), value->end());
      return obj;
    };
    auto obj = encode();
    if (!obj) {
      Sent(RowSent::How::Dropped, index);
      continue;
    }
    if (!packet.Append(*obj, max)) {
      if (!next()) return Finish(WorkerKind::Set, stopped, refusedBefore);
      // After the earlier packet has gone, the value is encoded again so a time setting is
      // current. If encoding now fails, the first encoding is sent.
      if (auto again = encode()) obj = std::move(again);
      packet.Append(*obj, max);
    }
    ++inPacket;
    NoteSent(index);
    Sent(RowSent::How::Set, index);
  }
  if (packet.HasObjects() && SendObjects(packet, inPacket) == SendResult::Stopped) stopped = true;
  return Finish(WorkerKind::Set, stopped, refusedBefore);
}

// ---------------------------------------------------------------------------------------------
// Replies: the frame taken apart by the codec, applied here to the values, the list and the
// answers, and told to the grids and the pane as events.

void Repeater::DecodeReply(const uint8_t* f, size_t length) { Apply(codec::DecodeReply({f, length})); }

// Routes one decoded reply. A SetRefused reply bumps the counter Finish compares against. A report
// of a type other than 1 is published and stored as the pending action by its number. Type 1
// reports, query replies and set replies all update rows through ApplyObjects.
void Repeater::Apply(const codec::Reply& r) {
  using K = codec::Reply::Kind;
  switch (r.kind) {
    case K::Ignored: return;
    case K::Malformed: link_.Events().Publish(DataError{}); return;
    case K::SetRefused:
      ++setRefusals_;
      link_.Events().Publish(SetRefused{r.response});
      return;
    case K::ListPage: TakeListPage(r); return;
    case K::Report:
      if (r.reportType != 1) {
        link_.Events().Publish(ReportReceived{r.reportType, NowText()});
        PendingReportAction = static_cast<ReportAction>(r.reportType);
        return;
      }
      ApplyObjects(r);
      return;
    case K::QueryReply:
    case K::SetReply: ApplyObjects(r); return;
  }
}

// Takes only the page currently awaited, while a fetch runs. The total may grow but never shrink.
// The check is repeated under the lock, and IDs stop being taken once the list is full. After the
// last page the fetch ends; otherwise ListPage moves on, which the list worker takes as its cue to
// ask for the next page.
void Repeater::TakeListPage(const codec::Reply& r) {
  if (!ListFetching.load() || !r.listWellFormed || r.listPage != ListPage.load()) return;
  if (r.listTotal > ListPages.load()) ListPages = r.listTotal;
  {
    std::lock_guard lock(dataMu_);
    if (!ListFetching.load()) return;  // the fetch gave up meanwhile
    for (uint16_t id : r.listIds)
      if (list_.AppendListed(store_, id) == defs::ParaList::Appended::Full) return;
  }
  if (ListPages.load() == ListPage.load())
    ListFetching = false;
  else if (ListPages.load() > ListPage.load())
    ListPage = ListPage.load() + 1;
}

// Applies each object to its row under dataMu_: it bumps the reply count, writes the image and
// updates the row state. Events are published only after the lock is released. Objects with IDs
// not in the list, or in rows outside a grid, are skipped.
void Repeater::ApplyObjects(const codec::Reply& r) {
  const bool setReply = r.kind == codec::Reply::Kind::SetReply;
  const bool report = r.kind == codec::Reply::Kind::Report;
  std::vector<RowResult> rows;
  std::vector<std::string> alarms, recoveries;
  // One wall-clock time, in milliseconds since the epoch, stamps every row of this frame.
  const long long nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The device state takes the row as its grid shows it.
  auto Remember = [&](const RowResult& row) {
    if (row.listIndex >= params_.size()) return;
    auto& p = params_[row.listIndex];
    p.value = row.shown;
    p.code = row.code;
    p.answers = answers_[row.listIndex];
    p.timeMs = nowMs;
    const char* status = StatusText(row.code);
    switch (row.what) {
      case RowResult::What::AlarmState: p.shown = row.shown; return;
      case RowResult::What::AlarmEnable:
        if (row.setReply) p.result = status;
        p.shown = row.shown;
        return;
      case RowResult::What::Reading:
        p.shown = ShownText(row);
        if (row.code != 0) p.result = status;
        return;
      case RowResult::What::Value:
        if (row.grid != omt::Grid::EqipInfo && row.grid != omt::Grid::WgInfo && row.grid != omt::Grid::SetInfo) return;
        if (row.setReply) p.result = status;
        p.shown = row.shown;
        return;
    }
  };
  // A report with anything but alarm states, or a state that is neither 0 nor 1, ends the frame:
  // no alarm lines and no acknowledgement follow.
  bool abandoned = false;
  {
    std::lock_guard lock(dataMu_);
    for (const auto& o : r.objects) {
      const int index = list_.IndexOf(o.id);
      auto where = index < 0 ? std::nullopt : RowOfLocked(static_cast<size_t>(index));
      if (!where) continue;
      const auto& e = list_[static_cast<size_t>(index)];
      RowResult row;
      row.grid = where->first;
      row.row = where->second;
      row.listIndex = static_cast<size_t>(index);
      row.id = o.id;
      row.code = o.code;
      row.setReply = setReply;
      ++answers_[row.listIndex];
      // Values never spill past their own place in the image, whatever length a reply claims.
      auto slot = image_.Value(store_, e.id, e.def);
      auto store = [&] { std::copy_n(o.value.begin(), std::min(o.value.size(), slot.size()), slot.begin()); };
      auto show = [&] {
        auto bytes = image_.Value(store_, e.id, e.def);
        const auto shown =
            ShowValue(DescribeLocked(row.listIndex), bytes.data(), bytes.size(), row.grid == omt::Grid::RtInfo);
        row.shown = shown.text;
        row.number = shown.number;
      };

      // An alarm state is listed as an alarm or a recovery only when it differs from the image, so
      // a repeated state raises nothing.
      if (IsAlarmStateId(o.id)) {
        const uint8_t state = o.value[0];
        if (state > 1) {
          abandoned = true;
          break;
        }
        if (!slot.empty() && slot[0] != state) {
          slot[0] = state;
          (state ? alarms : recoveries).push_back(store_.NameUtf8(e.def));
        }
        row.what = RowResult::What::AlarmState;
        row.shown = state ? "1" : "0";
      } else if (report) {
        abandoned = true;
        break;
      } else if (IsAlarmEnableId(o.id)) {
        if (!slot.empty()) slot[0] = o.value[0];
        row.what = RowResult::What::AlarmEnable;
        row.shown = !slot.empty() && slot[0] ? "On" : "    Off";
      } else if (IsRealtimeId(o.id)) {
        store();
        row.what = RowResult::What::Reading;
        show();
      } else if (o.id != param::AlarmEnableHeader && o.id != param::AlarmStateHeader && o.id != param::SettingsHeader) {
        // A value answered with a nonzero code is shown but not stored, so the image keeps the
        // previous value.
        if (o.code == 0) store();
        row.what = RowResult::What::Value;
        show();
      } else {
        // The three header IDs carry no row value and are not counted as row results.
        continue;
      }
      Remember(row);
      rows.push_back(std::move(row));
    }
    // The header is kept for acknowledgement only when the whole alarm report was taken and
    // acknowledgement is on.
    if (!abandoned && !r.malformedObject && r.reportType == 1 && alarmAck_.load())
      codec::WriteHeader(savedReport_, r.header);
  }
  // Rows taken before an abandoning object are still published; only the alarm lines and the
  // acknowledgement are skipped.
  for (auto& row : rows) link_.Events().Publish(std::move(row));
  if (abandoned) return;
  if (r.malformedObject) {
    link_.Events().Publish(DataError{});
    return;
  }
  const std::string now = NowText();
  if (!alarms.empty())
    link_.Events().Publish(AlarmChange{true, r.header.station, r.header.equipment, now, std::move(alarms)});
  if (!recoveries.empty())
    link_.Events().Publish(AlarmChange{false, r.header.station, r.header.equipment, now, std::move(recoveries)});
  // The acknowledgement is only marked here; ServicePendingReport sends it later from the saved
  // header.
  if (r.reportType == 1 && alarmAck_.load()) PendingReportAction = ReportAction::Acknowledge;
}

std::string ShownText(const RowResult& r) {
  // Codes 1 to 4 and 7 only comment on a reading that is still worth seeing.
  if (r.what == RowResult::What::Reading && r.code == 6) return "＋＋";
  // Code 6 shows as plus signs and codes 5 and 8 or above as minus signs; every other code shows
  // the value's own text.
  if (r.what == RowResult::What::Reading && (r.code == 5 || r.code >= 8)) return "－－";
  return r.shown;
}

// Does nothing while a worker is busy, so the action stays pending for a later call. Any action
// other than a station opening or an acknowledgement is simply cleared.
void Repeater::ServicePendingReport(const std::function<void()>& autoGetAll) {
  const ReportAction action = PendingReportAction.load();
  if (action == ReportAction::None || link_.WorkerBusy()) return;
  if (action == ReportAction::StationOpening) {
    PendingReportAction = ReportAction::None;
    // The automatic read runs only when a callback is given, but the action is cleared either way.
    if (autoGetAll) autoGetAll();
    return;
  }
  if (action == ReportAction::Acknowledge) {
    // The report's own header goes back with a fresh CRC; it is a packet of its own, so a
    // worker starting meanwhile builds and sends its packets untouched.
    codec::Packet ack;
    {
      std::lock_guard lock(dataMu_);
      ack = codec::Packet::FromBytes(savedReport_);
    }
    link_.SendSaved(ack);
  }
  PendingReportAction = ReportAction::None;
}

// Returns false only for a remote trigger with no station. It returns true when the port cannot
// open, and for a remote type 0, without sending anything.
bool Repeater::ReportClick(int type, bool remote, const RepeaterRequest& target) {
  if (!link_.OpenPort(9600, 5, 10)) return true;
  // Type 0 sends "AT*+RALM"; any other type is appended as a number, so type 3 sends "AT*+RA3".
  std::string command = type == 0 ? "AT*+RALM" : "AT*+RA" + std::to_string(type);
  if (remote) {
    if (type == 0) return true;
    if (!target.station) return false;
    codec::Header h;
    h.station = *target.station;
    h.equipment = target.equipment;
    h.packetNumber = 0x6000;  // a number of its own: the counter stays
    h.command = codec::kCmdReportTrigger;
    codec::Packet trigger(h);
    // The object is its length 4, the trigger ID low byte first, then the report type.
    const uint8_t object[] = {4, static_cast<uint8_t>(param::ReportTrigger),
                              static_cast<uint8_t>(param::ReportTrigger >> 8), static_cast<uint8_t>(type)};
    trigger.Append(object, codec::kSendBufferSize);
    const auto wire = trigger.Wire();
    // The receiver is switched to line mode before writing, so the answer to the trigger is read
    // as text lines.
    link_.StartReceiver(LinkLines);
    link_.WriteRaw(wire);
    link_.LogTraffic(wire.data(), wire.size(), false, TrafficKind::Sent);
    return true;
  }
  link_.StartReceiver(LinkLines);
  // The command is logged before CRLF is appended, so the log shows it without the line ending.
  link_.Events().Publish(Traffic{TrafficKind::Sent, command});
  command += "\r\n";
  link_.WriteRaw({reinterpret_cast<const uint8_t*>(command.data()), command.size()});
  return true;
}

}  // namespace omt::protocol
