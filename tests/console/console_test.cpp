/*
 * Drives the console's handlers through the form model's own events (cell selection, typing,
 * double-clicks, clicks, field exits) and checks the cells, ticks and control states they leave.
 * ConsoleTest builds on CoreRig, which supplies form, con and link, and points the console's
 * row-definition hook at its own defs map, so rows must be put in with Fill first. Fill lays rows
 * out as a rebuild would, and Type selects a cell before setting its text, as the window does.
 * Dialogs are answered through form.ShowModal, and port tests use a pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "console/console.h"
#include "platform/pty.h"
#include "tests/support/core_rig.h"

using namespace omt;
using console::RowDef;
using omt::Grid;
namespace fs = std::filesystem;

namespace {

// One data row for Fill. A row whose def is empty gets no entry in defs, so the hook reports no
// definition for it.
struct RowSpec {
  std::string id, name, current, unit;
  std::optional<RowDef> def;
};

class ConsoleTest : public omt::testing::CoreRig {
 protected:
  ConsoleTest() : CoreRig("omt_console") {}
  void SetUp() override {
    // The rows' definitions are the test's own, not a parameter list's.
    con->hooks.rowDef = [this](Grid g, int row) -> std::optional<RowDef> {
      // The key pairs the grid's integer value with the row, so equal row numbers in different
      // grids stay apart.
      auto it = defs.find({static_cast<int>(g), row});
      if (it == defs.end()) return std::nullopt;
      return it->second;
    };
  }

  // Rows as a rebuild from the parameter list would leave them.
  void Fill(Grid g, const std::vector<RowSpec>& rows) {
    // Row 0 is the title row, so n rows need n+1 grid rows. ClearRows starts at 1 to wipe leftover
    // data below the title before the new cells are written.
    ui::StringGrid& grid = form.GridOf(g);
    auto c = omt::ColumnsOf(g);
    grid.SetRowCount(static_cast<int>(rows.size()) + 1);
    grid.ClearRows(1);
    for (size_t i = 0; i < rows.size(); ++i) {
      int r = static_cast<int>(i) + 1;
      grid.SetCell(c.id, r, rows[i].id);
      grid.SetCell(c.name, r, rows[i].name);
      grid.SetCell(c.current, r, rows[i].current);
      // Grids without a unit column report a negative unit index, so that cell is skipped for
      // them.
      if (c.unit >= 0) grid.SetCell(c.unit, r, rows[i].unit);
      // Entries stay in defs across Fill calls; a later Fill of the same grid overwrites them row
      // by row.
      if (rows[i].def) defs[{static_cast<int>(g), r}] = *rows[i].def;
    }
    grid.SetEnabled(true);
  }

  // What the window does when the operator types into a cell.
  void Type(Grid g, int col, int row, const std::string& text) {
    ui::StringGrid& grid = form.GridOf(g);
    // Selection comes first because it is what opens the cell for typing. A row the console keeps
    // closed fails here instead of silently dropping the text.
    ASSERT_TRUE(grid.OnSelectCell(col, row));
    ASSERT_TRUE(grid.Editing()) << "cell " << col << "," << row << " is not open for typing";
    grid.OnSetEditText(col, row, text);
  }

  std::map<std::pair<int, int>, RowDef> defs;
};

// The cases below show each definition's effect: a kUint1 cell keeps at most three digits, a
// kUint4 cell at most eight hex digits, and double-clicks toggle kOnOff rows between On and Off.
const RowDef kUint1{1, false, false, ""};
const RowDef kString{5, false, false, ""};
const RowDef kUint4{8, false, false, ""};
const RowDef kNumber{6, false, false, ""};
const RowDef kOnOff{0, false, true, "OnOff"};

}  // namespace

// Typed text as the operator enters it, through the grids' own events.
TEST_F(ConsoleTest, typedTextGivesTheCellAndTickOfEachRowKind) {
  Fill(Grid::EqipInfo, {{"0x0003", "厂商", "12", "", kUint1}, {"0x0004", "型号", "abc", "", kString}});
  Fill(Grid::WgInfo, {{"0x0101", "站点编号", "1234ABCD", "", kUint4},
                      {"0x0130", "IP", "", "", kUint4},
                      {"0x0120", "电话", "", "", kNumber}});
  Fill(Grid::SetInfo, {{"0x0401", "增益", "", "dB", kUint1}, {"0x0402", "功率", "", "dBm", kUint1}});
  // For example, '1234' keeps '123', and '12' equals the current '12' so it leaves no tick.
  // '1234abcd' matches the current '1234ABCD' apart from case. A mask with no digits reads as the
  // empty current value. On the gain row, 50 stays while 51 is emptied; on the power row, a lone
  // '-' stays while '-100' is emptied.
  struct Case {
    Grid g;
    int row;
    const char* typed;
    const char* cell;
    const char* tick;
  } cases[] = {
      {Grid::EqipInfo, 1, "1", "1", "√"},
      {Grid::EqipInfo, 1, "12", "12", ""},
      {Grid::EqipInfo, 1, "12a", "", "√"},
      {Grid::EqipInfo, 1, "1234", "123", "√"},
      {Grid::EqipInfo, 2, "abc", "abc", ""},
      {Grid::WgInfo, 1, "1234abcd", "1234abcd", ""},
      {Grid::WgInfo, 1, "1234abcd9", "1234abcd", "√"},
      {Grid::WgInfo, 1, "1234z", "", "√"},
      {Grid::WgInfo, 2, "   .   .   .   ", "   .   .   .   ", ""},
      {Grid::WgInfo, 2, "10 .  0.  0.  1", "10 .  0.  0.  1", "√"},
      {Grid::WgInfo, 3, "138x", "", ""},  // emptied, and then equal to the empty current value
      {Grid::SetInfo, 1, "50", "50", "√"},
      {Grid::SetInfo, 1, "51", "", "√"},
      {Grid::SetInfo, 2, "-", "-", "√"},
      {Grid::SetInfo, 2, "-100", "", "√"},
  };
  // Only the tick is cleared between cases, so each tick comes from this case's typing alone.
  for (auto& c : cases) {
    ui::StringGrid& grid = form.GridOf(c.g);
    auto cols = omt::ColumnsOf(c.g);
    grid.SetCell(cols.select, c.row, "");
    Type(c.g, cols.newSetting, c.row, c.typed);
    EXPECT_EQ(grid.Cell(cols.newSetting, c.row), c.cell) << grid.Name() << " row " << c.row << " '" << c.typed << "'";
    EXPECT_EQ(grid.Cell(cols.select, c.row), c.tick) << grid.Name() << " row " << c.row << " '" << c.typed << "'";
  }
}

// Column 5 is WG_Info's tick and column 3 its new setting. Selecting the tick cell toggles it each
// time. Selecting a list-chosen row or an OnOff alarm row opens no editor, and the title row never
// takes a tick.
TEST_F(ConsoleTest, cellSelectionTogglesTheTickAndOpensOnlyAllowedCells) {
  Fill(Grid::WgInfo, {{"0x0101", "站点编号", "", "", kUint4}, {"0x0140", "通信方式", "", "", kUint1}});
  Fill(Grid::AlarmInfo, {{"0x0201", "电源告警使能", "On", "", kOnOff}});
  ui::StringGrid& wg = form.WG_Info;
  wg.OnSelectCell(5, 1);
  EXPECT_EQ(wg.Cell(5, 1), "√");
  wg.OnSelectCell(5, 1);  // clicked again, or reached again with the arrow keys
  EXPECT_EQ(wg.Cell(5, 1), "");
  wg.OnSelectCell(3, 1);
  EXPECT_TRUE(wg.Editing());
  wg.OnSelectCell(3, 2);  // chosen from a list, never typed
  EXPECT_FALSE(wg.Editing());
  wg.OnSelectCell(5, 0);  // the title row
  EXPECT_EQ(wg.Cell(5, 0), "");
  form.Alarm_Info.OnSelectCell(3, 1);
  EXPECT_FALSE(form.Alarm_Info.Editing());
  EXPECT_EQ(wg.OnGetEditMask(3, 1), "");
  // Row 2's definition is kUint1, yet once its id reads 0x0130 the cell gets the dotted address
  // mask. The mask follows the id in column 0.
  form.WG_Info.SetCell(0, 2, "0x0130");
  EXPECT_EQ(wg.OnGetEditMask(3, 2), "!000\\.000\\.000\\.000");
}

TEST_F(ConsoleTest, doubleClicksActOnTheNewSettingCell) {
  Fill(Grid::EqipInfo, {{"0x0002", "厂商代码", "7", "", kUint1},
                        {"0x0004", "型号", "RPT-1", "", kString},
                        {"0x0003", "类别", "3", "", kUint1}});
  Fill(Grid::WgInfo, {{"0x0150", "时间", "", "", kUint4}});
  Fill(Grid::AlarmInfo, {{"0x0201", "电源告警使能", "On", "", kOnOff}});
  Fill(Grid::SetInfo, {{"0x0420", "开关", "On", "", kOnOff}});

  // Rows 1 and 3 share kUint1, yet only 0x0002 copies its current value into the new setting and
  // ticks. The row id, not its definition, chooses what a double-click does.
  form.Eqip_Info.OnDblClick(3, 1);
  form.Eqip_Info.OnDblClick(3, 2);
  form.Eqip_Info.OnDblClick(3, 3);  // a number: nothing
  form.Eqip_Info.OnDblClick(2, 2);  // not the new-setting column
  EXPECT_EQ(form.Eqip_Info.Row(1), (std::vector<std::string>{"0x0002", "厂商代码", "7", "7", "", "√"}));
  EXPECT_EQ(form.Eqip_Info.Row(2), (std::vector<std::string>{"0x0004", "型号", "RPT-1", "RPT-1", "", "√"}));
  EXPECT_EQ(form.Eqip_Info.Row(3), (std::vector<std::string>{"0x0003", "类别", "3", "", "", ""}));

  // The time row gets a fixed placeholder rather than a time, and the tick is set.
  form.WG_Info.OnDblClick(3, 1);
  EXPECT_EQ(form.WG_Info.Cell(3, 1), "...(当前时间)");
  EXPECT_EQ(form.WG_Info.Cell(5, 1), "√");

  form.Alarm_Info.OnDblClick(3, 1);  // an empty cell becomes "On", the current value: no tick
  EXPECT_EQ(form.Alarm_Info.Cell(3, 1), "On");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 1), "");
  // Further double-clicks alternate between '    Off' and 'On'. '    Off' differs from the current
  // 'On' and ticks; 'On' clears the tick again.
  form.Alarm_Info.OnDblClick(3, 1);
  EXPECT_EQ(form.Alarm_Info.Cell(3, 1), "    Off");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 1), "√");
  form.Alarm_Info.OnDblClick(3, 1);
  EXPECT_EQ(form.Alarm_Info.Cell(3, 1), "On");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 1), "");
  form.Alarm_Info.OnDblClick(3, 0);
  EXPECT_EQ(form.Alarm_Info.Cell(3, 0), "");

  // SET_Info has a unit column, so its tick sits in column 6 rather than 5.
  form.SET_Info.SetCell(3, 1, "On");  // as a query leaves it
  form.SET_Info.OnDblClick(3, 1);
  EXPECT_EQ(form.SET_Info.Cell(3, 1), "    Off");
  EXPECT_EQ(form.SET_Info.Cell(6, 1), "√");
}

TEST_F(ConsoleTest, alarmAllOnAndOffSetEveryRowTickByDifferenceAndEmptyTheMemo) {
  Fill(Grid::AlarmInfo,
       {{"0x0201", "a", "On", "", kOnOff}, {"0x0202", "b", "    Off", "", kOnOff}, {"0x0203", "c", "", "", kOnOff}});
  // Result texts go into column 4 first to show that both buttons empty it.
  for (int r = 1; r <= 3; ++r) form.Alarm_Info.SetCell(4, r, "设置成功");
  // Alm_AllEn writes 'On' into every row and ticks only where the current value differs. Row 1,
  // already 'On', stays unticked; rows 2 ('    Off') and 3 (empty) are ticked.
  form.Alm_AllEn.Click();
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(form.Alarm_Info.Cell(3, r), "On");
    EXPECT_EQ(form.Alarm_Info.Cell(4, r), "");
  }
  EXPECT_EQ(form.Alarm_Info.Cell(5, 1), "");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 2), "√");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 3), "√");
  // Alm_AllDis mirrors it: row 2 is the one already off, so it alone is left unticked.
  form.Alm_AllDis.Click();
  EXPECT_EQ(form.Alarm_Info.Cell(3, 1), "    Off");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 1), "√");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 2), "");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 3), "√");

  // Every current value already "On": nothing to send.
  Fill(Grid::AlarmInfo, {{"0x0201", "a", "On", "", kOnOff}, {"0x0202", "b", "On", "", kOnOff}});
  form.Alm_AllEn.Click();
  EXPECT_EQ(form.Alarm_Info.Cell(5, 1), "");
  EXPECT_EQ(form.Alarm_Info.Cell(5, 2), "");
}

TEST_F(ConsoleTest, selectAllAndNoneTickEveryDataRowOfTheirGridOnly) {
  Fill(Grid::RtInfo, {{"0x0501", "a", "", "", kUint1}, {"0x0502", "b", "", "", kUint1}});
  Fill(Grid::SetInfo, {{"0x0401", "c", "", "", kUint1}});
  // Select-all ticks every data row of RT_Info but not its title row, and leaves SET_Info
  // untouched.
  form.RTInfo_SelAll.Click();
  EXPECT_EQ(form.RT_Info.Cell(5, 0), "");
  EXPECT_EQ(form.RT_Info.Cell(5, 1), "√");
  EXPECT_EQ(form.RT_Info.Cell(5, 2), "√");
  EXPECT_EQ(form.SET_Info.Cell(6, 1), "");
  form.RTInfo_SNoAll.Click();
  EXPECT_EQ(form.RT_Info.Cell(5, 1), "");
  form.RAlmInfo_SelAll.Click();
  EXPECT_EQ(form.RT_Alarm.Cell(4, 1), "√");  // RT_Alarm's tick is its fifth column
}

TEST_F(ConsoleTest, alarmStatusColumnIsDrawnAsGreenOrRedWithoutText) {
  // Column 2 holds the alarm state: '0' is drawn green and '1' red, with the text drawn empty.
  // Other columns get no background.
  Fill(Grid::RtAlarm, {{"0x0301", "a", "0", "", kOnOff}, {"0x0302", "b", "1", "", kOnOff}});
  EXPECT_EQ(form.RT_Alarm.OnDrawCell(2, 1).background, (ui::Rgb{0, 128, 0}));
  EXPECT_EQ(form.RT_Alarm.OnDrawCell(2, 2).background, (ui::Rgb{255, 0, 0}));
  EXPECT_EQ(form.RT_Alarm.OnDrawCell(2, 2).text, "");
  EXPECT_FALSE(form.RT_Alarm.OnDrawCell(1, 2).background.has_value());
}

TEST_F(ConsoleTest, pageEnablingMovesTheWholeControlSetAndTheContinuousQuerySwitch) {
  // Enabling the alarm page turns on all six of its buttons and leaves the real-time page's read
  // button off.
  con->EnablePage(Grid::AlarmInfo, true);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&form.AlmInfo_SelAll, &form.AlmInfo_SNoAll, &form.RdAlmInfo,
                                                            &form.SetAlmInfo, &form.Alm_AllEn, &form.Alm_AllDis})
    EXPECT_TRUE(c->Enabled()) << c->Name();
  EXPECT_FALSE(form.RdRTInfo.Enabled());

  // The interval field and its label follow the continuous-query tick, so they stay off until it
  // is set. A second enable clears the tick and turns them off again.
  con->EnablePage(Grid::RtInfo, true);
  EXPECT_TRUE(form.NoStopQry.Enabled());
  EXPECT_FALSE(form.QryRTI_Interv.Enabled());
  form.NoStopQry.SetChecked(true);
  EXPECT_TRUE(form.QryRTI_Interv.Enabled());
  EXPECT_TRUE(form.Label24.Enabled());
  con->EnablePage(Grid::RtInfo, true);  // enabling again unticks it
  EXPECT_FALSE(form.NoStopQry.Checked());
  EXPECT_FALSE(form.QryRTI_Interv.Enabled());

  // With the SMS link the switch keeps its state; it only loses its tick.
  con->EnablePage(Grid::RtInfo, false);
  form.Modem_Lnk.SetChecked(true);
  con->EnablePage(Grid::RtInfo, true);
  EXPECT_TRUE(form.RdRTInfo.Enabled());
  EXPECT_FALSE(form.NoStopQry.Enabled());
}

TEST_F(ConsoleTest, alarmPageKeepsItsUpperPanelAtHalfTheHeight) {
  // Both heights fit half the tab's height minus 2 in integer division: 641/2=320 gives 318 and
  // 900/2=450 gives 448. The width stays 693 when the tab widens.
  form.AlrmInfo_TabSh.SetBounds({0, 0, 693, 641});
  form.Main.OnResize();
  EXPECT_EQ(form.Panel7.GetBounds().height, 318);
  form.AlrmInfo_TabSh.SetBounds({0, 0, 900, 900});
  form.Main.OnResize();
  EXPECT_EQ(form.Panel7.GetBounds().height, 448);
  EXPECT_EQ(form.Panel7.GetBounds().width, 693);
}

// --- The command-style dialog ---

TEST_F(ConsoleTest, dialogOkPutsTheChosenItemAndTicksByDifference) {
  // The dialog's children 1, 2 and 3 are the radio group, OK and Cancel. openedOn starts at -2 so
  // a dialog that never showed is noticed.
  Fill(Grid::WgInfo, {{"0x0140", "通信方式", "2----PCLink", "", kUint1}});
  std::string title;
  std::vector<std::string> items;
  int openedOn = -2;
  int choose = 1;
  form.ShowModal = [&](ui::Form& dialog) {
    auto* rg = dynamic_cast<ui::RadioGroup*>(dialog.Children().at(1));
    ASSERT_NE(rg, nullptr);
    title = dialog.Caption();
    items = rg->Items();
    openedOn = rg->ItemIndex();
    rg->SetItemIndex(choose);
    dynamic_cast<ui::Button*>(dialog.Children().at(2))->Click();  // OKBtn
  };
  // The current '2----PCLink' opens the list on index 1, and choosing that same item leaves no
  // tick. Choosing index 0 then differs from it and ticks.
  form.WG_Info.OnDblClick(3, 1);
  EXPECT_EQ(title, "通信方式");
  EXPECT_EQ(items, (std::vector<std::string>{"1----SM", "2----PCLink", "3----GPRS"}));
  EXPECT_EQ(openedOn, 1);  // on the board's value, not the first choice
  EXPECT_EQ(form.WG_Info.Cell(3, 1), "2----PCLink");
  EXPECT_EQ(form.WG_Info.Cell(5, 1), "");  // same as the current value

  choose = 0;
  form.WG_Info.OnDblClick(3, 1);
  EXPECT_EQ(form.WG_Info.Cell(3, 1), "1----SM");
  EXPECT_EQ(form.WG_Info.Cell(5, 1), "√");
  form.WG_Info.SetCell(3, 1, "3----GPRS");  // a typed new value wins over the board's
  form.WG_Info.OnDblClick(3, 1);
  EXPECT_EQ(openedOn, 2);
}

TEST(CmStyleSel, opensOnTheItemWithTheValuesLeadingNumber) {
  const std::vector<std::string> modes = {"1----SM", "2----PCLink", "3----GPRS"};
  const std::vector<std::string> ratios = {"0---下行常开", "1---1:5(U:D)", "2---2:4", "3---3:3",
                                           "4---4:2",      "5---5:1",      "6---6:0", "7---上行常开"};
  // ChoiceOfValue picks the item whose leading number matches the value's. '3' is index 2 in
  // modes, which start at 1, but '5' is index 5 in ratios, which start at 0. Empty text, no
  // number, or a number no item has (9, 12) gives 0.
  struct Case {
    const std::vector<std::string>& items;
    std::string value;
    int index;
  } cases[] = {
      {modes, "3", 2},
      {modes, "2----PCLink", 1},
      {modes, " 1", 0},
      {modes, "", 0},
      {modes, "9", 0},
      {modes, "SM", 0},
      {ratios, "5", 5},
      {ratios, "7---上行常开", 7},
      {ratios, "0---下行常开", 0},
      {ratios, "12", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(console::Console::ChoiceOfValue(c.items, c.value), c.index) << c.value;
}

TEST_F(ConsoleTest, dialogConfirmedUnchangedGivesTheFirstItemOfTheSlotRatioList) {
  // With an empty current value and the dialog accepted untouched, the first ratio item is placed
  // and ticked, since it differs from the empty value.
  Fill(Grid::SetInfo, {{"0x0610", "时隙配比", "", "", kUint1}});
  std::vector<std::string> items;
  form.ShowModal = [&](ui::Form& dialog) {
    items = dynamic_cast<ui::RadioGroup*>(dialog.Children().at(1))->Items();
    dialog.SetModalResult(ui::Form::Ok);  // Enter: the default button
  };
  form.SET_Info.OnDblClick(3, 1);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[1], "1---1:5(U:D)");
  EXPECT_EQ(items[7], "7---上行常开");
  EXPECT_EQ(form.SET_Info.Cell(3, 1), "0---下行常开");
  EXPECT_EQ(form.SET_Info.Cell(6, 1), "√");
}

TEST_F(ConsoleTest, dialogCancelOrCloseOrNoWindowChangesNothing) {
  Fill(Grid::SetInfo, {{"0x0610", "时隙配比", "3---3:3", "", kUint1}});
  form.SET_Info.SetCell(3, 1, "5---5:1");
  form.SET_Info.SetCell(6, 1, "√");
  // A snapshot of the whole row, so a change to any cell, the tick included, fails the comparison.
  const auto before = form.SET_Info.Row(1);
  form.ShowModal = [&](ui::Form& dialog) {
    dynamic_cast<ui::RadioGroup*>(dialog.Children().at(1))->SetItemIndex(4);
    dynamic_cast<ui::Button*>(dialog.Children().at(3))->Click();  // CancelBtn
  };
  form.SET_Info.OnDblClick(3, 1);
  EXPECT_EQ(form.SET_Info.Row(1), before);
  form.ShowModal = [&](ui::Form& dialog) { dialog.SetModalResult(ui::Form::Cancel); };  // window closed
  form.SET_Info.OnDblClick(3, 1);
  EXPECT_EQ(form.SET_Info.Row(1), before);
  // With no ShowModal set the dialog cannot be shown, so ChooseCommandStyle reports false and
  // leaves the row alone.
  form.ShowModal = nullptr;
  EXPECT_FALSE(con->ChooseCommandStyle(Grid::SetInfo, 1));
  EXPECT_EQ(form.SET_Info.Row(1), before);
}

TEST(CmStyleSel, buttonsCloseTheDialogWithTheirResultAndAskTheWindowToCloseIt) {
  ui::MainForm form;
  // Built directly, without the console; the title passed in becomes the radio group's caption.
  auto dlg = console::Console::CreateCmStyleSel(form.WG_Info, form, "通信方式");
  EXPECT_EQ(dlg->RadioGroup1.Caption(), "通信方式");
  EXPECT_EQ(dlg->Dialog.GetBounds().width, 314);
  EXPECT_TRUE(dlg->OKBtn.IsDefault());
  EXPECT_TRUE(dlg->CancelBtn.IsCancel());
  int closeRequests = 0;
  // Counts the close requests the dialog raises. Each button click sets its modal result and
  // raises one, so two clicks give 2.
  dlg->Dialog.Subscribe([&](const ui::Change& c) {
    if (c.prop == ui::Prop::Request && c.a == ui::Form::CloseRequest) ++closeRequests;
  });
  dlg->CancelBtn.Click();
  EXPECT_EQ(dlg->Dialog.ModalResult(), ui::Form::Cancel);
  dlg->OKBtn.Click();
  EXPECT_EQ(dlg->Dialog.ModalResult(), ui::Form::Ok);
  EXPECT_EQ(closeRequests, 2);
  // The title here is only 'x', yet this grid still yields the eight-item ratio list, so the title
  // does not choose the list.
  auto other = console::Console::CreateCmStyleSel(form.SET_Info, form, "x");
  EXPECT_EQ(other->RadioGroup1.ItemCount(), 8);
}

// --- Top strip ---

TEST_F(ConsoleTest, stationAndEquipmentNumberChecksOnExit) {
  // Eight hex digits are kept and become LastStation. Seven digits, a non-hex digit or empty text
  // put the last good station back.
  form.nStation.SetText("1234abcd");
  form.nStation.Exit();
  EXPECT_EQ(con->LastStation(), "1234abcd");
  for (const char* bad : {"1234567", "1234567G", ""}) {
    form.nStation.SetText(bad);
    form.nStation.Exit();
    EXPECT_EQ(form.nStation.Text(), "1234abcd") << bad;
  }
  // Leaving the new-station field (or one sharing its handler) with a bad text resets nStation.
  form.nStation.SetText("99999999");
  form.nNewST.SetText("xyz");
  form.PrdctSN_1.Exit();
  EXPECT_EQ(form.nNewST.Text(), "xyz");
  EXPECT_EQ(form.nStation.Text(), "1234abcd");
  // A good new-station text leaves nStation as typed and does not update LastStation.
  form.nNewST.SetText("0000ABCD");
  form.nStation.SetText("99999999");
  form.nNewST.Exit();
  EXPECT_EQ(form.nStation.Text(), "99999999");
  EXPECT_EQ(con->LastStation(), "1234abcd");

  struct {
    const char* typed;
    const char* left;
  } eq[] = {{"255", "255"}, {"256", ""}, {"ab", ""}, {"0", "0"}, {"", ""}};
  for (auto& c : eq) {
    form.Eqip_ID.SetText(c.typed);
    form.Eqip_ID.Exit();
    EXPECT_EQ(form.Eqip_ID.Text(), c.left) << c.typed;
  }
}

TEST_F(ConsoleTest, connectSwitchOpensAndClosesThePortAndResetsTheWatchButtons) {
  // A pseudo-terminal gives a real device path the link can open.
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  form.ComPort.SetItems({pty.SlavePath()});
  form.ComPort.SetItemIndex(0);
  // The send buttons are disabled first so the test can see closing the port enable them again.
  for (auto& row : form.AssistRows) row->Send.SetEnabled(false);

  // ComState index 0 is On and 1 is Off.
  form.ComState.SetItemIndex(0);  // the operator presses "On"
  EXPECT_TRUE(link.PortOpen());
  form.ComState.SetItemIndex(1);
  EXPECT_FALSE(link.PortOpen());
  EXPECT_TRUE(form.Com2Watch.Enabled());
  EXPECT_TRUE(form.AssistRows[15]->Send.Enabled());

  // Opening from anywhere flips the switch; choosing another port turns it off again.
  ASSERT_TRUE(link.OpenPort(9600, 50, 500));
  // Opening through the link directly moves the switch to On. With the modem link chosen, picking
  // a port closes it and sets the switch back to Off.
  EXPECT_EQ(form.ComState.ItemIndex(), 0);
  form.Modem_Lnk.SetChecked(true);
  form.ComPort.Choose(0);
  EXPECT_EQ(form.ComState.ItemIndex(), 1);
  EXPECT_FALSE(link.PortOpen());
  EXPECT_FALSE(form.Com1Watch.Enabled());  // watching is for the direct link only
}

TEST_F(ConsoleTest, connectingWithTheModemLinkFreesTheSmsSlotsAndStartsTheModem) {
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  form.ComPort.SetItems({pty.SlavePath()});
  form.ComPort.SetItemIndex(0);
  int modemStarts = 0;
  con->hooks.startModemLink = [&] { ++modemStarts; };
  // One 20-byte packet queued in an SMS slot leaves one slot marked. Connecting on the PC link
  // keeps it and starts no modem; connecting on the modem link frees it and starts the modem once.
  const uint8_t packet[20] = {0x7E};
  ASSERT_TRUE(link.SmsSlots().Queue(packet, sizeof packet));
  form.ComState.SetItemIndex(0);
  EXPECT_EQ(modemStarts, 0);  // PC link: no modem
  EXPECT_EQ(link.SmsSlots().MarkedCount(), 1u);
  form.ComState.SetItemIndex(1);
  form.Modem_Lnk.SetChecked(true);
  form.ComState.SetItemIndex(0);
  EXPECT_EQ(modemStarts, 1);
  EXPECT_EQ(link.SmsSlots().MarkedCount(), 0u);
}

// --- Message pane ---

TEST_F(ConsoleTest, paneDoubleClickAndMenuClearAndSaveTheLines) {
  std::vector<int> requests;
  // Records, in order, the select-all and copy requests the memo raises for the window.
  form.Memo1.Subscribe([&](const ui::Change& c) {
    if (c.prop == ui::Prop::Request) requests.push_back(c.a);
  });
  form.Memo1.Append("Send:7e01");
  form.Memo1.Append("设置成功");
  // N3 saves the pane to log.txt in the rig's folder, with CRLF line ends.
  form.N3.Click();
  std::ifstream in(dir / "log.txt", std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "Send:7e01\r\n\xC9\xE8\xD6\xC3\xB3\xC9\xB9\xA6\r\n");  // GBK on disk
  // N1 and N2 raise one select-all request and one copy request.
  form.N1.Click();
  form.N2.Click();
  EXPECT_EQ(requests, (std::vector<int>{ui::Memo::SelectAllRequest, ui::Memo::CopyRequest}));
  EXPECT_FALSE(form.UndoClear.Enabled());
  form.Memo1.OnDblClick();
  EXPECT_EQ(form.Memo1.LineCount(), 0u);
  // The double-click clears at once but can be taken back, lines that came since kept after.
  EXPECT_TRUE(form.UndoClear.Enabled());
  EXPECT_EQ(form.UndoClear.Caption(), "Undo clear (2 lines)");
  // A line arriving after the clear is kept after the restored ones, together with its traffic
  // kind.
  form.Memo1.Append("Rec :7e02", TrafficKind::Received);
  form.UndoClear.Click();
  EXPECT_EQ(form.Memo1.Lines(), (std::vector<std::string>{"Send:7e01", "设置成功", "Rec :7e02"}));
  EXPECT_EQ(form.Memo1.EntriesFrom(2)[0].traffic, TrafficKind::Received);
  EXPECT_FALSE(form.UndoClear.Enabled());
  form.UndoClear.Click();  // once only
  EXPECT_EQ(form.Memo1.LineCount(), 3u);
  // N4 clears too, and its undo offers all three lines.
  form.N4.Click();
  EXPECT_EQ(form.Memo1.LineCount(), 0u);
  EXPECT_EQ(form.UndoClear.Caption(), "Undo clear (3 lines)");
  // A clear of the empty pane keeps the lines of the last one to bring back.
  form.Memo1.OnDblClick();
  form.UndoClear.Click();
  EXPECT_EQ(form.Memo1.LineCount(), 3u);
}

// Events and traffic apart or together, and the times: the model's lines stay as they are.
TEST_F(ConsoleTest, paneMenuChoosesWhichLinesShowAndTheirTimes) {
  // Word wrap and showing all lines are the defaults.
  EXPECT_TRUE(form.Memo1.WordWrap());
  EXPECT_TRUE(form.WrapLines.Checked());
  EXPECT_EQ(form.Memo1.Showing(), ui::Memo::Shown::All);
  const struct {
    ui::MenuItem* item;
    ui::Memo::Shown shown;
  } cases[] = {{&form.PaneTraffic, ui::Memo::Shown::Traffic},
               {&form.PaneEvents, ui::Memo::Shown::Events},
               {&form.PaneAll, ui::Memo::Shown::All}};
  // The three pane items act as one choice: each click checks its own item and unchecks the other
  // two.
  for (const auto& c : cases) {
    c.item->Click();
    EXPECT_EQ(form.Memo1.Showing(), c.shown);
    EXPECT_EQ(form.PaneAll.Checked(), c.shown == ui::Memo::Shown::All);
    EXPECT_EQ(form.PaneEvents.Checked(), c.shown == ui::Memo::Shown::Events);
    EXPECT_EQ(form.PaneTraffic.Checked(), c.shown == ui::Memo::Shown::Traffic);
  }
  // PaneTimes toggles the memo's times and its own check on each click.
  form.PaneTimes.Click();
  EXPECT_TRUE(form.Memo1.ShowTimes());
  EXPECT_TRUE(form.PaneTimes.Checked());
  form.PaneTimes.Click();
  EXPECT_FALSE(form.Memo1.ShowTimes());
}

// The lines the tools write carry the kind of what went over the wire; the calculator's
// result reads like traffic but is the system's own.
TEST_F(ConsoleTest, assistantSendIsSentTrafficAndTheChecksumIsAnEvent) {
  // The pane is emptied first so entries start at index 0 with the calculator's output.
  form.Memo1.Clear();
  form.CRCEdit.SetText("31 32 33");
  // The hex text '31 32 33' is echoed as '313233', followed by the result line; neither has a
  // traffic kind.
  con->Button1Click();
  auto entries = form.Memo1.EntriesFrom(0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "313233");
  EXPECT_FALSE(entries[0].traffic.has_value());
  EXPECT_FALSE(entries[1].traffic.has_value());
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  form.ComPort.SetItems({pty.SlavePath()});
  form.ComPort.SetItemIndex(0);
  form.AssistRows[0]->Text.SetText("AT");
  // With a port chosen, the first assistant row's text goes out and is written as sent traffic.
  con->AssistSendClick(0);
  link.ClosePort();
  entries = form.Memo1.EntriesFrom(0);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().text, "AT");
  EXPECT_EQ(entries.back().traffic, TrafficKind::Sent);
}

// Workers open and close the port and rebuild pages on their own threads; the handlers that
// run there touch only the form model, so the GUI thread can go on at the same time.
TEST_F(ConsoleTest, handlersRunFromAWorkerThreadBesideTheGuiThread) {
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  form.ComPort.SetItems({pty.SlavePath()});
  form.ComPort.SetItemIndex(0);
  Fill(Grid::RtInfo, {{"0x0501", "a", "", "", kUint1}});
  std::atomic<int> opened{0};
  // The worker opens and closes the port 20 times, enabling the real-time page on even steps and
  // disabling it on odd ones. Meanwhile this thread clicks, ticks and exits fields 200 times.
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      if (link.OpenPort(9600, 50, 500)) {
        ++opened;
        link.ClosePort();
      }
      con->EnablePage(Grid::RtInfo, i % 2 == 0);
    }
  });
  for (int i = 0; i < 200; ++i) {
    form.RTInfo_SelAll.Click();
    form.NoStopQry.SetChecked(i % 2 == 0);
    form.nStation.Exit();
  }
  worker.join();
  // Every open succeeded beside the GUI thread. The closes leave the switch Off and the watch
  // buttons enabled, and the final step, 19, is odd.
  EXPECT_EQ(opened.load(), 20);
  EXPECT_FALSE(link.PortOpen());
  EXPECT_EQ(form.ComState.ItemIndex(), 1);
  EXPECT_TRUE(form.Com1Watch.Enabled());
  EXPECT_FALSE(form.RdRTInfo.Enabled());  // the last rebuild step disabled the page
  // The tick from select-all survives the page being enabled and disabled.
  EXPECT_EQ(form.RT_Info.Cell(5, 1), "√");
}
