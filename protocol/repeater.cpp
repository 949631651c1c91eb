#include "protocol/repeater.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "definitions/line_reader.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "protocol/codec/crc16.h"
#include "vocabulary/hex.h"

namespace omt::protocol {

namespace {

std::optional<uint32_t> ReadHex32(std::string_view s) {
  auto v = omt::ParseHexNumber(s, 8);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

unsigned ReadUnsigned(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  unsigned v = 0;
  size_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<unsigned>(c - '0');
    ++n;
  }
  // Anything but a plain number reads as 0, as the field's conversion would.
  return n == s.size() ? v : 0;
}

}  // namespace

Repeater::Repeater(ui::MainForm& form, Link& link) : form_(form), link_(link) {
  store_.Clear();
  rowsShown_ = link_.Events().Subscribe([this](const Event& e) {
    if (auto* r = std::get_if<RowResult>(&e)) ShowRow(*r);
  });
  link_.SetDecoder([this](const uint8_t* f, size_t n) { DecodeReply(f, n); });
  link_.SetOnReceiverStopped([this] { PendingReportAction = ReportAction::None; });
}

Repeater::~Repeater() {
  link_.SetDecoder(nullptr);
  link_.SetOnReceiverStopped(nullptr);
  link_.Events().Unsubscribe(rowsShown_);
  WaitWorker();
}

void Repeater::SetDefinitions(const defs::ParaDefStore& store) {
  std::lock_guard lock(dataMu_);
  store_ = store;
  image_.Allocate(store_);
  list_.Clear();
  listWhole_ = false;
}

void Repeater::SetDataFolder(std::string folder) {
  std::lock_guard lock(dataMu_);
  dataDir_ = std::move(folder);
}

void Repeater::SetPageEnabler(std::function<void(omt::Grid, bool)> f) { enablePage_ = std::move(f); }

void Repeater::TickAll(omt::Grid g) {
  auto& grid = form_.GridOf(g);
  const int col = ColumnsOf(g).select;
  for (int r = 1; r < grid.RowCount(); ++r) grid.SetCell(col, r, "√");
}

bool Repeater::Ticked(omt::Grid g, int row) const { return !form_.GridOf(g).Cell(ColumnsOf(g).select, row).empty(); }

void Repeater::ResetPages() {
  {
    std::lock_guard lock(dataMu_);
    list_.Clear();
    listWhole_ = false;
  }
  ListPages = 1;
  ListPage = 1;
  form_.bt_GetAllD.SetEnabled(false);
  for (omt::Grid g : kGrids) {
    form_.GridOf(g).SetRowCount(1);
    form_.GridOf(g).SetEnabled(false);
    if (enablePage_) enablePage_(g, false);
  }
  form_.NoStopQry.SetChecked(false);
  form_.Alarm_ACK.SetEnabled(false);
}

void Repeater::BuildPages() {
  std::lock_guard lock(dataMu_);
  BuildPagesLocked();
}

void Repeater::BuildPagesLocked() {
  ListFetching = false;
  listWhole_ = true;
  if (form_.TestMode.Checked()) {
    list_.AddUnique(store_, param::TestModeItem1);
    list_.AddUnique(store_, param::TestModeItem2);
    bool thirdModel = form_.cb_EqStyle.ItemIndex() == 2;
    list_.AddUnique(
        store_, !form_.UseIDTab.Checked() && thirdModel ? param::TestModeSettingThirdModel : param::TestModeSetting);
    list_.AddUnique(store_, param::TestState);
    auto reader = dataDir_.empty() ? std::nullopt : defs::LineReader::Open(dataDir_ + "/TestMod.txt");
    if (reader) defs::LoadCommandIndex(*reader, store_, list_, defs::TableMode::Merge);
  }
  list_.SortForPages();
  auto counts = list_.PageCounts();
  for (omt::Grid g : kGrids) {
    auto& grid = form_.GridOf(g);
    grid.SetRowCount(1);
    grid.SetRowCount(1 + static_cast<int>(counts[static_cast<size_t>(GridIndex(g))]));
  }
  std::array<int, kGridCount> next{};
  next.fill(1);
  char idText[8];
  for (size_t i = 0; i < list_.Count(); ++i) {
    const auto& e = list_[i];
    const omt::Grid g = GridOfId(e.id);
    auto& grid = form_.GridOf(g);
    const auto cols = ColumnsOf(g);
    int row = next[static_cast<size_t>(GridIndex(g))]++;
    std::snprintf(idText, sizeof idText, "0x%.4x", e.id);
    grid.SetCell(cols.id, row, idText);
    grid.SetCell(cols.name, row, store_.NameUtf8(e.def));
    std::string unit = store_.UnitColumnUtf8(e.def);
    if (g == omt::Grid::SetInfo && store_.Code(e.def) != CodeOf(TypeCode::Bit)) grid.SetCell(cols.unit, row, unit);
    if (g == omt::Grid::RtInfo) grid.SetCell(cols.unit, row, unit);
  }
  image_.Clear();
  form_.bt_GetAllD.SetEnabled(true);
  for (omt::Grid g : kGrids) {
    if (counts[static_cast<size_t>(GridIndex(g))] == 0) continue;
    form_.GridOf(g).SetFixedRows(1);
    form_.GridOf(g).SetEnabled(true);
    if (enablePage_) enablePage_(g, true);
  }
  form_.Alarm_ACK.SetEnabled(true);
}

bool Repeater::LoadModelTable(const std::string& path, std::string* error, int* line, std::string* warning) {
  auto reader = defs::LineReader::Open(path);
  if (!reader) {
    if (line) *line = 0;
    if (error) *error = "cannot open";
    return false;
  }
  reader->ResetLineCount();
  ResetPages();
  std::lock_guard lock(dataMu_);
  auto r = defs::LoadCommandIndex(*reader, store_, list_, defs::TableMode::Replace);
  if (warning && reader->LooksLikeUtf8()) *warning = defs::Utf8Warning(std::filesystem::path(path).filename().string());
  if (!r.ok) {
    if (line) *line = reader->LineCount();
    if (error) *error = r.reason;
    return false;
  }
  BuildPagesLocked();
  return true;
}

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

int Repeater::ListIndexOf(uint16_t id) const {
  std::lock_guard lock(dataMu_);
  return list_.IndexOf(id);
}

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

std::optional<std::pair<omt::Grid, int>> Repeater::RowOfLocked(size_t listIndex) const {
  if (listIndex >= list_.Count()) return std::nullopt;
  const omt::Grid g = GridOfId(list_[listIndex].id);
  size_t first = list_.FirstIndexOf(g);
  if (listIndex < first) return std::nullopt;
  return std::make_pair(g, static_cast<int>(listIndex - first) + 1);
}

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
    r_.progress_.port = r_.form_.ComPort.Text().empty() ? r_.form_.ComPort.ItemText() : r_.form_.ComPort.Text();
    r_.bytesAtStart_ = r_.link_.BytesRead();
  }
  ~ProgressScope() {
    std::lock_guard lock(r_.progressMu_);
    r_.progress_.running = false;
    r_.progress_.endMs = platform::MonotonicMs();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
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
  Session(Repeater& r, Link::Lease l, uint32_t s, uint8_t e)
      : repeater(&r), lease(std::move(l)), station(s), equipment(e) {}
  Session(Session&& o) noexcept
      : repeater(std::exchange(o.repeater, nullptr)),
        lease(std::move(o.lease)),
        station(o.station),
        equipment(o.equipment) {}
  ~Session() {
    if (repeater) repeater->ListFetching = false;
  }
  Repeater* repeater;
  Link::Lease lease;
  uint32_t station;
  uint8_t equipment;
};

void Repeater::NoteSent(size_t listIndex) {
  std::lock_guard lock(dataMu_);
  sentLog_.emplace_back(listIndex, listIndex < answers_.size() ? answers_[listIndex] : 0);
}

void Repeater::ForgetSent(size_t count) {
  std::lock_guard lock(dataMu_);
  sentLog_.resize(sentLog_.size() - std::min(count, sentLog_.size()));
}

void Repeater::NotePlanned(size_t n) {
  std::lock_guard lock(progressMu_);
  progress_.planned = n;
}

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

void Repeater::StartListWorker(ListKind kind) {
  if (link_.WorkerBusy()) return;
  link_.Workers().Start(WorkerKind::List, [this, kind] { ListWorker(kind); });
}

void Repeater::StartQueryWorker(omt::Grid g) {
  link_.Workers().Start(WorkerKind::Query, [this, g] { QueryWorker(g); });
}

void Repeater::StartSetWorker(omt::Grid g) {
  link_.Workers().Start(WorkerKind::Set, [this, g] { SetWorker(g); });
}

std::optional<Repeater::Session> Repeater::Preamble(WorkerKind kind, bool startReceiver) {
  auto lease = link_.OpenLeased(kind, 9600, 50, 6000);
  if (!lease) return std::nullopt;
  auto station = ReadHex32(form_.nStation.Text());
  if (!station) {
    form_.prompts->Ask("[StationID] error!", "Message", ui::Buttons::Ok, ui::Icon::Error);
    return std::nullopt;
  }
  if (form_.Eqip_ID.Text().empty()) form_.Eqip_ID.SetText("255");
  uint8_t equipment = static_cast<uint8_t>(ReadUnsigned(form_.Eqip_ID.Text()));
  if (IsSmsActive()) {
    std::string phone = form_.Eq_Phone.Text();
    auto junk = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!phone.empty() && junk(phone.front())) phone.erase(phone.begin());
    while (!phone.empty() && junk(phone.back())) phone.pop_back();
    form_.Eq_Phone.SetText(phone);
    if (phone.size() < 5) {
      form_.Memo1.Append("[Station Tel.] is incorrect！");
      return std::nullopt;
    }
  }
  if (startReceiver) link_.StartReceiver(LinkFrames);
  return Session{*this, std::move(*lease), *station, equipment};
}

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
  if (r == SendResult::NotSent) ForgetSent(objects);
  return r;
}

std::string ListResult::Why() const {
  switch (kind) {
    case Kind::Whole: return {};
    case Kind::NoPort: return "the port did not open";
    case Kind::NoList: return "no parameter list is held";
    case Kind::Stopped: return "the link stopped while the parameter list was fetched";
    case Kind::Incomplete: break;
  }
  if (pagesArrived == 0) return "the parameter list did not complete (no page of it arrived)";
  return "the parameter list did not complete (" + std::to_string(pagesArrived) + " of " +
         std::to_string(pagesAnnounced) + " pages arrived)";
}

ListResult Repeater::ListWorker(ListKind kind) {
  ProgressScope progress(*this, WorkerProgress::Kind::List, kind, -1);
  const bool modemSelected = form_.Modem_Lnk.Checked();
  auto session = Preamble(WorkerKind::List, !modemSelected);
  if (!session) return {};
  progress.Set(&WorkerProgress::portOpened);
  const bool sms = IsSmsActive();
  bool empty;
  {
    std::lock_guard lock(dataMu_);
    empty = list_.Count() == 0;
  }
  if (kind != ListKind::ValuesOnly && (form_.UseIDTab.Checked() || empty)) {
    progress.Set(&WorkerProgress::listWanted);
    ResetPages();
    ListFetching = true;
    form_.Memo1.Append("Getting command items index table...");
    bool complete = false;
    for (int attempt = 0; attempt < 15 && !complete; ++attempt) {
      codec::Packet request = link_.BuildHeader(codec::kCmdQuery, session->station, session->equipment);
      const int page = ListPage.load();
      const uint8_t object[] = {5, static_cast<uint8_t>(param::ParameterList),
                                static_cast<uint8_t>(param::ParameterList >> 8), static_cast<uint8_t>(ListPages.load()),
                                static_cast<uint8_t>(page)};
      request.Append(object, codec::kSendBufferSize);
      uint64_t seen = link_.DecodedFrames();
      // A request that never left has no answer to wait for.
      if (!link_.SendPacket(request)) break;
      const int steps = sms ? 1800 : 50;
      const bool fast = link_.FastRead();
      const long long deadline = platform::MonotonicMs() + steps * 100LL;
      bool advanced = false;
      for (int s = 0; fast ? platform::MonotonicMs() < deadline : s < steps; ++s) {
        // A fast read looks again as soon as a reply has been decoded, not at the next step.
        if (fast) {
          link_.WaitDecoded(seen, 100);
          seen = link_.DecodedFrames();
        } else {
          platform::SleepMs(100);
        }
        if (link_.LinkMode.load() == LinkStopped) {
          progress.Set(&WorkerProgress::stopped);
          DropPartialList();
          return {ListResult::Kind::Stopped};
        }
        if (!ListFetching.load()) {
          complete = true;
          break;
        }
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
      const int arrived = DropPartialList();
      link_.Events().Publish(ListFailed{sms, arrived, announced});
      return {ListResult::Kind::Incomplete, arrived, announced};
    }
    link_.Events().Publish(ListComplete{ListCount()});
    progress.Set(&WorkerProgress::listComplete);
    BuildPages();
  }
  if (!ListWhole()) return {ListResult::Kind::NoList};
  bool onlyTicked = false;
  if (kind == ListKind::ValuesOnly && sms && !empty) {
    for (omt::Grid g : kGrids)
      for (int r = 1; r < form_.GridOf(g).RowCount() && !onlyTicked; ++r) onlyTicked = Ticked(g, r);
  }
  if (kind == ListKind::ListOnly) return {ListResult::Kind::Whole};
  if (!onlyTicked)
    for (omt::Grid g : kGrids) TickAll(g);

  // Everything ticked, in list order, packed up to the packet limit.
  const size_t total = ListCount();
  size_t ticked = 0;
  for (size_t i = 0; i < total; ++i)
    if (auto row = RowOf(i); row && Ticked(row->first, row->second)) ++ticked;
  NotePlanned(ticked);
  std::vector<bool> sent(total, false);
  size_t counted = 0;
  for (;;) {
    codec::Packet packet = link_.BuildHeader(codec::kCmdQuery, session->station, session->equipment);
    size_t added = 0;
    for (size_t i = 0; i < total && counted < total; ++i) {
      if (sent[i]) continue;
      auto row = RowOf(i);
      if (!row || !Ticked(row->first, row->second)) continue;
      if (AppendQueryObject(packet, i)) {
        NoteSent(i);
        sent[i] = true;
        ++counted;
        ++added;
      } else if (link_.MaxPacketLength.load() - 4 <= static_cast<int>(packet.Length())) {
        break;
      }
    }
    if (packet.HasObjects() && SendObjects(packet, added) == SendResult::Stopped) {
      progress.Set(&WorkerProgress::stopped);
      break;
    }
    if (added == 0) break;
  }
  return {ListResult::Kind::Whole};
}

int Repeater::DropPartialList() {
  std::lock_guard lock(dataMu_);
  // Under the lock the decoder takes pages with: no page lands after this.
  const bool fetching = ListFetching.exchange(false);
  const int arrived = ListPage.load() - (fetching ? 1 : 0);
  list_.Clear();
  listWhole_ = false;
  return arrived;
}

void Repeater::QueryWorker(omt::Grid p) {
  ProgressScope progress(*this, WorkerProgress::Kind::Query, ListKind::ListAndValues, GridIndex(p));
  auto session = Preamble(WorkerKind::Query, true);
  if (!session) return;
  progress.Set(&WorkerProgress::portOpened);
  const auto [first, rows] = PageSpan(p);
  auto& g = form_.GridOf(p);
  const auto cols = ColumnsOf(p);
  bool any = false;
  for (size_t r = 1; r <= rows && !any; ++r) any = Ticked(p, static_cast<int>(r));
  if (!any) {
    if (!form_.Modem_Lnk.Checked()) {
      TickAll(p);
    } else if (IsSmsActive()) {
      form_.prompts->Ask("Please select operated items.", "Message", ui::Buttons::Ok, ui::Icon::Warning);
      return;
    }
  }
  size_t ticked = 0;
  for (size_t r = 1; r <= rows; ++r) ticked += Ticked(p, static_cast<int>(r)) ? 1 : 0;
  NotePlanned(ticked);
  std::vector<bool> sent(rows + 1, false);
  for (;;) {
    codec::Packet packet = link_.BuildHeader(codec::kCmdQuery, session->station, session->equipment);
    size_t added = 0;
    for (size_t r = 1; r <= rows; ++r) {
      if (sent[r] || !Ticked(p, static_cast<int>(r))) continue;
      if (AppendQueryObject(packet, first + r - 1)) {
        NoteSent(first + r - 1);
        g.SetCell(cols.current, static_cast<int>(r), "");
        g.SetCell(cols.memo, static_cast<int>(r), "");
        sent[r] = true;
        ++added;
      } else if (link_.MaxPacketLength.load() - static_cast<int>(packet.Length()) <= 4) {
        break;
      }
    }
    if (packet.HasObjects() && SendObjects(packet, added) == SendResult::Stopped) {
      progress.Set(&WorkerProgress::stopped);
      break;
    }
    if (added == 0) break;
  }
}

void Repeater::SetWorker(omt::Grid p) {
  if (ColumnsOf(p).newSetting < 0) return;
  ProgressScope progress(*this, WorkerProgress::Kind::Set, ListKind::ListAndValues, GridIndex(p));
  auto session = Preamble(WorkerKind::Set, true);
  if (!session) return;
  progress.Set(&WorkerProgress::portOpened);
  const auto [first, rows] = PageSpan(p);
  auto& g = form_.GridOf(p);
  const auto cols = ColumnsOf(p);
  size_t ticked = 0;
  for (size_t r = 1; r <= rows; ++r) ticked += Ticked(p, static_cast<int>(r)) ? 1 : 0;
  NotePlanned(ticked);
  const size_t max = link_.MaxPacketLength.load();
  codec::Packet packet = link_.BuildHeader(codec::kCmdSet, session->station, session->equipment);
  size_t inPacket = 0;
  // The packet is full: it goes, and the next one starts. False: the link stopped.
  auto next = [&] {
    if (SendObjects(packet, inPacket) == SendResult::Stopped) {
      progress.Set(&WorkerProgress::stopped);
      return false;
    }
    packet = link_.BuildHeader(codec::kCmdSet, session->station, session->equipment);
    inPacket = 0;
    return true;
  };

  if (p == omt::Grid::AlarmInfo) {
    for (size_t r = 1; r <= rows; ++r) {
      int row = static_cast<int>(r);
      if (!Ticked(p, row)) continue;
      // A row without its list entry has no ID to send.
      const auto entry = Entry(first + r - 1);
      if (!entry) continue;
      const uint8_t v = g.Cell(cols.newSetting, row) == "On" ? 1 : 0;
      const uint8_t object[] = {4, static_cast<uint8_t>(entry->id), static_cast<uint8_t>(entry->id >> 8), v};
      if (!packet.Append(object, max)) {
        if (!next()) return;
        packet.Append(object, max);
      }
      ++inPacket;
      NoteSent(first + r - 1);
      g.SetCell(cols.newSetting, row, "");
      g.SetCell(cols.memo, row, "");
    }
    if (packet.HasObjects()) SendObjects(packet, inPacket);
    return;
  }

  for (size_t r = 1; r <= rows; ++r) {
    int row = static_cast<int>(r);
    std::string text = g.Cell(cols.newSetting, row);
    if (!Ticked(p, row)) continue;
    if (!Entry(first + r - 1)) continue;
    ValueDesc d = Describe(first + r - 1);
    if (d.type == TypeCode::Uint4 && d.id == param::Station && text.size() != 8) {
      g.SetCell(cols.newSetting, row, "");
      g.SetCell(cols.select, row, "");
      continue;
    }
    // The clock is read for each encoding, so a time that lands in a later packet is not stale.
    auto encode = [&]() -> std::optional<std::vector<uint8_t>> {
      auto value = EncodeSetting(d, text, platform::Now());
      if (!value) return std::nullopt;
      std::vector<uint8_t> obj = {static_cast<uint8_t>(value->size() + 3), static_cast<uint8_t>(d.id),
                                  static_cast<uint8_t>(d.id >> 8)};
      obj.insert(obj.end(), value->begin(), value->end());
      return obj;
    };
    auto obj = encode();
    if (!obj) {
      g.SetCell(cols.newSetting, row, "");
      g.SetCell(cols.memo, row, "");
      g.SetCell(cols.select, row, "");
      continue;
    }
    if (!packet.Append(*obj, max)) {
      if (!next()) return;
      if (auto again = encode()) obj = std::move(again);
      packet.Append(*obj, max);
    }
    ++inPacket;
    NoteSent(first + r - 1);
    g.SetCell(cols.memo, row, "");
  }
  if (packet.HasObjects()) SendObjects(packet, inPacket);
}

// ---------------------------------------------------------------------------------------------
// Replies: the frame taken apart by the codec, applied here to the values, the list and the
// answers, and told to the grids and the pane as events.

void Repeater::DecodeReply(const uint8_t* f, size_t length) { Apply(codec::DecodeReply({f, length})); }

void Repeater::Apply(const codec::Reply& r) {
  using K = codec::Reply::Kind;
  switch (r.kind) {
    case K::Ignored: return;
    case K::Malformed: link_.Events().Publish(DataError{}); return;
    case K::SetRefused: link_.Events().Publish(SetRefused{r.response}); return;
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

void Repeater::ApplyObjects(const codec::Reply& r) {
  const bool setReply = r.kind == codec::Reply::Kind::SetReply;
  const bool report = r.kind == codec::Reply::Kind::Report;
  std::vector<RowResult> rows;
  std::vector<std::string> alarms, recoveries;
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
        if (o.code == 0) store();
        row.what = RowResult::What::Value;
        show();
      } else {
        continue;
      }
      rows.push_back(std::move(row));
    }
    if (!abandoned && !r.malformedObject && r.reportType == 1 && form_.Alarm_ACK.Checked())
      codec::WriteHeader(savedReport_, r.header);
  }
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
  if (r.reportType == 1 && form_.Alarm_ACK.Checked()) PendingReportAction = ReportAction::Acknowledge;
}

// The grids' side of a reply: each row shows its value and result as the decoder always wrote them.
void Repeater::ShowRow(const RowResult& r) {
  auto& g = form_.GridOf(r.grid);
  const auto cols = ColumnsOf(r.grid);
  const char* status = StatusText(r.code);
  switch (r.what) {
    case RowResult::What::AlarmState:
      g.SetCell(cols.current, r.row, r.shown);
      g.SetCell(cols.select, r.row, "");
      return;
    case RowResult::What::AlarmEnable:
      if (r.setReply) g.SetCell(cols.memo, r.row, status);
      g.SetCell(cols.current, r.row, r.shown);
      g.SetCell(cols.select, r.row, "");
      return;
    case RowResult::What::Reading:
      g.SetCell(cols.select, r.row, "");
      g.SetCell(cols.current, r.row, r.shown);
      if (r.code != 0) {
        g.SetCell(cols.memo, r.row, status);
        // Codes 1 to 4 and 7 only comment on a reading that is still worth seeing.
        if (r.code == 6)
          g.SetCell(cols.current, r.row, "＋＋");
        else if (r.code == 5 || r.code >= 8)
          g.SetCell(cols.current, r.row, "－－");
      }
      return;
    case RowResult::What::Value: break;
  }
  if (r.grid == omt::Grid::EqipInfo) {
    if (r.setReply) {
      g.SetCell(cols.newSetting, r.row, "");
      g.SetCell(cols.memo, r.row, status);
    }
    g.SetCell(cols.current, r.row, r.shown);
    g.SetCell(cols.select, r.row, "");
  } else if (r.grid == omt::Grid::WgInfo) {
    g.SetCell(cols.current, r.row, r.shown);
    g.SetCell(cols.select, r.row, "");
    if (r.setReply) {
      g.SetCell(cols.newSetting, r.row, "");
      g.SetCell(cols.memo, r.row, status);
      if (r.id == param::Station) form_.nStation.SetText(r.shown);
      if (r.id == param::Equipment) form_.Eqip_ID.SetText(r.shown);
    }
  } else if (r.grid == omt::Grid::SetInfo) {
    if (r.setReply) {
      g.SetCell(cols.newSetting, r.row, "");
      g.SetCell(cols.memo, r.row, status);
    }
    g.SetCell(cols.current, r.row, r.shown);
    g.SetCell(cols.select, r.row, "");
    if (r.id == param::TestState && form_.bt_FTestMode.Visible()) {
      form_.bt_FTestMode.SetEnabled(true);
      form_.bt_FTestMode.SetCaption(r.number == 2 ? "退出测试状态" : "进入测试状态");
    }
  }
}

void Repeater::ServicePendingReport(const std::function<void()>& autoGetAll) {
  const ReportAction action = PendingReportAction.load();
  if (action == ReportAction::None || link_.WorkerBusy()) return;
  if (action == ReportAction::StationOpening) {
    PendingReportAction = ReportAction::None;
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

void Repeater::ReportClick(int type) {
  if (!link_.OpenPort(9600, 5, 10)) return;
  std::string command = type == 0 ? "AT*+RALM" : "AT*+RA" + std::to_string(type);
  if (form_.cb_RemoteReport.Checked()) {
    if (type == 0) return;
    auto station = ReadHex32(form_.nStation.Text());
    if (!station) {
      form_.prompts->Ask("[StationID] error!", "Message", ui::Buttons::Ok, ui::Icon::Error);
      return;
    }
    if (form_.Eqip_ID.Text().empty()) form_.Eqip_ID.SetText("255");
    codec::Header h;
    h.station = *station;
    h.equipment = static_cast<uint8_t>(ReadUnsigned(form_.Eqip_ID.Text()));
    h.packetNumber = 0x6000;  // a number of its own: the counter stays
    h.command = codec::kCmdReportTrigger;
    codec::Packet trigger(h);
    const uint8_t object[] = {4, static_cast<uint8_t>(param::ReportTrigger),
                              static_cast<uint8_t>(param::ReportTrigger >> 8), static_cast<uint8_t>(type)};
    trigger.Append(object, codec::kSendBufferSize);
    const auto wire = trigger.Wire();
    link_.StartReceiver(LinkLines);
    link_.WriteRaw(wire);
    link_.LogTraffic(wire.data(), wire.size(), false, TrafficKind::Sent);
    return;
  }
  link_.StartReceiver(LinkLines);
  form_.Memo1.Append(command, TrafficKind::Sent);
  command += "\r\n";
  link_.WriteRaw({reinterpret_cast<const uint8_t*>(command.data()), command.size()});
}

}  // namespace omt::protocol
