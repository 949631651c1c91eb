// The grids rebuilt from the active list: which grid each ID goes to, in what order, with which
// texts; model files that load or are rejected; the test-mode additions.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/grid_view.h"
#include "console/link_view.h"
#include "console/model/main_form.h"
#include "console/requests.h"
#include "models_test_util.h"
#include "protocol/link.h"
#include "protocol/repeater.h"
#include "tests/support/core_rig.h"

using namespace omt;
using namespace omt::defs::models_test;
using Texts = std::vector<std::string>;

namespace {

class Pages : public omt::testing::CoreRig {
 protected:
  Pages() : CoreRig("omt_pages") {}
  void SetUp() override { repeater.SetDefinitions(MenuStore()); }

  // A page is in use when the console has enabled its read button.
  bool PageEnabled(Grid p) {
    switch (p) {
      case Grid::EqipInfo: return form.RdEqipInfo.Enabled();
      case Grid::WgInfo: return form.RdWGInfo.Enabled();
      case Grid::AlarmInfo: return form.RdAlmInfo.Enabled();
      case Grid::RtAlarm: return form.RdRAlmInfo.Enabled();
      case Grid::SetInfo: return form.RdSETInfo.Enabled();
      case Grid::RtInfo: return form.RdRTInfo.Enabled();
    }
    return false;
  }

  // Loads a table written to a file of the scratch folder.
  bool LoadTable(std::string_view text, int* line = nullptr) {
    const fs::path file = dir / "model.txt";
    WriteFile(file, text);
    std::string error;
    int at = -1;
    bool ok = repeater.LoadModelTable(file.string(), omt::console::TargetFromForm(form, link), &error, &at);
    if (line) *line = at;
    return ok;
  }
  Texts Column(Grid p, int col) {
    Texts out;
    auto& g = form.GridOf(p);
    for (int r = 1; r < g.RowCount(); ++r) out.push_back(g.Cell(col, r));
    return out;
  }
  std::set<uint16_t> Listed() {
    std::set<uint16_t> ids;
    for (size_t i = 0; i < repeater.ListCount(); ++i) ids.insert(repeater.Entry(i)->id);
    return ids;
  }
  // Every list entry is the row the row-to-entry rule gives it.
  void ExpectRowsMatchEntries() {
    size_t rows = 0;
    for (int i = 0; i < kGridCount; ++i) rows += static_cast<size_t>(form.GridOf(static_cast<Grid>(i)).RowCount() - 1);
    ASSERT_EQ(rows, repeater.ListCount());
    for (size_t i = 0; i < repeater.ListCount(); ++i) {
      auto at = repeater.RowOf(i);
      ASSERT_TRUE(at) << i;
      EXPECT_EQ(form.GridOf(at->first).Cell(0, at->second), IdText(repeater.Entry(i)->id)) << i;
    }
  }
};

}  // namespace

TEST_F(Pages, eachIdGoesToItsGridInOrderWithNameAndUnit) {
  ASSERT_TRUE(
      LoadTable("[CMD INDEX]\n0x0600\n0x0501\n0x0500\n0x05FF\n0x0002\n0x0205\n0x0101\n0x0FFE\n0x0401\n0x0450\n"
                "0x0460\n0x0505\n0x0002\nEND\n"));
  EXPECT_EQ(Column(Grid::EqipInfo, 0), (Texts{"0x0002", "0x0002"}));
  EXPECT_EQ(Column(Grid::WgInfo, 0), Texts{"0x0101"});
  EXPECT_EQ(Column(Grid::AlarmInfo, 0), Texts{"0x0205"});
  EXPECT_EQ(Column(Grid::RtAlarm, 0), Texts{"0x0305"});
  EXPECT_EQ(Column(Grid::SetInfo, 0), (Texts{"0x0401", "0x0450", "0x0460", "0x0500", "0x0600", "0x0ffe"}));
  EXPECT_EQ(Column(Grid::RtInfo, 0), (Texts{"0x0501", "0x0505", "0x05ff"}));
  ExpectRowsMatchEntries();

  EXPECT_EQ(Column(Grid::EqipInfo, 1), (Texts{"厂商代码", "厂商代码"}));
  EXPECT_EQ(Column(Grid::RtAlarm, 1), Texts{"位置告警"});  // the twin shows the enable's name
  // Units: none for a bit or a VSWR value, the unit text otherwise.
  EXPECT_EQ(Column(Grid::SetInfo, 4), (Texts{"", "", "dBm", "dB", "", ""}));
  EXPECT_EQ(Column(Grid::RtInfo, 3), (Texts{"℃", "", "dB"}));

  for (int i = 0; i < kGridCount; ++i) {
    auto p = static_cast<Grid>(i);
    auto& g = form.GridOf(p);
    EXPECT_TRUE(g.Enabled()) << g.Name();
    EXPECT_EQ(g.FixedRows(), 1) << g.Name();
    EXPECT_TRUE(PageEnabled(p)) << g.Name();
  }
  EXPECT_TRUE(form.bt_GetAllD.Enabled());
  EXPECT_TRUE(form.Alarm_ACK.Enabled());
}

TEST_F(Pages, aRebuildLeavesNoOldTextsAndEnablesOnlyGridsWithRows) {
  ASSERT_TRUE(LoadTable("[CMD INDEX]\n0x0002\n0x0460\n0x0501\nEND\n"));
  form.SET_Info.SetCell(2, 1, "-3");
  form.SET_Info.SetCell(6, 1, "√");
  form.Eqip_Info.SetCell(2, 1, "7");

  ASSERT_TRUE(LoadTable("[CMD INDEX]\n0x0600\n0x0003\nEND\n"));
  EXPECT_EQ(Column(Grid::SetInfo, 0), Texts{"0x0600"});
  EXPECT_EQ(Column(Grid::EqipInfo, 0), Texts{"0x0003"});
  for (auto* g : {&form.SET_Info, &form.Eqip_Info}) {
    auto cells = g->Row(1);
    for (size_t c = 2; c < cells.size(); ++c) EXPECT_EQ(cells[c], "") << g->Name() << " column " << c;
  }
  // A rebuild on its own, without the reset a load does first, clears them too.
  form.SET_Info.SetCell(3, 1, "12");
  repeater.BuildPages(omt::console::TargetFromForm(form, link));
  EXPECT_EQ(form.SET_Info.Row(1)[3], "");
  EXPECT_EQ(form.SET_Info.Row(1)[0], "0x0600");
  EXPECT_EQ(form.RT_Info.RowCount(), 1);
  EXPECT_FALSE(form.RT_Info.Enabled());
  EXPECT_FALSE(PageEnabled(Grid::RtInfo));
  EXPECT_FALSE(form.WG_Info.Enabled());
  EXPECT_TRUE(form.SET_Info.Enabled());
  ExpectRowsMatchEntries();
}

TEST_F(Pages, aRejectedTableEmptiesTheGridsAndAMissingFileChangesNothing) {
  ASSERT_TRUE(LoadTable("[CMD INDEX]\n0x0002\n0x0501\nEND\n"));
  int line = -1;
  // Rejected: the reader's count for "错误行：", grids back to their header row and disabled.
  EXPECT_FALSE(LoadTable("; model 04\r\n[CMD INDEX]\r\n0x0101\r\n0x0305\r\nEND\r\n", &line));
  EXPECT_EQ(line, 4);
  for (int i = 0; i < kGridCount; ++i) {
    auto& g = form.GridOf(static_cast<Grid>(i));
    EXPECT_EQ(g.RowCount(), 1) << g.Name();
    EXPECT_FALSE(g.Enabled()) << g.Name();
    EXPECT_FALSE(PageEnabled(static_cast<Grid>(i))) << g.Name();
  }
  EXPECT_FALSE(form.bt_GetAllD.Enabled());
  EXPECT_FALSE(form.Alarm_ACK.Enabled());
  EXPECT_EQ(Listed(), std::set<uint16_t>{0x0101});  // partly filled, never shown

  EXPECT_FALSE(LoadTable("[CMD INDEX]\n0x0002\n", &line));
  EXPECT_EQ(line, 2);

  // A file that cannot be opened: line 0 (no "错误行："), the last good load stays.
  ASSERT_TRUE(LoadTable("[CMD INDEX]\n0x0002\n0x0501\nEND\n"));
  std::string error;
  line = -1;
  EXPECT_FALSE(
      repeater.LoadModelTable((dir / "absent.txt").string(), omt::console::TargetFromForm(form, link), &error, &line));
  EXPECT_EQ(line, 0);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Listed(), (std::set<uint16_t>{0x0002, 0x0501}));
  EXPECT_EQ(Column(Grid::RtInfo, 0), Texts{"0x0501"});
  EXPECT_TRUE(form.RT_Info.Enabled());
}

// "TestMod.txt" is read from the data folder given: the scratch folder here.
TEST_F(Pages, testModeAddsTheFixedIdsThatAreDefinedAndMergesTestModTxt) {
  struct Case {
    const char* what;
    bool testMode;
    bool useIdTab;
    int model;            // cb_EqStyle item index
    const char* testMod;  // nullptr: no file
    std::set<uint16_t> added;
  };
  const Case cases[] = {
      {"off", false, true, -1, "[CMD INDEX]\n0x0600\nEND\n", {}},
      {"repeater's list", true, true, 2, nullptr, {0x01A2, 0x04A0, 0x04FF}},
      {"model 03", true, false, 2, nullptr, {0x01A2, 0x04FB, 0x04FF}},
      {"model 04", true, false, 3, nullptr, {0x01A2, 0x04A0, 0x04FF}},
      {"with TestMod.txt",
       true,
       false,
       3,
       "[CMD INDEX]\n0x0600\n0x01A2\n0x0004\n0x0410~0x0411\nEND\n",
       {0x01A2, 0x04A0, 0x04FF, 0x0600, 0x0410, 0x0411}},
      {"broken TestMod.txt", true, false, 3, "[CMD INDEX]\n0x0600\n0x00\nEND\n", {0x01A2, 0x04A0, 0x04FF, 0x0600}},
  };
  repeater.SetDataFolder(dir.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(dir / "TestMod.txt", ec);
    if (c.testMod) WriteFile(dir / "TestMod.txt", c.testMod);
    form.TestMode.SetChecked(c.testMode);
    form.UseIDTab.SetChecked(c.useIdTab);
    form.cb_EqStyle.SetItemIndex(c.model);
    ASSERT_TRUE(LoadTable("[CMD INDEX]\n0x0002\n0x0205\nEND\n"));
    std::set<uint16_t> expected = c.added;
    expected.insert({0x0002, 0x0205, 0x0305});
    EXPECT_EQ(Listed(), expected);
    EXPECT_EQ(repeater.ListCount(), expected.size());  // nothing listed twice
    ExpectRowsMatchEntries();
  }
}

// A store read from a cache may define IDs with the error-code bits set; their rows must still be
// where the row-to-entry rule looks for them.
TEST_F(Pages, idsAbove0x0FFFStayWithTheirGridsRows) {
  auto store = std::make_unique<defs::ParaDefStore>(MenuStore());
  store->records[static_cast<size_t>(store->Find(0x0700))].id = 0x1000;
  store->records[static_cast<size_t>(store->Find(0x0701))].id = 0x2600;
  repeater.SetDefinitions(*store);
  ASSERT_TRUE(LoadTable("[CMD INDEX]\n0x2600\n0x1000\n0x0501\n0x0003\n0x0600\n0x0002\nEND\n"));
  EXPECT_EQ(Column(Grid::EqipInfo, 0), (Texts{"0x0002", "0x0003", "0x1000"}));
  EXPECT_EQ(Column(Grid::SetInfo, 0), (Texts{"0x0600", "0x2600"}));
  ExpectRowsMatchEntries();
}
