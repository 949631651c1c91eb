// Value files and the session log in the assembled core, against the simulated board: what the
// grids show goes to a file, a changed repeater is compared and put back through the grids' rules.
#include <gtest/gtest.h>

#include "console/requests.h"
#include "tests/support/core_rig.h"
#include "tests/support/wait.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "console/core.h"
#include "console/record_texts.h"
#include "console/texts.h"
#include "platform/text.h"
#include "protocol/values.h"
#include "records/grids.h"
#include "records/time_text.h"
#include "simulator/menu_table.h"
#include "vocabulary/params.h"

using namespace omt;
using omt::testing::MemoHas;
using omt::testing::WaitFor;
namespace fs = std::filesystem;

namespace {

// Runs the assembled core against a simulated board whose parameters come from the shipped store
// and one model table.
class RecorderTest : public omt::testing::CoreRig {
 protected:
  // Every test gets the menu file and the model-file folder in its own directory.
  RecorderTest() : CoreRig("omt_recorder") { CopyFromBin({"EG_menu.txt", "机型文件"}); }
  // The core started with a settings file holding `ini`; with the board on its port.
  void Make(const std::string& ini = "", bool withBoard = true) {
    // The settings file is written before Start so the core reads it at start-up.
    if (!ini.empty()) std::ofstream(dir / "omt.INI") << ini;
    ASSERT_TRUE(core->Start());
    link.SetSendWaitMs(60);
    if (!withBoard) return;
    const defs::ParaDefStore store = LoadStore(dir);
    // The board answers for the ids that the model table lists, so the console's list and the
    // board agree.
    StartBoard(store, sim::ModelTableIds((dir / "机型文件/光纤选频远机.txt").string(), store));
    // The station and equipment are set after the board starts, so the requests below address
    // station 0000ABCD, equipment 5.
    form.nStation.SetText("0000ABCD");
    form.Eqip_ID.SetText("5");
  }
  // The row as the recorder lists it, with its grid, its grid row and its index in the parameter
  // list.
  console::ListedRow RowOf(uint16_t id) {
    for (auto& l : core->recorder.Rows())
      if (l.row.id == id) return l;
    // A missing id records a failure and returns an empty row, so the test continues instead of
    // stopping.
    ADD_FAILURE() << records::IdText(id) << " not listed";
    return {};
  }
  // Sets a value on the board through the terminal, as the operator would.
  void SetOnBoard(uint16_t id, const std::string& value) {
    // Goes through the same steps as the operator: EnterSetting must accept the typed value, the
    // row's select cell gets "√" so the set worker sends it, and then the test waits until the row
    // reads back the new value.
    const auto l = RowOf(id);
    ASSERT_EQ(core->recorder.EnterSetting(l.row.grid, l.gridRow, l.listIndex, value).kind,
              records::EditVerdict::Kind::Accepted);
    form.GridOf(l.row.grid).SetCell(ColumnsOf(l.row.grid).select, l.gridRow, "√");
    core->repeater.SetWorker(omt::console::SetFromForm(core->form, core->link, core->repeater, l.row.grid));
    ASSERT_TRUE(WaitFor([&] { return RowOf(id).row.value == value; }, 5000));
  }
  // A row counts as ticked when its select cell holds any text.
  std::set<uint16_t> TickedIds() {
    std::set<uint16_t> ids;
    for (auto& l : core->recorder.Rows())
      if (!form.GridOf(l.row.grid).Cell(ColumnsOf(l.row.grid).select, l.gridRow).empty()) ids.insert(l.row.id);
    return ids;
  }
  std::string LogText() {
    std::string all;
    // Concatenates every file in the log folder; the order is the directory's, so callers search
    // for text rather than rely on positions.
    for (const auto& e : fs::directory_iterator(dir / "log")) {
      std::ifstream in(e.path());
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
};

std::string FileWith(const std::vector<std::string>& rows) {
  std::string s =
      "OMT snapshot\t1\nstation\t0000ABCD\nequipment\t5\nfamily\tGSM\nsource\tparameter list\n"
      "saved\t2026-05-01 14:03:22\nID\tGrid\tName\tValue\tUnit\n";
  for (const auto& r : rows) s += r + "\n";
  return s + "end\t" + std::to_string(rows.size()) + "\n";
}

}  // namespace

TEST_F(RecorderTest, saveChangeCompareApplyAndTheSecondComparisonIsClean) {
  Make();
  auto& rec = core->recorder;
  // ReadAll returns an empty string when the whole list was read.
  ASSERT_EQ(rec.ReadAll(), "");
  const std::string path = (dir / "site.tsv").string();
  ASSERT_EQ(rec.WriteValues(path), "");
  const auto saved = records::ReadSnapshotFile(path);
  ASSERT_TRUE(saved.snapshot) << console::SnapshotErrorText(saved.error);
  EXPECT_EQ(saved.snapshot->header.station, "0000ABCD");
  EXPECT_EQ(saved.snapshot->rows.size(), rec.Rows().size());

  SetOnBoard(0x0142, "600");
  SetOnBoard(0x0410, "75");
  ASSERT_EQ(rec.ReadAll(), "");
  // After two values change on the board, the comparison names exactly those two ids.
  const auto c = rec.CompareWith(path);
  ASSERT_TRUE(c);
  std::set<uint16_t> changed;
  for (const auto& ch : c->changed) changed.insert(ch.current.id);
  EXPECT_EQ(changed, (std::set<uint16_t>{0x0142, 0x0410}));
  // Marks are keyed by grid and grid row and hold the file's value.
  const auto marks = rec.Marks();
  ASSERT_EQ(marks.size(), 2u);
  const auto beat = RowOf(0x0142);
  EXPECT_EQ(marks.at({Grid::WgInfo, beat.gridRow}), "60");
  EXPECT_TRUE(MemoHas(form.Memo1, "0x0142 心跳包间隔: \"600\" now, \"60\" in the file"));
  // A changed row's memo cell gets a background and shows the file's value; an unchanged row's
  // cell gets no background.
  const auto style = rec.MarkStyle(Grid::WgInfo, ColumnsOf(Grid::WgInfo).memo, beat.gridRow);
  EXPECT_TRUE(style.background.has_value());
  EXPECT_EQ(style.text.value_or(""), "file: 60");
  EXPECT_FALSE(rec.MarkStyle(Grid::WgInfo, 1, RowOf(0x0131).gridRow).background.has_value());

  // A row the operator ticked before does not ride along with the file's values.
  const auto port = RowOf(0x0131);
  form.WG_Info.SetCell(ColumnsOf(Grid::WgInfo).select, port.gridRow, "√");
  // Applying replaces the earlier ticks: port row 0x0131, ticked by hand, ends unticked, and only
  // the two differing rows are ticked and filled in.
  const auto applied = rec.ApplyFrom(path);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->plan.sets.size(), 2u);
  EXPECT_EQ(TickedIds(), (std::set<uint16_t>{0x0142, 0x0410}));
  EXPECT_EQ(form.WG_Info.Cell(ColumnsOf(Grid::WgInfo).newSetting, beat.gridRow), "60");
  EXPECT_TRUE(prompts.Questions().empty());  // no identity row differs: nothing to ask

  // Sends the set for each page that the apply touched.
  for (Grid g : applied->pages)
    core->repeater.SetWorker(omt::console::SetFromForm(core->form, core->link, core->repeater, g));
  // The set replies take the marks away as the values come back equal to the file's.
  EXPECT_TRUE(WaitFor([&] { return rec.Marks().empty(); }, 5000));
  // A second read and comparison against the same file now find no difference.
  ASSERT_EQ(rec.ReadAll(), "");
  const auto again = rec.CompareWith(path);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Same());
  EXPECT_TRUE(MemoHas(form.Memo1, "every value is the same"));
}

// "Save all values" after a fetch that lost its second page, and again while pages are lost:
// the good file stays. Once every page arrives, the file holds every value.
// The plots are named after the parameter as listed, whatever its grid row holds meanwhile.
TEST_F(RecorderTest, aReadingIsPlottedUnderItsListedNameAndUnit) {
  Make();
  // Picks the last real-time row that has a unit.
  ASSERT_EQ(core->recorder.ReadAll(), "");
  const auto state = core->repeater.Snapshot();
  const protocol::ParamState* reading = nullptr;
  for (const auto& p : state.params)
    if (p.grid == Grid::RtInfo && !p.unit.empty()) reading = &p;
  ASSERT_NE(reading, nullptr);
  const auto cols = ColumnsOf(Grid::RtInfo);
  // The grid's name and unit cells are overwritten, so a sample named from the grid would read
  // "scribbled".
  form.RT_Info.SetCell(cols.name, reading->row, "scribbled");
  form.RT_Info.SetCell(cols.unit, reading->row, "scribbled");
  protocol::QueryRequest q;
  q.target = console::TargetFromForm(form, core->link);
  q.page = Grid::RtInfo;
  q.ids = {reading->id};
  // A query for that one id is enough to add a sample.
  core->repeater.QueryWorker(q);
  auto& samples = core->recorder.Samples();
  ASSERT_TRUE(WaitFor([&] { return samples.Count(reading->id) > 0; }, 5000));
  EXPECT_EQ(samples.NameOf(reading->id), reading->name);
  EXPECT_EQ(samples.UnitOf(reading->id), reading->unit);
}

TEST_F(RecorderTest, saveAllValuesNeverWritesFromAListThatLostAPage) {
  Make();
  const std::string path = (dir / "site.tsv").string();
  std::ofstream(path) << "the good file";
  // With the board's line dropping frames, the list ends Incomplete; the pane line reports that 1
  // of 4 pages arrived.
  board->Line().dropEvery = 2;
  EXPECT_EQ(
      core->repeater
          .ListWorker(omt::console::ListFromForm(core->form, core->link, core->repeater, protocol::ListKind::ListOnly))
          .kind,
      protocol::ListResult::Kind::Incomplete);
  // SaveValues runs on the repeater's worker, so the result is checked after WaitWorker.
  ASSERT_TRUE(core->recorder.SaveValues(path));
  core->repeater.WaitWorker();
  EXPECT_TRUE(MemoHas(form.Memo1,
                      "Save all values: the parameter list did not complete (1 of 4 pages arrived); "
                      "nothing written"));
  std::ifstream kept(path);
  // The file written before is left byte for byte.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the good file");

  // With nothing dropped, the save holds one row per listed parameter and has values.
  board->Line().dropEvery = 0;
  ASSERT_TRUE(core->recorder.SaveValues(path));
  core->repeater.WaitWorker();
  const auto saved = records::ReadSnapshotFile(path);
  ASSERT_TRUE(saved.snapshot) << console::SnapshotErrorText(saved.error);
  EXPECT_EQ(saved.snapshot->rows.size(), core->repeater.ListCount());
  EXPECT_GT(saved.snapshot->rows.size(), 100u);
  size_t values = 0;
  for (const auto& r : saved.snapshot->rows) values += !r.value.empty();
  EXPECT_GT(values, 100u);
  EXPECT_EQ(RowOf(0x0101).row.value, "0000ABCD");
}

// Values of each kind a parameter type holds, as the board stores them: each row gets one per
// round (the last again when it has fewer), within what its new-setting cell may be typed.
std::vector<std::vector<uint8_t>> Samples(const protocol::ValueDesc& d) {
  using V = std::vector<std::vector<uint8_t>>;
  // A type with fewer samples repeats its last one. For example, Bit has two samples, so rounds 2
  // and 3 both use index min(round, 1), which is {0}. The default case gives none, and the test
  // then fails for that row.
  switch (d.type) {
    case TypeCode::Bit: return {{1}, {0}};
    case TypeCode::Uint1:
    case TypeCode::Choice:
      if (d.id == param::CommMode) return {{1}, {3}};
      if (d.id == param::SlotRatio) return {{0}, {5}, {7}};
      return {{15}, {0}, {50}, {9}};
    case TypeCode::Uint2: return {{0xd2, 0x04}, {0, 0}, {0xff, 0xff}};
    case TypeCode::Sint1: return {{0x9d}, {0xfb}, {0}, {60}};                         // -99, -5, 0, 60
    case TypeCode::Sint2: return {{0x86, 0xfc}, {0xf1, 0xff}, {0, 0}, {0x58, 0x02}};  // -890, -15, 0, 600
    case TypeCode::Uint4:
      if (d.id == param::IpAddress) return {{10, 20, 0, 8}, {192, 168, 1, 10}, {255, 0, 255, 0}};
      if (d.id == param::TimeWindow) return {{0x88, 0x30, 0x17, 0x00}, {0x08, 0x30, 0x17, 0x00}};
      return {{0xcd, 0xab, 0x00, 0x00}, {0x0a, 0x00, 0xc0, 0xff}};
    case TypeCode::String: {
      const std::string gbk = platform::Utf8ToGbk("站点A-1");
      return V{{'A', 'B', 'C'}, std::vector<uint8_t>(gbk.begin(), gbk.end())};
    }
    case TypeCode::Number: return {{'1', '2', '3', '4', '5'}, {'0'}};
    default: return {};
  }
}

// Every settable row of both shipped families, a round for each kind of value its type holds:
// the text a saved file holds for the value applies back to the same value.
TEST_F(RecorderTest, everySettableRowOfTheShippedFamiliesAppliesItsSavedTextBackToTheSameValue) {
  // The CDMA menu is copied so that family 1 has its table. No board is needed, because the values
  // are only encoded, never sent.
  fs::copy_file(fs::path(OMT_BIN_DIR) / "EC_menu.txt", dir / "EC_menu.txt");
  Make("", false);
  auto& repeater = core->repeater;
  // Family index 0 is GSM and index 1 is CDMA, as the trace names them.
  for (int family : {0, 1}) {
    SCOPED_TRACE(family ? "CDMA" : "GSM");
    form.rdg_GSMorCDMA.SetItemIndex(family);
    const auto& store = repeater.Store();
    std::string table = "[CMD INDEX]\n";
    // A model table is built that lists every settable id in the store except clock rows. Loading
    // it makes Rows hold each of them.
    for (int k = 0; k < store.Count(); ++k) {
      const uint16_t id = store.Get(k)->id;
      if (records::IsSettable(GridOfId(id)) && !records::IsClock(id)) table += records::IdText(id) + "\n";
    }
    const std::string tablePath = (dir / "all.txt").string();
    std::ofstream(tablePath) << table << "END\n";
    ASSERT_TRUE(repeater.LoadModelTable(tablePath, omt::console::TargetFromForm(form, core->link), nullptr, nullptr));

    for (size_t round = 0; round < 4; ++round) {
      std::vector<std::string> lines;
      std::map<uint16_t, std::string> saved;
      for (const auto& l : core->recorder.Rows()) {
        const auto d = repeater.Describe(l.listIndex);
        const auto samples = Samples(d);
        // Rows on grids that cannot be set, and rows the repeater marks as not editable, are left
        // out of the file.
        if (!records::IsSettable(l.row.grid) || repeater.NoEdit(l.listIndex)) continue;
        ASSERT_FALSE(samples.empty()) << records::IdText(d.id) << " has a type without samples";
        const auto& bytes = samples[std::min(round, samples.size() - 1)];
        const std::string shown = protocol::ShowValue(d, bytes.data(), bytes.size(), false).text;
        lines.push_back(records::IdText(d.id) + "\t" + std::string(GridName(l.row.grid)) + "\t" + l.row.name + "\t" +
                        shown + "\t" + l.row.unit);
        saved[d.id] = shown;
      }
      const std::string path = (dir / "values.tsv").string();
      std::ofstream(path) << FileWith(lines);
      // Passing true answers the identity question without asking, so identity rows are applied
      // with the rest.
      const auto a = core->recorder.ApplyFrom(path, true);
      ASSERT_TRUE(a);
      for (const auto& r : a->plan.refused) ADD_FAILURE() << console::Text(records::Describe(r));
      // Any saved id that no set covers is reported with its value.
      std::map<uint16_t, std::string> notSet = saved;
      for (const auto& set : a->plan.sets) notSet.erase(set.current.id);
      for (const auto& [id, value] : notSet) ADD_FAILURE() << records::IdText(id) << " \"" << value << "\" not set";
      for (const auto& set : a->plan.sets) {
        const auto d = repeater.Describe(repeater.ListIndexOf(set.current.id));
        // The alarm page sends 1 for "On" and 0 for anything else.
        const auto sent = set.current.grid == Grid::AlarmInfo
                              ? std::optional(std::vector<uint8_t>{uint8_t(set.cell == "On")})
                              : protocol::EncodeSetting(d, set.cell, platform::Now());
        ASSERT_TRUE(sent) << records::IdText(d.id) << " \"" << set.cell << "\"";
        EXPECT_EQ(protocol::ShowValue(d, sent->data(), sent->size(), false).text, saved[d.id])
            << records::IdText(d.id) << " typed as \"" << set.cell << "\"";
      }
    }
  }
}

TEST_F(RecorderTest, applyRefusesWhatTheRulesOrTheListCannotTakeAndAsksBeforeTheIdentityRows) {
  Make();
  auto& rec = core->recorder;
  ASSERT_EQ(rec.ReadAll(), "");
  const auto beat = RowOf(0x0142);
  const std::string beatBefore = form.WG_Info.Cell(ColumnsOf(Grid::WgInfo).newSetting, beat.gridRow);
  const std::string path = (dir / "other.tsv").string();
  // The file holds one row for each case: a different station id, which needs a question; a port
  // value, which is accepted; "abc", which the edit rules refuse; and an id whose name differs on
  // this list.
  std::ofstream(path) << FileWith({"0x0101\tWG_Info\t站点编号\t0000BEEF\t", "0x0131\tWG_Info\t监控中心端口号\t6000\t",
                                   "0x0142\tWG_Info\t心跳包间隔\tabc\t", "0x0410\tSET_Info\t工作频点号1\t70\t"});

  // Declining the one question leaves the identity row unticked, so only the port row is ticked.
  prompts.QueueAnswer(ui::Answer::No);
  auto a = rec.ApplyFrom(path);
  ASSERT_TRUE(a);
  ASSERT_EQ(prompts.Questions().size(), 1u);
  EXPECT_NE(prompts.Questions()[0].text.find("0000BEEF"), std::string::npos);
  EXPECT_EQ(TickedIds(), (std::set<uint16_t>{0x0131}));
  // The refused heartbeat row keeps its earlier new-setting cell.
  EXPECT_EQ(form.WG_Info.Cell(ColumnsOf(Grid::WgInfo).newSetting, beat.gridRow), beatBefore);
  EXPECT_TRUE(MemoHas(form.Memo1, "0x0142 心跳包间隔: \"abc\" refused by the edit rules"));
  EXPECT_TRUE(MemoHas(form.Memo1, "0x0410 工作频点号1: 0x0410 is 工作信道号1 on this list"));
  EXPECT_TRUE(MemoHas(form.Memo1, "0x0101 站点编号: identity row left as it is"));

  prompts.QueueAnswer(ui::Answer::Yes);
  a = rec.ApplyFrom(path);
  ASSERT_TRUE(a);
  EXPECT_EQ(TickedIds(), (std::set<uint16_t>{0x0101, 0x0131}));
  EXPECT_EQ(form.WG_Info.Cell(ColumnsOf(Grid::WgInfo).newSetting, RowOf(0x0101).gridRow), "0000BEEF");

  // Asked on the command line's terms: no question, the flag decides.
  a = rec.ApplyFrom(path, false);
  EXPECT_EQ(prompts.Questions().size(), 2u);
  EXPECT_EQ(TickedIds(), (std::set<uint16_t>{0x0131}));
}

TEST_F(RecorderTest, aMalformedFileIsRefusedWithItsLineAndChangesNothing) {
  Make();
  auto& rec = core->recorder;
  ASSERT_EQ(rec.ReadAll(), "");
  const std::string good = (dir / "good.tsv").string();
  std::ofstream(good) << FileWith({"0x0142\tWG_Info\t心跳包间隔\t61\t"});
  // Comparing against the good file marks the one row whose value differs from the board's.
  ASSERT_TRUE(rec.CompareWith(good));
  ASSERT_EQ(rec.Marks().size(), 1u);

  const std::string bad = (dir / "bad.tsv").string();
  std::ofstream(bad) << FileWith({"0x0142\tWG_Info\t心跳包间隔\t61\t", "0x0131\tWG_Infx\t监控中心端口号\t1\t"});
  EXPECT_FALSE(rec.CompareWith(bad));
  EXPECT_FALSE(rec.ApplyFrom(bad));
  EXPECT_TRUE(MemoHas(form.Memo1, "bad.tsv refused, line 9: unknown grid"));
  EXPECT_EQ(rec.Marks().size(), 1u);
  EXPECT_TRUE(TickedIds().empty());
}

TEST_F(RecorderTest, paneLinesGoToTheDailyLogBesideTheSettingsFile) {
  Make("", false);
  // Bytes that crossed the line, and a line the catalog words.
  core->link.Pane("first line", TrafficKind::Plain);
  core->link.Pane({Msg::SessionLogStopped, {"第二行"}});
  // Flushing makes the buffered lines visible to the file read below.
  core->recorder.Log()->Flush();
  const std::string text = LogText();
  const auto first = text.find("  first line\n"), second = text.find("  Session log stopped: 第二行\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // The daily file is named after today's local date.
  EXPECT_TRUE(fs::exists(dir / "log" / ("omt-" + records::LocalDate(records::WallClock::now()) + ".log")));
  // The settings keep the log's keys.
  core->Shutdown();
  core.reset();
  std::ifstream ini(dir / "omt.INI");
  const std::string saved(std::istreambuf_iterator<char>(ini), {});
  EXPECT_NE(saved.find("[Log]"), std::string::npos);
  EXPECT_NE(saved.find("CapMB=50"), std::string::npos);
}

// With the log switched off, no log object exists and no log folder is created.
TEST_F(RecorderTest, switchedOffInTheSettingsNothingIsWritten) {
  Make("[Log]\nEnabled=0\n", false);
  core->link.Pane("not kept", TrafficKind::Plain);
  EXPECT_EQ(core->recorder.Log(), nullptr);
  EXPECT_FALSE(fs::exists(dir / "log"));
}

TEST_F(RecorderTest, aLogFolderThatCannotBeMadeGivesOnePaneLineAndTheConsoleGoesOn) {
  // A plain file where the log folder would go makes creating the folder fail.
  std::ofstream(dir / "log") << "a file where the folder would be";
  Make("", false);
  core->link.Pane("one", TrafficKind::Plain);
  core->link.Pane("two", TrafficKind::Plain);
  core->recorder.Log()->Flush();
  size_t notices = 0;
  // Two pane lines after the failure give exactly one notice, and the pane still takes new lines
  // afterwards.
  for (const auto& l : form.Memo1.Lines()) notices += l.rfind("Session log stopped", 0) == 0;
  EXPECT_EQ(notices, 1u);
  form.Memo1.Append("three");
  EXPECT_TRUE(MemoHas(form.Memo1, "three"));
}
