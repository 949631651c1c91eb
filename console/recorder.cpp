/*
 * Connects the value-file buttons, the grids' mark drawing and the session log to the link and the
 * repeater's state. The constructor wires the click handlers and two event subscriptions: row
 * results feed the readings store and the comparison marks, and every pane line, traffic or event,
 * is appended to the session log under logMu_. Save runs on a list worker: ReadAll and ReadWith
 * read every value and record the board read in readFrom_, then WriteValues writes the rows.
 * Compare fills marks_ and compared_ under mu_, which MarkStyle and OnRow then read and update as
 * values change on screen. Apply clears ticks and fills new-setting cells through EnterSetting,
 * leaving SET to the operator.
 */
#include "console/recorder.h"

#include "console/requests.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <variant>

#include "console/console.h"
#include "console/grid_rules.h"
#include "console/pane_view.h"
#include "console/record_texts.h"
#include "console/texts.h"
#include "platform/clock.h"
#include "protocol/events.h"
#include "protocol/link.h"
#include "protocol/repeater.h"
#include "protocol/values.h"
#include "records/time_text.h"
#include "vocabulary/hex.h"
#include "vocabulary/params.h"

namespace omt::console {
namespace {

// Lines of one kind the pane gets before the rest is counted.
constexpr size_t kPaneLinesEach = 40;

// A file operation's outcome: in the pane, and on the status bar where it does not scroll away.
void Outcome(Console& console, protocol::Link& link, const Message& said) {
  // The same message goes to the pane as a Message and to the status bar as its translated text.
  link.Pane(said);
  console.Report(Text(said));
}
// Background of a cell whose row differs from the compared file; MarkStyle applies it.
constexpr ui::Rgb kMarkColour{255, 222, 160};

// Strips only spaces from both ends, not tabs or other whitespace; e.g. "  12 " gives "12".
std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Keeps the last path component only, e.g. "dir/a.tsv" gives "a.tsv", so pane messages stay short.
std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Drops the grid positions but keeps the order, so index i here is index i of `listed`;
// CompareWith and ApplyFrom rely on this to map comparison indices back to grid rows.
std::vector<records::Row> PlainRows(const std::vector<ListedRow>& listed) {
  std::vector<records::Row> rows;
  rows.reserve(listed.size());
  for (const auto& l : listed) rows.push_back(l.row);
  return rows;
}

// A grid takes values only if records counts it settable and it has a new-setting column; a
// negative column index means it has none.
bool Settable(Grid g) { return records::IsSettable(g) && ColumnsOf(g).newSetting >= 0; }

}  // namespace

// The button handlers, the draw callbacks and both subscriptions capture this.
Recorder::Recorder(ui::MainForm& form, protocol::Link& link, protocol::Repeater& repeater, Console& console)
    : form_(form), link_(link), repeater_(repeater), console_(console) {
  auto& f = form_;
  f.SaveValues.OnClick.Set([this] { SaveValuesClick(); });
  f.CompareFile.OnClick.Set([this] { CompareFileClick(); });
  f.ApplyFile.OnClick.Set([this] { ApplyFileClick(); });
  f.PlotReadings.OnClick.Set([this] {
    if (showPlot) {
      showPlot();
    } else {
      console_.Note(Text(Msg::NoPlotPanel));
    }
  });
  for (Grid g : kGrids) {
    if (g == Grid::RtAlarm) continue;  // its own drawing; readings are not compared
    form_.GridOf(g).OnDrawCell = [this, g](int col, int row) { return MarkStyle(g, col, row); };
  }
  // Only row results are used: an RtInfo reading with code 0 that is not a set reply goes to the
  // readings store, an alarm state marks a sample, and values and alarm enables go to OnRow to
  // keep comparison marks current.
  eventsSub_ = link_.Events().Subscribe([this](const protocol::Event& e) {
    const auto* r = std::get_if<protocol::RowResult>(&e);
    if (!r) return;
    using W = protocol::RowResult::What;
    if (r->what == W::Reading && r->grid == Grid::RtInfo && r->code == 0 && !r->setReply) {
      // Named as listed: the grid only shows the same name and unit.
      const auto state = repeater_.Snapshot();
      if (const auto* p = state.Find(r->id))
        samples_.Name(r->id, p->name, ColumnsOf(Grid::RtInfo).unit >= 0 ? p->unit : std::string());
      samples_.Add(r->id, r->shown);
    } else if (r->what == W::AlarmState) {
      // An alarm counts as raised only when its shown text is exactly "1"; any other text clears
      // it.
      samples_.MarkAlarm(r->id, r->shown == "1");
    } else if (r->what == W::Value || r->what == W::AlarmEnable) {
      OnRow(r->grid, r->row, r->id, r->shown);
    }
  });
  // The log takes the pane's lines from the events the pane is written from.
  logSub_ = link_.Events().Subscribe([this](const protocol::Event& e) {
    std::optional<std::string> line;
    // Traffic events carry their own line; other events go through PaneLine, and an event without
    // a pane line is skipped.
    if (const auto* t = std::get_if<protocol::Traffic>(&e))
      line = t->line;
    else
      line = PaneLine(e);
    if (!line) return;
    // logMu_ guards log_ against StartLog and StopLog swapping it while this callback appends.
    std::lock_guard lock(logMu_);
    if (log_) log_->Append(*line);
  });
}

Recorder::~Recorder() {
  // The subscriptions are dropped before StopLog, so the log is released last.
  link_.Events().Unsubscribe(eventsSub_);
  link_.Events().Unsubscribe(logSub_);
  StopLog();
}

// ---------------------------------------------------------------------------------------------
// The rows on screen

std::vector<ListedRow> Recorder::Rows() const {
  // From what the device said, not from the cells: the grids only show the same state.
  const auto state = repeater_.Snapshot();
  std::vector<ListedRow> out;
  for (size_t i = 0; i < state.params.size(); ++i) {
    const auto& p = state.params[i];
    // Entries with no grid row (0 or less) are not on screen and are left out; listIndex keeps the
    // position in the repeater's list for Describe and NoEdit.
    if (p.row <= 0) continue;
    ListedRow l;
    l.gridRow = p.row;
    l.listIndex = i;
    l.row.id = p.id;
    l.row.grid = p.grid;
    // An unnamed parameter is named by its ID text.
    l.row.name = p.name.empty() ? records::IdText(p.id) : p.name;
    l.row.value = p.shown;
    // The unit is kept only for grids with a unit column, so the row matches what that grid shows.
    l.row.unit = ColumnsOf(p.grid).unit >= 0 ? p.unit : std::string();
    out.push_back(std::move(l));
  }
  return out;
}

records::SnapshotHeader Recorder::HeaderNow() const {
  records::SnapshotHeader h;
  const std::string station = Trimmed(form_.nStation.Text());
  // The station is kept only as 1 to 8 hex digits after trimming; otherwise the header leaves it
  // empty.
  if (!station.empty() && station.size() <= 8 && AllHexDigits(station)) h.station = station;
  const std::string equipment = Trimmed(form_.Eqip_ID.Text());
  // Equipment must pass EquipmentNumberOk and be 1 to 3 decimal digits: "12" is kept, "12a" or
  // "1234" is not.
  if (EquipmentNumberOk(equipment) && !equipment.empty() && equipment.size() <= 3 &&
      std::all_of(equipment.begin(), equipment.end(), [](char c) { return c >= '0' && c <= '9'; }))
    h.equipment = equipment;
  // Item 1 of the radio group means CDMA; any other index means GSM.
  h.family = form_.rdg_GSMorCDMA.ItemIndex() == 1 ? "CDMA" : "GSM";
  // With the ID table in use the source is the parameter list; otherwise it is the selected
  // equipment style's text.
  h.source = form_.UseIDTab.Checked() ? "parameter list" : form_.cb_EqStyle.ItemText();
  h.saved = records::LocalDateTime(records::WallClock::now());
  return h;
}

std::string Recorder::SuggestedName() const {
  const auto h = HeaderNow();
  // Takes characters 0-9, 11-12 and 14-15 of the saved time as day, hour and minute, so saved must
  // be at least 14 characters or substr throws.
  std::string day = h.saved.substr(0, 10) + "-" + h.saved.substr(11, 2) + h.saved.substr(14, 2);
  // Without a station the name starts with "values".
  return (h.station.empty() ? std::string("values") : h.station) + "-" + day + ".tsv";
}

std::string Recorder::FolderForFiles() const {
  // lastFolder_ is shared under mu_ with SaveValues and ReadFile.
  std::lock_guard lock(mu_);
  return lastFolder_;
}

void Recorder::TellPane(const Message& said) { link_.Pane(said); }

// ---------------------------------------------------------------------------------------------
// Save

void Recorder::SaveValuesClick() {
  // A true answer from Console ends the click before any dialog.
  if (console_.Refuses(form_.SaveValues.Caption())) return;
  // Nothing to read from: no list is held and the port list offers no port.
  if (repeater_.ListCount() == 0 && form_.ComPort.ItemCount() == 0) {
    TellPane({Msg::SaveNoPort, {}});
    return;
  }
  auto path = form_.prompts->SaveFile(form_.SaveValues.Caption(), kValueFileFilter, FolderForFiles(), SuggestedName());
  // Cancelling gives nullopt or an empty path; either ends the click.
  if (!path || path->empty()) return;
  // During continuous query the save waits for the round to end.
  console_.WhenFree(form_.SaveValues.Caption(), [this, p = *path] { SaveValues(p); });
}

std::string Recorder::WriteValues(const std::string& path) const {
  records::Snapshot s;
  s.header = HeaderNow();
  {
    std::lock_guard lock(mu_);
    // After a whole read the header names the board that was read, not the form's current numbers;
    // a read without a station gives an empty station.
    if (readFrom_) {
      char station[16] = "";
      if (readFrom_->station)
        std::snprintf(station, sizeof station, "%08X", static_cast<unsigned>(*readFrom_->station));
      s.header.station = station;
      s.header.equipment = std::to_string(readFrom_->equipment);
    }
  }
  // The rows come from the repeater's snapshot as it is now; nothing is read from the device here.
  s.rows = PlainRows(Rows());
  if (s.rows.empty()) return Text(Msg::NoParametersListed);
  // Callers treat an empty text as written.
  return Text(records::SaveSnapshotFile(path, s));
}

std::string Recorder::ReadAll(size_t* values) {
  // A list already held whole is reused and only values are read; ListFromForm then limits a
  // values-only read to the ticked rows.
  const bool held = repeater_.ListCount() > 0 && repeater_.ListWhole();
  return ReadWith(
      ListFromForm(form_, link_, repeater_, held ? protocol::ListKind::ValuesOnly : protocol::ListKind::ListAndValues),
      values);
}

std::string Recorder::ReadAll(const protocol::RepeaterRequest& target, size_t* values) {
  protocol::ListRequest request;
  request.target = target;
  const bool held = repeater_.ListCount() > 0 && repeater_.ListWhole();
  // `only` is left at its default here, not filled from the ticks as ListFromForm does.
  request.kind = held ? protocol::ListKind::ValuesOnly : protocol::ListKind::ListAndValues;
  return ReadWith(request, values);
}

std::string Recorder::ReadWith(const protocol::ListRequest& request, size_t* values) {
  const auto list = repeater_.ListWorker(request);
  // Zeroed first so that an early return reports none answered.
  if (values) *values = 0;
  // Values read through part of a list are not the repeater's values.
  if (!list.whole()) return Text(list.Why());
  // The last replies are decoded on the receive thread after the worker's final pause.
  auto p = repeater_.Progress();
  // Waits up to 150 × 20 ms, about 3 s, for the last answers to be counted, ending early once
  // every planned value answered, the port is not open or the run stopped.
  for (int i = 0; i < 150 && p.portOpened && p.answered < p.planned && !p.stopped; ++i) {
    platform::SleepMs(20);
    p = repeater_.Progress();
  }
  if (values) *values = p.answered;
  if (!p.portOpened) return Text(Msg::ReadPortNotOpened);
  // E.g. 37 of 40 answered gives ReadPartly with "37" and "40".
  if (p.answered < p.planned) return Text(Msg::ReadPartly, {std::to_string(p.answered), std::to_string(p.planned)});
  std::lock_guard lock(mu_);
  // Only a complete read records the board, which WriteValues then puts in the file header.
  readFrom_ = request.target;
  return {};
}

bool Recorder::SaveValues(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    // The folder is remembered before the worker starts, so the next dialog opens there even if
    // saving fails.
    lastFolder_ = std::filesystem::path(path).parent_path().string();
  }
  // The worker reads, then writes; each failure reports and returns, so a file is written only
  // after every value answered.
  const bool started = link_.Workers().Start(protocol::WorkerKind::List, [this, path] {
    size_t values = 0;
    std::string why = ReadAll(&values);
    if (!why.empty()) return Outcome(console_, link_, {Msg::SaveNothingWritten, {why}});
    why = WriteValues(path);
    if (!why.empty()) return Outcome(console_, link_, {Msg::SaveCannotWrite, {path, why}});
    Outcome(console_, link_, {Msg::SaveDone, {std::to_string(values), path}});
  });
  // When the worker cannot start, Console is told through Busy and the caller gets false.
  if (!started) console_.Busy(form_.SaveValues.Caption());
  return started;
}

// ---------------------------------------------------------------------------------------------
// Compare

void Recorder::CompareFileClick() {
  auto path = form_.prompts->OpenFile(form_.CompareFile.Caption(), kValueFileFilter, FolderForFiles());
  if (!path || path->empty()) return;
  CompareWith(*path);
}

std::optional<records::Snapshot> Recorder::ReadFile(const std::string& path, const std::string& what) {
  {
    std::lock_guard lock(mu_);
    lastFolder_ = std::filesystem::path(path).parent_path().string();
  }
  // A refused file yields no snapshot; the pane line names the action, the file and the reason
  // with its line.
  auto read = records::ReadSnapshotFile(path);
  if (!read.snapshot)
    Outcome(console_, link_, {Msg::FileRefused, {what, FileName(path), SnapshotErrorText(read.error)}});
  return std::move(read.snapshot);
}

std::optional<records::Comparison> Recorder::CompareWith(const std::string& path) {
  const auto file = ReadFile(path, Text(Msg::CompareWhat));
  if (!file) return std::nullopt;
  const auto listed = Rows();
  const auto rows = PlainRows(listed);
  // Compare's indices (changed[].index and missing[]) index rows, which line up with listed.
  auto c = records::Compare(*file, rows);

  std::map<std::pair<Grid, int>, std::string> marks;
  // Marks are keyed by grid and grid row and carry the file's value for the memo column.
  for (const auto& ch : c.changed) marks[{listed[ch.index].row.grid, listed[ch.index].gridRow}] = ch.file.value;
  {
    std::lock_guard lock(mu_);
    // compared_ is rebuilt with only the file rows whose ID is listed with the same grid and name
    // and that neither hold readings nor are the clock; OnRow follows only these. With duplicate
    // IDs in the list, the last one listed is matched.
    compared_.clear();
    std::map<uint16_t, const records::Row*> byId;
    for (const auto& r : rows) byId[r.id] = &r;
    for (const auto& f : file->rows) {
      auto it = byId.find(f.id);
      if (it != byId.end() && it->second->grid == f.grid && it->second->name == f.name &&
          !records::HoldsReadings(f.grid) && !records::IsClock(f.id))
        compared_[f.id] = f.value;
    }
  }
  // Marks are set before the pane lines, so the grids show them as soon as the outcome is told.
  SetMarks(std::move(marks));

  const auto& h = file->header;
  // A file without a station is shown as "?".
  const std::string station = h.station.empty() ? "?" : h.station;
  if (c.Same()) {
    Outcome(console_, link_, {Msg::CompareSame, {FileName(path), station, h.saved}});
    return c;
  }
  Outcome(console_, link_,
          {Msg::CompareDiffers,
           {FileName(path), station, h.saved, std::to_string(c.changed.size()), std::to_string(c.unplaced.size()),
            std::to_string(c.missing.size())}});
  // Each kind lists at most 40 lines; e.g. 55 changed rows show 40 items and then a line counting
  // 15 more.
  auto list = [&](size_t count, const std::function<std::string(size_t)>& line) {
    for (size_t i = 0; i < count && i < kPaneLinesEach; ++i) TellPane({Msg::PaneItem, {line(i)}});
    if (count > kPaneLinesEach) TellPane({Msg::PaneMore, {std::to_string(count - kPaneLinesEach)}});
  };
  list(c.changed.size(), [&](size_t i) { return PaneText(records::Describe(c.changed[i])); });
  list(c.unplaced.size(), [&](size_t i) { return PaneText(records::Describe(c.unplaced[i])); });
  // missing holds indices into the listed rows, not into the file, so those rows are described
  // from rows.
  list(c.missing.size(), [&](size_t i) { return PaneText(records::DescribeMissing(rows[c.missing[i]])); });
  return c;
}

void Recorder::SetMarks(std::map<std::pair<Grid, int>, std::string> marks) {
  {
    std::lock_guard lock(mu_);
    marks_ = std::move(marks);
  }
  // The lock is released before repainting, as drawing calls MarkStyle, which takes mu_ itself.
  for (Grid g : kGrids) form_.GridOf(g).Repaint();
}

void Recorder::ClearMarks() {
  {
    std::lock_guard lock(mu_);
    // Emptying compared_ also stops OnRow from adding marks back.
    compared_.clear();
  }
  SetMarks({});
}

std::map<std::pair<Grid, int>, std::string> Recorder::Marks() const {
  std::lock_guard lock(mu_);
  return marks_;
}

ui::CellStyle Recorder::MarkStyle(Grid g, int col, int row) const {
  std::string fileValue;
  {
    std::lock_guard lock(mu_);
    auto it = marks_.find({g, row});
    // An unmarked cell gets a default style.
    if (it == marks_.end()) return {};
    fileValue = it->second;
  }
  ui::CellStyle s;
  s.background = kMarkColour;
  // The memo column shows what the file holds while the mark lasts (the cell's own text stays).
  if (col == ColumnsOf(g).memo) s.text = "file: " + fileValue;
  return s;
}

// A row's value changed on screen: its mark follows whether it still differs from the file.
void Recorder::OnRow(Grid grid, int row, uint16_t id, const std::string& shown) {
  {
    std::lock_guard lock(mu_);
    auto it = compared_.find(id);
    // Only IDs from the last comparison are followed.
    if (it == compared_.end()) return;
    const auto key = std::make_pair(grid, row);
    const bool marked = marks_.count(key) > 0;
    const bool differs = shown != it->second;
    // Nothing changes when the mark already matches, e.g. marked and still differing, or unmarked
    // and equal.
    if (marked == differs) return;
    if (differs) {
      marks_[key] = it->second;
    } else {
      marks_.erase(key);
    }
  }
  // Only this grid repaints, after the lock is released.
  form_.GridOf(grid).Repaint();
}

// ---------------------------------------------------------------------------------------------
// Apply

void Recorder::ApplyFileClick() {
  // Console's Busy check ends the click before the dialog when it returns true.
  if (console_.Busy(form_.ApplyFile.Caption())) return;
  auto path = form_.prompts->OpenFile(form_.ApplyFile.Caption(), kValueFileFilter, FolderForFiles());
  if (!path || path->empty()) return;
  ApplyFrom(*path);
}

records::EditVerdict Recorder::EnterSetting(Grid g, int gridRow, size_t listIndex, const std::string& value) {
  using V = records::EditVerdict;
  auto& grid = form_.GridOf(g);
  const auto cols = ColumnsOf(g);
  // A grid without a new-setting cell, or an entry the repeater flags NoEdit, is refused before
  // any cell is touched.
  if (!Settable(g)) return {V::Kind::NotEditable, {}, Text(Msg::NotSettableReading)};
  if (repeater_.NoEdit(listIndex)) return {V::Kind::NotEditable, {}, Text(Msg::NotSettable)};
  const auto desc = repeater_.Describe(listIndex);
  const int col = cols.newSetting;
  // The new-setting cell and the tick are both saved so that refuse can put them back exactly.
  const std::string before = grid.Cell(col, gridRow), tickBefore = grid.Cell(cols.select, gridRow);
  auto accept = [&](std::string cell) {
    grid.SetCell(col, gridRow, cell);
    return V{V::Kind::Accepted, std::move(cell), {}};
  };
  auto refuse = [&](std::string why) {
    grid.SetCell(col, gridRow, before);
    grid.SetCell(cols.select, gridRow, tickBefore);
    return V{V::Kind::Refused, {}, std::move(why)};
  };
  // The alarm page and Bit settings whose unit begins with "OnOff" take only kOn or kOff, compared
  // after trimming.
  const bool onOff =
      g == Grid::AlarmInfo || (g == Grid::SetInfo && desc.type == TypeCode::Bit && desc.unit.rfind("OnOff", 0) == 0);
  if (onOff) {
    const std::string v = Trimmed(value);
    if (v == kOn) return accept(std::string(kOn));
    if (v == Trimmed(kOff)) return accept(std::string(kOff));
    return refuse(Text(Msg::MustBeOnOff));
  }
  if (desc.id == param::CommMode || desc.id == param::SlotRatio) {
    // Chosen from a list in the window: the value must be one of its items.
    for (unsigned v = 0; v <= 7; ++v) {
      const char* item = desc.id == param::CommMode ? protocol::CommModeName(v) : protocol::SlotRatioName(v);
      if (item && value == item) return accept(value);
    }
    return refuse(Text(Msg::MustBeListItem));
  }
  // The date-time row ignores the given value and always takes kCurrentTime.
  if (desc.id == param::DateTime) return accept(std::string(kCurrentTime));
  // Other values go through the grid's own editor: select the cell, type the text, end editing;
  // the text the cell keeps afterwards shows whether the grid's rules took it.
  console_.SelectCell(g, col, gridRow);
  if (!grid.Editing()) return {V::Kind::NotEditable, {}, Text(Msg::NotSettable)};
  grid.SetCell(col, gridRow, value);
  console_.SetEditText(g, col, gridRow, value);
  grid.SetEditing(false);
  const std::string kept = grid.Cell(col, gridRow);
  // A changed text means the grid rejected or altered the value; FieldRule words the rule from the
  // row's ID cell, its type code (-1 with no row definition) and its unit cell.
  if (kept != value) {
    const auto def = console_.hooks.rowDef ? console_.hooks.rowDef(g, gridRow) : std::nullopt;
    const auto unitCell = cols.unit >= 0 ? grid.Cell(cols.unit, gridRow) : std::string();
    return refuse(FieldRule(g, grid.Cell(cols.id, gridRow), def ? def->typeCode : -1, unitCell));
  }
  // Alarm-page cells are not encoded; any other value must encode for this parameter at the
  // current time.
  if (g != Grid::AlarmInfo && !protocol::EncodeSetting(desc, kept, platform::Now()))
    return refuse(Text(Msg::CannotEncode));
  return accept(kept);
}

std::optional<Recorder::Applied> Recorder::ApplyFrom(const std::string& path, std::optional<bool> includeIdentity) {
  const auto file = ReadFile(path, Text(Msg::ApplyWhat));
  if (!file) return std::nullopt;
  const auto listed = Rows();
  const auto rows = PlainRows(listed);

  bool identity = includeIdentity.value_or(false);
  // An explicit includeIdentity skips the question; without it identity rows go in only if the
  // operator answers Yes.
  if (!includeIdentity) {
    // Copying a unit's address to another unit makes it answer as the first one: only on request.
    std::string differing;
    for (const auto& ch : records::Compare(*file, rows).changed)
      if (records::IsIdentity(ch.current.id) && Settable(ch.current.grid))
        differing += "\n" + Text(records::Describe(ch));
    // The question is asked only when some identity row on a settable grid differs from the file.
    if (!differing.empty())
      identity = form_.prompts->Ask(Text(Msg::ApplyOtherIdentity, {differing}), form_.ApplyFile.Caption(),
                                    ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes;
  }

  // Only the file's rows go out with the next SET: other ticks on the settable pages are cleared.
  for (Grid g : kGrids) {
    // Ticks are cleared from row 1 down on each settable grid, so only rows planned below end up
    // ticked.
    if (!Settable(g)) continue;
    auto& grid = form_.GridOf(g);
    const int sel = ColumnsOf(g).select;
    for (int r = 1; r < grid.RowCount(); ++r)
      if (!grid.Cell(sel, r).empty()) grid.SetCell(sel, r, "");
  }

  // The file holds each value as its grid showed it; the cell takes it in its typed form.
  auto check = [&](const records::Row& current, std::string_view value) {
    for (const auto& l : listed)
      if (l.row.id == current.id)
        return EnterSetting(l.row.grid, l.gridRow, l.listIndex,
                            protocol::EntryText(repeater_.Describe(l.listIndex), value));
    return records::EditVerdict{records::EditVerdict::Kind::NotEditable, {}, {}};
  };
  Applied out;
  // ApplyOptions carries the identity choice into the plan.
  out.plan = records::PlanApply(*file, rows, check, records::ApplyOptions{identity});
  // Each planned set writes its cell, clears the memo and ticks the row; pages lists each grid
  // once, in the order of its first set.
  for (const auto& s : out.plan.sets) {
    const ListedRow& l = listed[s.index];
    auto& grid = form_.GridOf(l.row.grid);
    const auto cols = ColumnsOf(l.row.grid);
    grid.SetCell(cols.newSetting, l.gridRow, s.cell);
    grid.SetCell(cols.memo, l.gridRow, "");
    grid.SetCell(cols.select, l.gridRow, std::string(kTick));
    if (std::find(out.pages.begin(), out.pages.end(), l.row.grid) == out.pages.end()) out.pages.push_back(l.row.grid);
  }

  if (out.plan.sets.empty()) {
    Outcome(console_, link_, {Msg::ApplyNothing, {FileName(path)}});
  } else {
    std::string pages;
    // The pages' grid names are joined with ", ", in the order the sets first reached them.
    for (size_t i = 0; i < out.pages.size(); ++i) pages += (i ? ", " : "") + form_.GridOf(out.pages[i]).Name();
    Outcome(console_, link_, {Msg::ApplyPut, {FileName(path), std::to_string(out.plan.sets.size()), pages}});
  }
  // Refused and identity rows are listed in full, without the 40-line cap CompareWith uses.
  for (const auto& s : out.plan.refused) TellPane({Msg::PaneItem, {PaneText(records::Describe(s))}});
  for (const auto& s : out.plan.identity) TellPane({Msg::PaneItem, {PaneText(records::Describe(s))}});
  return out;
}

// ---------------------------------------------------------------------------------------------
// Session log

std::string Recorder::LogFolderBeside(const std::string& settingsFile) {
  // Without a settings file there is no folder; otherwise it is "log" beside it, e.g.
  // "dir/settings.ini" gives "dir/log".
  if (settingsFile.empty()) return {};
  return (std::filesystem::path(settingsFile).parent_path() / "log").string();
}

void Recorder::StartLog(records::SessionLogOptions options) {
  // Only callbacks the caller left empty get these defaults.
  if (!options.onStopped)
    options.onStopped = [this](const Message& why) { link_.Pane({Msg::SessionLogStopped, {PaneText(why)}}); };
  // The log holds the pane's lines, so its own line is in the pane's language.
  if (!options.word) options.word = [](const Message& m) { return PaneText(m); };
  auto log = std::make_unique<records::SessionLog>(std::move(options));
  // The previous log is moved into old under the lock and destroyed when old leaves scope, after
  // the lock is released, as in StopLog.
  std::unique_ptr<records::SessionLog> old;
  {
    std::lock_guard lock(logMu_);
    old = std::move(log_);
    log_ = std::move(log);
  }
}

void Recorder::StopLog() {
  // old keeps the log alive past the lock's scope.
  std::unique_ptr<records::SessionLog> old;
  {
    std::lock_guard lock(logMu_);
    old = std::move(log_);
  }
  // Destroyed outside the lock: its writer may still be telling the pane that it stopped.
}

}  // namespace omt::console
