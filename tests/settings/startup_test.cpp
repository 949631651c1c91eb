/*
 * Tests how the settings file is read when the console's form is created and written when it is
 * destroyed: defaults on a first run, key order, values that round-trip, bad values, and failures
 * to write. Each test builds a `Run` over a file in its own scratch folder, seeds that file with
 * `Write`, calls `FormCreate` and `FormDestroy` on the console, then checks the form's controls or
 * reloads the file through `Saved`. The hooks on `run.console.hooks` replace start-up steps so
 * that their order, or the case where one of them fails, can be observed. One test outside the
 * fixture walks the main window's layout tree and checks that every control the handlers name can
 * be reached from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

#include "console/console.h"
#include "platform/ini.h"
#include "platform/pty.h"
#include "tests/support/core_rig.h"

using namespace omt;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so CR LF pairs and GBK bytes can be compared exactly; a file
// that cannot be opened yields an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every key of the settings file in the order start-up reads and shut-down writes them.
std::vector<std::pair<std::string, std::string>> TableKeys() {
  // Twenty-six named pairs. `Para` and `Product SN` appear twice, so the expected key order within
  // a section comes from the order of first appearance in this table.
  std::vector<std::pair<std::string, std::string>> k = {
      {"File Directory", "M485_Dir"},
      {"File Directory", "Arm_Dir_YD"},
      {"Form", "TabIndex"},
      {"Para", "M485_Style"},
      {"Para", "T485_Style"},
      {"User FuncID", "ID1"},
      {"User FuncID", "ID2"},
      {"StationID", "Current"},
      {"StationID", "NewSID"},
      {"Phone", "Report"},
      {"Phone", "Valid1"},
      {"Phone", "RepairPh1"},
      {"Phone", "RepairPh2"},
      {"Phone", "Eq_Phone"},
      {"Product SN", "SN_1"},
      {"Product SN", "SN_2"},
      {"Product SN", "SN_3"},
      {"Product SN", "Prdct_S"},
      {"Product SN", "RenewData"},
      {"Product SN", "Set_PrdctFlg"},
      {"Product SN", "RdOldData"},
      {"Product SN", "LightSensitive"},
      {"Para", "Bat_VolMax"},
      {"Para", "Pkg_ID"},
      {"Product SN", "AlwInherit_EID"},
      {"Product SN", "Test__Mode"},
  };
  // Adds 32 numbered keys, 0 to 15, for each of `232` and `232S`, making 58 keys in all. They
  // alternate here, but each section still lists its own keys in numeric order.
  for (int n = 0; n < 16; ++n) {
    k.push_back({"232", std::to_string(n)});
    k.push_back({"232S", std::to_string(n)});
  }
  return k;
}

// Fixture with a fresh scratch folder per test. `file` is where start-up reads and, by default,
// where shut-down writes.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // `file` is the only path the tests seed, so one name, `omt.INI`, serves every test.
    dir = omt::testing::ScratchFolder("omt_startup");
    file = dir / "omt.INI";
  }
  // Removes the folder with everything the runs left in it, including the cache and listing that
  // `Run` puts beside the file.
  void TearDown() override { fs::remove_all(dir); }

  // One run of the program: start-up, whatever the operator does, shut-down. The family's
  // definitions come from the built programs' folder.
  struct Run : omt::testing::CoreRun {
    // The write path defaults to the read path. Passing a different one lets a test point
    // shut-down at a folder, at a path under a plain file, or at a location not yet created, while
    // the seeded file stays as it was.
    explicit Run(const fs::path& f, const fs::path& write = {})
        : CoreRun(console::Folders{OMT_BIN_DIR, f.parent_path().string(), f.parent_path().string()},
                  console::SettingsPaths{f.string(), (write.empty() ? f : write).string()}) {}
  };
  // Binary mode keeps the seeded CR LF endings and raw bytes exactly as written, with no newline
  // translation.
  void Write(const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  // A failed load is recorded as a test failure but still returns the empty document, so the later
  // reads fall back to their `"?"` or `-1` defaults instead of crashing.
  platform::IniFile Saved() {
    platform::IniFile ini;
    EXPECT_TRUE(ini.Load(file.string()));
    return ini;
  }

  fs::path dir, file;
};

}  // namespace

// No file exists before this run, so every value comes from the built-in defaults, and shut-down
// must then create the file with each table key in table order.
TEST_F(Startup, firstRunGivesTheDefaultsAndShutDownWritesEveryKeyInOrder) {
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    auto& f = run.form;
    EXPECT_EQ(f.nStation.Text(), "FFFFFFFF");
    EXPECT_EQ(f.nNewST.Text(), "FFFFFFFF");
    EXPECT_EQ(f.PrdctSN_1.Text(), "TZ1SN-");
    EXPECT_EQ(f.PrdctSN_2.Text(), "000");
    EXPECT_EQ(f.edt_RsetPkID.Text(), "0000");
    EXPECT_EQ(f.UserAddr.Text(), "00");
    EXPECT_EQ(f.UserAddr1.Text(), "00");
    EXPECT_TRUE(f.RenewData.Checked());
    EXPECT_TRUE(f.Lght_Door.Checked());
    EXPECT_FALSE(f.Set_PrdctFlg.Checked());
    EXPECT_FALSE(f.TestMode.Visible());
    EXPECT_TRUE(run.console.InheritEquipmentNumber());
    EXPECT_EQ(run.console.LastStation(), "FFFFFFFF");
    EXPECT_FALSE(fs::exists(file));  // nothing is written during a run
    ASSERT_TRUE(run.console.FormDestroy());
  }
  // The file is reloaded only after the block above has ended, so it reflects what `FormDestroy`
  // wrote.
  platform::IniFile ini = Saved();
  auto keys = TableKeys();
  // Sections in order of first appearance: File Directory, Form, Para, User FuncID, StationID,
  // Phone, Product SN, 232, 232S.
  std::vector<std::string> sections;
  for (auto& [s, k] : keys)
    if (std::find(sections.begin(), sections.end(), s) == sections.end()) sections.push_back(s);
  // Sections of our own follow the table's.
  sections.push_back("Ports");
  // The sections not taken from the table follow in this fixed order: Ports, Link, Log, Modules,
  // Boot Loader, Session.
  sections.push_back("Link");
  sections.push_back("Log");
  sections.push_back("Modules");
  sections.push_back("Boot Loader");
  sections.push_back("Session");
  // Comparing the whole list also proves that no section appears twice, even though `Para` and
  // `Product SN` recur in the table.
  EXPECT_EQ(ini.SectionNames(), sections);
  for (auto& s : sections) {
    std::vector<std::string> expected;
    for (auto& [ks, k] : keys)
      if (ks == s) expected.push_back(k);
    // The sections outside the table take their key lists literally. File Directory keeps its two
    // table keys and then gains `SaveBFile` at its end.
    if (s == "Ports") expected = {"Extra"};
    if (s == "Link") expected = {"FastRead"};
    if (s == "Log") expected = {"Enabled", "CapMB"};
    if (s == "Modules") expected = {"ShowPages"};
    if (s == "File Directory") expected.push_back("SaveBFile");
    if (s == "Boot Loader") expected = {"Access", "Banner0", "Banner1", "Banner2"};
    if (s == "Session")
      expected = {"Language",   "PaneLanguage", "Window",    "Splitter", "Eqip_Info", "WG_Info",
                  "Alarm_Info", "RT_Alarm",     "SET_Info",  "RT_Info",  "Family",    "Port",
                  "Model",      "WrapLines",    "PaneShows", "PaneTimes"};
    EXPECT_EQ(ini.KeyNames(s), expected) << s;
  }
  // Spot checks against the defaults that the first run showed on the form.
  EXPECT_EQ(ini.ReadString("StationID", "Current", "?"), "FFFFFFFF");
  EXPECT_EQ(ini.ReadString("Product SN", "SN_1", "?"), "TZ1SN-");
  EXPECT_EQ(ini.ReadString("Product SN", "RenewData", "?"), "1");
  EXPECT_EQ(ini.ReadString("Product SN", "Set_PrdctFlg", "?"), "0");
  EXPECT_EQ(ini.ReadString("Product SN", "AlwInherit_EID", "?"), "1");
  EXPECT_EQ(ini.ReadString("Product SN", "Test__Mode", "?"), "0");
  EXPECT_EQ(ini.ReadString("Form", "TabIndex", "?"), "0");
  EXPECT_EQ(ini.ReadString("Para", "Pkg_ID", "?"), "0000");
  // The `232` rows default to `0`, while the `232S` rows default to an empty string.
  EXPECT_EQ(ini.ReadString("232", "15", "?"), "0");
  EXPECT_EQ(ini.ReadString("232S", "15", "?"), "");
  EXPECT_EQ(ini.ReadString("File Directory", "SaveBFile", "?"), "RomFile.bin");
  // The boot loader's words, each banner's line feed kept on one line of the file.
  EXPECT_EQ(ini.ReadString("Boot Loader", "Access", "?"), "26351480");
  // In this C++ literal, `\\n` is the two characters backslash and n, so the file holds the escape
  // and not a raw line feed.
  EXPECT_EQ(ini.ReadString("Boot Loader", "Banner0", "?"), "AT*+P 0 KVB 2130HJT A2.0\\n");
  EXPECT_EQ(ini.ReadString("Boot Loader", "Banner2", "?"), "AT*+P 2 KVB 2130HJT A2.0\\n");
}

// First run: the constants equal a default-built `BootConstants`. Second run: the file overrides
// some of them, and the rest keep their defaults.
TEST_F(Startup, bootLoaderWordsAndTheSaveFileComeFromTheSettings) {
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    const loader::BootConstants defaults;
    EXPECT_EQ(run.console.BootLoaderConstants().accessField, defaults.accessField);
    EXPECT_EQ(run.console.BootLoaderConstants().banners, defaults.banners);
    EXPECT_EQ(run.console.SaveFile(), "RomFile.bin");
    ASSERT_TRUE(run.console.FormDestroy());
  }
  // Escapes in the file decode as `\r` to CR, `\n` to LF and `\\` to a single backslash. For
  // example, the file text `C:\\x\n` becomes `C:\x` followed by a line feed, as checked below.
  Write(
      "[Boot Loader]\r\nAccess=11112222\r\nBanner1=AT*+P 1 NEW\\r\\n\r\nBanner2=C:\\\\x\\n\r\n"
      "[File Directory]\r\nSaveBFile=/tmp/rom.bin\r\n");
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  const auto& c = run.console.BootLoaderConstants();
  EXPECT_EQ(c.accessField, "11112222");
  EXPECT_EQ(c.banners[0], "AT*+P 0 KVB 2130HJT A2.0\n");  // not in the file: the default
  EXPECT_EQ(c.banners[1], "AT*+P 1 NEW\r\n");
  EXPECT_EQ(c.banners[2], "C:\\x\n");
  // `SaveBFile` accepts an absolute path in place of the default bare name.
  EXPECT_EQ(run.console.SaveFile(), "/tmp/rom.bin");
  ASSERT_TRUE(run.console.FormDestroy());
  // Written back as read.
  EXPECT_EQ(Saved().ReadString("Boot Loader", "Banner1", "?"), "AT*+P 1 NEW\\r\\n");
  EXPECT_EQ(Saved().ReadString("Boot Loader", "Banner2", "?"), "C:\\\\x\\n");
}

// Each control's value is set before `FormDestroy`, and a second run must show the same values.
// The product style is non-ASCII text.
TEST_F(Startup, whatTheOperatorLeavesComesBackNextRunWithGbkOnDisk) {
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    run.form.nStation.SetText("0000ABCD");
    run.form.Eq_Phone.SetText("13800138000");
    run.form.PrdctStyle.SetText("光纤远机");
    run.form.AssistRows[3]->Hex.SetChecked(true);
    run.form.AssistRows[3]->Text.SetText(" 7E 01 02");
    run.form.Bat_VolMax.SetItemIndex(2);
    run.form.RdOldData.SetChecked(true);
    run.form.PageControl1.SetActivePageIndex(2);
    ASSERT_TRUE(run.console.FormDestroy());
  }
  // The Chinese text set above is stored as GBK bytes; this searches the raw file for them right
  // after the key.
  EXPECT_NE(Slurp(file).find("Prdct_S=\xB9\xE2\xCF\xCB\xD4\xB6\xBB\xFA"), std::string::npos);
  // The active page, 2, is what shut-down records as `TabIndex`.
  EXPECT_EQ(Saved().ReadInteger("Form", "TabIndex", -1), 2);
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_EQ(run.form.nStation.Text(), "0000ABCD");
  EXPECT_EQ(run.console.LastStation(), "0000ABCD");
  EXPECT_EQ(run.form.Eq_Phone.Text(), "13800138000");
  EXPECT_EQ(run.form.PrdctStyle.Text(), "光纤远机");
  EXPECT_TRUE(run.form.AssistRows[3]->Hex.Checked());
  EXPECT_EQ(run.form.AssistRows[3]->Text.Text(), " 7E 01 02");
  // A neighbouring row is checked too, so the restore cannot be a blanket `Hex` on every row.
  EXPECT_FALSE(run.form.AssistRows[2]->Hex.Checked());
  EXPECT_EQ(run.form.Bat_VolMax.ItemIndex(), 2);
  EXPECT_TRUE(run.form.RdOldData.Checked());
  EXPECT_EQ(run.form.PageControl1.ActivePageIndex(), 0);  // start-up always opens the first page
}

// A stored `TabIndex` of 3 is first applied and then overridden. `TabSheet9` stays hidden, and
// shut-down writes the page actually active, which is 0.
TEST_F(Startup, tabIndexThreeStillOpensOnTheFirstPageAndShutDownWritesTheActiveOne) {
  Write("[Form]\r\nTabIndex=3\r\n");
  Run run(file);
  int pageChanges = 0;
  run.form.PageControl1.OnChange.Set([&] { ++pageChanges; });
  ASSERT_TRUE(run.console.FormCreate());
  // The handler is set before `FormCreate`, so it counts the restore to page 3 and then the return
  // to page 0.
  EXPECT_EQ(pageChanges, 2);  // the restored page, then back to the first
  EXPECT_EQ(run.form.PageControl1.ActivePageIndex(), 0);
  EXPECT_FALSE(run.form.TabSheet9.TabVisible());
  ASSERT_TRUE(run.console.FormDestroy());
  EXPECT_EQ(Saved().ReadInteger("Form", "TabIndex", -1), 0);
}

// `Test__Mode=1` shows the control, and shut-down writes `1` back, so a second run still shows it.
// Writing `0` hides it again.
TEST_F(Startup, testModeFollowsTheFileAndShutDownWritesItsVisibilityBack) {
  Write("[Product SN]\r\nTest__Mode=1\r\n");
  for (int runNo = 0; runNo < 2; ++runNo) {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    EXPECT_TRUE(run.form.TestMode.Visible()) << "run " << runNo;
    ASSERT_TRUE(run.console.FormDestroy());
    EXPECT_EQ(Saved().ReadString("Product SN", "Test__Mode", "?"), "1");
  }
  Write("[Product SN]\r\nTest__Mode=0\r\n");
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_FALSE(run.form.TestMode.Visible());
}

// A `0` takes effect for the run that reads it, but shut-down writes `1`, so the following run
// inherits again.
TEST_F(Startup, inheritFlagZeroIsHonouredForOneRunAndReplacedByOne) {
  Write("[Product SN]\r\nAlwInherit_EID=0\r\n");
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    EXPECT_FALSE(run.console.InheritEquipmentNumber());
    ASSERT_TRUE(run.console.FormDestroy());
  }
  EXPECT_EQ(Saved().ReadString("Product SN", "AlwInherit_EID", "?"), "1");
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_TRUE(run.console.InheritEquipmentNumber());
}

// Foreign content is preserved: a leading comment, the blank line, unknown sections and keys, and
// raw bytes.
TEST_F(Startup, otherSectionsCommentsAndKeysSurviveShutDown) {
  Write(
      "; site notes\r\n"
      "[Window Tool]\r\n"
      "Left=12\r\n"
      "\r\n"
      "[stationid]\r\n"
      "current=1234abcd\r\n"
      "Comment=kept\r\n"
      "[Zeta]\r\n"
      "Z=\xD6\xD0\r\n");  // a GBK character, passed through untouched
  {
    // Section and key names match without regard to case: `[stationid]` and `current` are read as
    // StationID/Current.
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    EXPECT_EQ(run.form.nStation.Text(), "1234abcd");
    ASSERT_TRUE(run.console.FormDestroy());
  }
  const std::string bytes = Slurp(file);
  // Our keys are replaced in place or added at the end of their section.
  EXPECT_EQ(bytes.rfind("; site notes\r\n[Window Tool]\r\nLeft=12\r\n\r\n[stationid]\r\ncurrent=1234abcd\r\n"
                        "Comment=kept\r\nNewSID=FFFFFFFF\r\n[Zeta]\r\nZ=\xD6\xD0\r\n",
                        0),
            0u);
}

// Non-numeric or non-`0`/`1` text gives the default: `Bat_VolMax=1x` gives index 0,
// `RenewData=yes` gives checked, and `Test__Mode=on` gives hidden.
TEST_F(Startup, unreadableValuesGiveTheDefaults) {
  Write("[Form]\r\nTabIndex=abc\r\n[Para]\r\nBat_VolMax=1x\r\n[Product SN]\r\nRenewData=yes\r\nTest__Mode=on\r\n");
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_EQ(run.form.Bat_VolMax.ItemIndex(), 0);
  EXPECT_TRUE(run.form.RenewData.Checked());
  EXPECT_FALSE(run.form.TestMode.Visible());
}

// `NewSID=12345` is kept on its own control as it is, but it also resets the current station to
// `FFFFFFFF`, even though `0000ABCD` was stored.
TEST_F(Startup, badNewStationNumberResetsTheCurrentOneWhateverItHolds) {
  Write("[StationID]\r\nCurrent=0000ABCD\r\nNewSID=12345\r\n");
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_EQ(run.form.nNewST.Text(), "12345");
  EXPECT_EQ(run.form.nStation.Text(), "FFFFFFFF");
  EXPECT_EQ(run.console.LastStation(), "FFFFFFFF");
}

// With `RenewData` cleared, the four production controls are hidden. Checking the box afterwards
// shows them again through its own handler.
TEST_F(Startup, renewDataUncheckedHidesTheProductionGroups) {
  Write("[Product SN]\r\nRenewData=0\r\n");
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  for (ui::Control* c : std::initializer_list<ui::Control*>{&run.form.Bat_VolMax, &run.form.GroupBox3,
                                                            &run.form.GroupBox5, &run.form.ledt_OpCmps})
    EXPECT_FALSE(c->Visible()) << c->Name();
  // Only one of the four is checked after re-enabling. This relies on the visibility handler
  // rather than on start-up.
  run.form.RenewData.SetChecked(true);
  EXPECT_TRUE(run.form.GroupBox3.Visible());
}

// If the module lists stay empty, the combos cannot select index 5 or 7. Shut-down still writes
// the stored indices and not -1, so a later run that does fill the lists restores them.
TEST_F(Startup, moduleSelectionsSurviveRunsWhoseListsAreNotFilled) {
  Write("[Para]\r\nM485_Style=5\r\nT485_Style=7\r\n");
  {
    Run run(file);
    // An empty `std::function` skips the fill step entirely, which leaves both combos with no
    // items.
    run.console.hooks.fillModuleLists = {};
    ASSERT_TRUE(run.console.FormCreate());
    EXPECT_EQ(run.form.M485_Style.ItemIndex(), -1);
    ASSERT_TRUE(run.console.FormDestroy());
  }
  EXPECT_EQ(Saved().ReadInteger("Para", "M485_Style", -1), 5);
  EXPECT_EQ(Saved().ReadInteger("Para", "T485_Style", -1), 7);
  Run run(file);
  // Eighteen names, so both 5 and 7 are valid indices.
  run.console.hooks.fillModuleLists = [&] {
    std::vector<std::string> names;
    for (int i = 0; i < 18; ++i) names.push_back("m" + std::to_string(i));
    run.form.M485_Style.SetItems(names);
    run.form.T485_Style.SetItems(names);
  };
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_EQ(run.form.M485_Style.ItemIndex(), 5);
  EXPECT_EQ(run.form.T485_Style.ItemIndex(), 7);
}

// Each hook records what the form showed when it ran. Definitions load before the station is read
// (it still shows `FFFFFFFF`). Firmware images reset after it is read (`0000ABCD`). The command
// selection then sees the two `T485` fields, each holding `20 ` with a trailing space, and
// clearing the pending report comes last.
TEST_F(Startup, stepsRunInOrderAroundTheSettings) {
  Write("[StationID]\r\nCurrent=0000ABCD\r\n");
  Run run(file);
  std::vector<std::string> steps;
  auto& f = run.form;
  run.console.hooks.loadDefinitions = [&](const std::string& menu, const std::string& cache) {
    steps.push_back("definitions " + menu + " " + cache + " station " + f.nStation.Text());
    return true;
  };
  run.console.hooks.fillModuleLists = [&] { steps.push_back("modules"); };
  run.console.hooks.resetFirmwareImages = [&] { steps.push_back("images station " + f.nStation.Text()); };
  run.console.hooks.selCmdChange = [&] { steps.push_back("selcmd " + f.T485_ADn.Text() + "|" + f.T485_AUp.Text()); };
  run.console.hooks.clearPendingReport = [&] { steps.push_back("report"); };
  // A query lease is held going into start-up, and `FormCreate` must leave no worker busy and the
  // link stopped.
  auto lease = run.link.TakeLease(protocol::WorkerKind::Query);
  ASSERT_TRUE(lease);
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_EQ(steps, (std::vector<std::string>{"definitions EG_menu.txt ECmdIndex station FFFFFFFF", "modules",
                                             "images station 0000ABCD", "selcmd 20 |20 ", "report"}));
  EXPECT_FALSE(run.link.WorkerBusy());
  EXPECT_EQ(run.link.LinkMode.load(), LinkStopped);
}

// Once `loadDefinitions` fails, `FormCreate` returns false and requests exactly one close. The
// settings are never read, so the station keeps its design value and not the seeded `0000ABCD`.
TEST_F(Startup, definitionsThatCannotBeLoadedEndTheProgramBeforeTheSettingsAreRead) {
  Write("[StationID]\r\nCurrent=0000ABCD\r\n");
  Run run(file);
  int closeRequests = 0;
  run.form.Main.Subscribe([&](const ui::Change& c) {
    if (c.prop == ui::Prop::Request && c.a == ui::Form::CloseRequest) ++closeRequests;
  });
  run.console.hooks.loadDefinitions = [](const std::string&, const std::string&) { return false; };
  EXPECT_FALSE(run.console.FormCreate());
  EXPECT_EQ(closeRequests, 1);
  EXPECT_EQ(run.form.nStation.Text(), "FFFFFFFF");
}

// A pseudo-terminal provides a real openable path. Only names that open are offered, but the
// `Extra` value is written back with its spaces trimmed and both names kept.
TEST_F(Startup, extraPortNamesFromTheSettingsAreOffered) {
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  Write("[Ports]\r\nExtra= " + pty.SlavePath() + " , /nonexistent/ttyX\r\n");
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    auto items = run.form.ComPort.Items();
    EXPECT_NE(std::find(items.begin(), items.end(), pty.SlavePath()), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "/nonexistent/ttyX"), items.end());  // does not open
    ASSERT_TRUE(run.console.FormDestroy());
  }
  EXPECT_EQ(Saved().ReadString("Ports", "Extra", ""), pty.SlavePath() + ",/nonexistent/ttyX");
}

// The extra port is the pseudo-terminal, so the last item of the port list has a path that exists
// on the next run.
TEST_F(Startup, theWindowsSizePlaceSplitterColumnsPortAndWrapComeBackNextRun) {
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  Write("[Ports]\r\nExtra=" + pty.SlavePath() + "\r\n");
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    auto& f = run.form;
    // 1136 is the design width. A run without a stored `Window` uses it.
    EXPECT_EQ(f.Main.GetBounds().width, 1136);  // the first run has the design's size
    f.Main.SetBounds({20, 30, 1400, 900});
    f.Panel2.SetBounds({0, 53, 820, 669});
    f.SET_Info.SetColWidth(1, 222);
    f.ComPort.SetItemIndex(f.ComPort.ItemCount() - 1);  // the pseudo-terminal, after any real port
    EXPECT_TRUE(f.Memo1.WordWrap());                    // on until the operator turns it off
    run.console.WrapLinesClick();
    f.PaneTraffic.Click();
    f.PaneTimes.Click();
    ASSERT_TRUE(run.console.FormDestroy());
  }
  // The form's own keys are as they were; ours sit in a section of their own.
  platform::IniFile ini = Saved();
  // Bounds are written as left, top, width, height.
  EXPECT_EQ(ini.ReadString("Session", "Window", ""), "20,30,1400,900");
  EXPECT_EQ(ini.ReadString("Form", "TabIndex", "?"), "0");
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    auto& f = run.form;
    EXPECT_EQ(f.Main.GetBounds().width, 1400);
    EXPECT_EQ(f.Main.GetBounds().top, 30);
    EXPECT_EQ(f.Panel2.GetBounds().width, 820);
    // Resizing at the remembered size keeps the splitter at 820 instead of rescaling it.
    f.Main.OnResize();  // the window shows at the remembered size: the splitter stays
    EXPECT_EQ(f.Panel2.GetBounds().width, 820);
    f.Main.SetBounds({20, 30, 1750, 900});
    f.Main.OnResize();  // wider: the pages keep their share
    // The pages keep their share of the width: 820 of 1400 becomes 820 × 1750 / 1400 = 1025.
    EXPECT_EQ(f.Panel2.GetBounds().width, 1025);
    EXPECT_EQ(f.SET_Info.ColWidth(1), 222);
    // Column 0 was not changed, so it keeps its design width of 51.
    EXPECT_EQ(f.SET_Info.ColWidth(0), 51);
    EXPECT_EQ(f.ComPort.ItemText(), pty.SlavePath());
    EXPECT_FALSE(f.Memo1.WordWrap());
    EXPECT_FALSE(f.WrapLines.Checked());
    EXPECT_EQ(f.Memo1.Showing(), ui::Memo::Shown::Traffic);
    EXPECT_TRUE(f.PaneTraffic.Checked());
    EXPECT_FALSE(f.PaneAll.Checked());
    EXPECT_TRUE(f.Memo1.ShowTimes());
    EXPECT_TRUE(f.PaneTimes.Checked());
  }
  // Values that no longer make sense are left out; a reader that only borrows the file
  // (the command line) takes none of them and writes nothing.
  Write("[Session]\r\nWindow=1,2,3\r\nSplitter=huge\r\nSET_Info=1,2\r\nPort=/dev/gone\r\n");
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    // The bad values are ignored and the design values are used instead: a width of 1136, a
    // splitter of 701 and a column of 106. Three fields are not a valid window, and `huge` is not
    // a width.
    EXPECT_EQ(run.form.Main.GetBounds().width, 1136);
    EXPECT_EQ(run.form.Panel2.GetBounds().width, 701);
    EXPECT_EQ(run.form.SET_Info.ColWidth(1), 106);
  }
  Write("[Session]\r\nWindow=20,30,1400,900\r\n");
  {
    // A front end that borrows the window's settings writes none.
    omt::testing::CoreRun borrowing(console::Folders{OMT_BIN_DIR, dir.string(), dir.string()},
                                    console::SettingsPaths{file.string(), ""});
    // With an empty write path and the session not remembered, the stored window of 1400 is not
    // applied. The checks below show the file left byte for byte as it was.
    borrowing.console.SetRememberSession(false);
    ASSERT_TRUE(borrowing.console.FormCreate());
    EXPECT_EQ(borrowing.form.Main.GetBounds().width, 1136);
    ASSERT_TRUE(borrowing.console.FormDestroy());
  }
  EXPECT_EQ(Slurp(file), "[Session]\r\nWindow=20,30,1400,900\r\n");
}

// Each dimension is capped at 7680 and each position at ±32767. The splitter, stored at 29000, is
// cut down to fit the cut window.
TEST_F(Startup, aWindowLargerThanAnyScreenComesBackCutAndIsWrittenBackCut) {
  // 30000 x 30000 would make the window take gigabytes before it ever shows.
  Write("[Session]\r\nWindow=-90000,40000,30000,30000\r\nSplitter=29000\r\n");
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    const ui::Bounds b = run.form.Main.GetBounds();
    EXPECT_EQ(b.width, 7680);
    EXPECT_EQ(b.height, 7680);
    EXPECT_EQ(b.left, -32767);
    EXPECT_EQ(b.top, 32767);
    EXPECT_LE(run.form.Panel2.GetBounds().width, b.width);
    ASSERT_TRUE(run.console.FormDestroy());
  }
  // Shut-down writes the cut values, so the oversized ones are not read again on the next run.
  EXPECT_EQ(Saved().ReadString("Session", "Window", ""), "-32767,32767,7680,7680");
}

// The write path is an existing folder, so saving fails. `FormDestroy` returns false, and the last
// prompt starts with the fixed message and the path, followed by a non-empty reason.
TEST_F(Startup, settingsThatCannotBeWrittenAtShutDownAreReportedWithTheReason) {
  fs::create_directories(dir / "taken");  // a folder where the file should be
  Run run(file, dir / "taken");
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_FALSE(run.console.FormDestroy());
  const auto asked = run.prompts.Questions();
  ASSERT_FALSE(asked.empty());
  const std::string text = asked.back().text;
  EXPECT_EQ(text.rfind("Settings not saved: cannot write " + (dir / "taken").string() + ": ", 0), 0u) << text;
  EXPECT_GT(text.size(), ("Settings not saved: cannot write " + (dir / "taken").string() + ": ").size()) << text;
}

TEST_F(Startup, captionsAndShapesAfterStartUp) {
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  auto& f = run.form;
  EXPECT_EQ(f.GroupBox2.Caption(), "Communication Mode");
  EXPECT_EQ(f.nStation.Caption(), "StationID");
  EXPECT_EQ(f.SetInfo_TabSh.Caption(), "OMT-Seting");
  EXPECT_EQ(f.Modify_BPS.Caption(), "SerailComPort Bitrate");
  EXPECT_EQ(f.Label8.Caption(), "--NoFault");
  EXPECT_EQ(f.RTInfo_SNoAll.Caption(), "NONE");
  EXPECT_EQ(f.SetAlmInfo.Caption(), "SET");
  EXPECT_EQ(f.Report_2.Caption(), "开站上报");  // not in the English set
  EXPECT_EQ(f.ComState.Items(), (std::vector<std::string>{"On", "Off"}));
  EXPECT_EQ(f.ComState.ItemIndex(), 1);
  EXPECT_EQ(f.cb_EqStyle.Items()[1], "02 SelectedFreq.Repeater");
  EXPECT_EQ(f.cb_EqStyle.Items()[2], "03 光纤直接耦合近机");
  EXPECT_EQ(f.Memo1.Lines(),
            (std::vector<std::string>{
                "PCLink: Select correct serial communication port, then press [AutomaticGetAll].",
                "Hint: Double clicking mouse or pressing right button will clear the text in [Message] window."}));
  EXPECT_EQ(f.Eqip_Info.Row(0),
            (std::vector<std::string>{"ParaID", "EquimentInfo.", "CurrentSetting", "NewSetting", "Memo", "Select"}));
  EXPECT_EQ(f.RT_Alarm.Row(0), (std::vector<std::string>{"ParaID", "Alarm Items", "Alarm Status", "Memo", "Select"}));
  EXPECT_EQ(f.SET_Info.ColWidths(), (std::vector<int>{51, 106, 112, 95, 51, 116, 34}));
  for (ui::StringGrid* g : {&f.Eqip_Info, &f.WG_Info, &f.Alarm_Info, &f.RT_Alarm, &f.SET_Info, &f.RT_Info}) {
    EXPECT_EQ(g->RowCount(), 5) << g->Name();
    EXPECT_FALSE(g->Enabled()) << g->Name();
  }
  EXPECT_FALSE(f.Report_GroupB.Visible());
  EXPECT_TRUE(f.rdg_GSMorCDMA.Visible());
  EXPECT_FALSE(f.gb_CalCRC.Visible());
  EXPECT_FALSE(f.TabSheet3.TabVisible());
  EXPECT_TRUE(f.PC_Lnk.Checked());
  EXPECT_TRUE(f.UseIDTab.Checked());
  EXPECT_FALSE(f.RdEqipInfo.Enabled());
  EXPECT_FALSE(f.NoStopQry.Enabled());
}

// Every control the handlers name sits in the window's layout tree, so the window can show it.
TEST(MainFormLayout, everyNamedControlIsReachableFromTheMainWindow) {
  // A default-built form with no console; only its layout tree is examined.
  ui::MainForm f;
  std::set<std::string> names;
  // The walk is depth-first from the main window. Each name must be new, and every page of a page
  // control must have that control as its parent.
  std::function<void(const ui::Control&)> walk = [&](const ui::Control& c) {
    EXPECT_TRUE(names.insert(c.Name()).second) << "duplicate " << c.Name();
    if (auto* pc = dynamic_cast<const ui::PageControl*>(&c)) {
      for (int i = 0; i < pc->PageCount(); ++i) {
        EXPECT_EQ(pc->Page(i)->Parent(), pc);
      }
    }
    for (auto* child : c.Children()) walk(*child);
  };
  walk(f.Main);
  for (const char* n :
       {"Panel1",        "GroupBox2",      "PC_Lnk",     "Modem_Lnk",      "GPRS_Lnk",      "TCPUDP_Lnk",
        "Label12",       "ComPort",        "GetComPort", "ComState",       "GroupBox1",     "AutoGetStID",
        "nStation",      "Eqip_ID",        "Eq_Phone",   "Panel2",         "PageControl1",  "OMT_EqWG",
        "Panel5",        "Eqip_Info",      "UseIDTab",   "Get0x0009",      "bt_0x0009T",    "bt_GetAllD",
        "AutoGetAll",    "sl_SelEqS",      "cb_EqStyle", "EqInfo_GBox",    "EqInfo_SelAll", "EqInfo_SNoAll",
        "RdEqipInfo",    "WrEqipInfo",     "Panel6",     "WG_Info",        "WGInfo_GBox",   "Report_GroupB",
        "rdg_GSMorCDMA", "AlrmInfo_TabSh", "Panel7",     "Alarm_Info",     "AlrmInfo_GBox", "Alm_AllEn",
        "Alm_AllDis",    "Panel8",         "RT_Alarm",   "RTAlrm_GBox",    "Alarm_ACK",     "bt_ClrAllAlrm",
        "Label25",       "Image1",         "Image2",     "Label8",         "Label13",       "SetInfo_TabSh",
        "SET_Info",      "SETInfo_GBox",   "TestMode",   "bt_FTestMode",   "RTInfo_TabSh",  "RT_Info",
        "RTInfo_GBox",   "NoStopQry",      "Label24",    "QryRTI_Interv",  "UpDown5",       "TabSheet4",
        "Com1Watch",     "C1BinWatch",     "Com2Watch",  "Com3Watch",      "StopComWatch",  "Modify_BPS",
        "ComAssist",     "Label23",        "gb_CalCRC",  "CRCEdit",        "Button1",       "bt_RsetPkID",
        "edt_RsetPkID",  "TabSheet9",      "TabSheet2",  "TabSheet3",      "TabSheet5",     "Image3",
        "SaveBFile",     "SaveLenth",      "nNewST",     "Splitter1",      "Panel3",        "PageControl2",
        "TabSheet7",     "Memo1",          "StatusBar1", "ComAssistSend15"}) {
    // Each listed control name must have been reached by the walk.
    EXPECT_TRUE(names.count(n)) << n;
  }
  EXPECT_EQ(f.PageControl1.PageCount(), 6);
  EXPECT_EQ(f.Memo1.GetPopupMenu(), &f.PopupMenu1);
  // The form's four items, then ours.
  ASSERT_EQ(f.PopupMenu1.Children().size(), 10u);
  EXPECT_EQ(f.PopupMenu1.Children()[3], &f.N3);
  EXPECT_EQ(f.PopupMenu1.Children()[4], &f.WrapLines);
  EXPECT_EQ(f.AssistRows[15]->Send.Caption(), "16");
  // Rows are stacked 23 apart from 28, so row 15 sits at 28 + 345 = 373.
  EXPECT_EQ(f.AssistRows[15]->Send.GetBounds().top, 28 + 23 * 15);
  EXPECT_EQ(f.StatusBar1.PanelWidths(), (std::vector<int>{300, 300, 168}));
  EXPECT_EQ(f.STimer.Interval(), 20);
}

// The write path lies under a plain file, so its folder cannot exist. Exactly one prompt is shown,
// naming the blocking file, and the seeded read file is untouched.
TEST_F(Startup, settingsThatCannotBeWrittenAreReportedAndTheOldFileIsKept) {
  Write("[StationID]\r\nCurrent=0000ABCD\r\n");
  const fs::path blocked = dir / "not_a_folder";
  { std::ofstream(blocked) << "x"; }
  Run run(file, blocked / "omt.INI");
  ASSERT_TRUE(run.console.FormCreate());
  EXPECT_FALSE(run.console.FormDestroy());
  ASSERT_EQ(run.prompts.Questions().size(), 1u);
  EXPECT_NE(run.prompts.Questions()[0].text.find("not_a_folder"), std::string::npos);
  EXPECT_EQ(Slurp(file), "[StationID]\r\nCurrent=0000ABCD\r\n");
}

// Parent folders of the write path are created as needed. The value read from the seeded file
// lands in the new file, and the read file is left unchanged.
TEST_F(Startup, settingsLocationFallsBackToTheUserFolderWhenTheProgramFolderIsMissing) {
  // The read path is the installed file; the write path a folder still to be created.
  Write("[Phone]\r\nEq_Phone=10086\r\n");
  const fs::path own = dir / "config" / "omt" / "omt.INI";
  {
    Run run(file, own);
    ASSERT_TRUE(run.console.FormCreate());
    EXPECT_EQ(run.form.Eq_Phone.Text(), "10086");
    ASSERT_TRUE(run.console.FormDestroy());
  }
  platform::IniFile ini;
  ASSERT_TRUE(ini.Load(own.string()));
  EXPECT_EQ(ini.ReadString("Phone", "Eq_Phone", ""), "10086");
  EXPECT_EQ(Slurp(file), "[Phone]\r\nEq_Phone=10086\r\n");
}

// Four mixed TCP and RFC 2217 addresses, one of them IPv6, plus a fifth, to overflow the list of
// remembered ports.
TEST_F(Startup, typedAddressesJoinThePortListOutliveARefreshAndComeBackNextRun) {
  const std::vector<std::string> typed = {"tcp://127.0.0.1:4001", "rfc2217://127.0.0.1:7000", "tcp://[::1]:4002",
                                          "rfc2217://127.0.0.1:7001", "tcp://127.0.0.1:4003"};
  auto items = [](ui::ComboBox& c) { return c.Items(); };
  auto has = [&](ui::ComboBox& c, const std::string& n) {
    const auto all = items(c);
    return std::find(all.begin(), all.end(), n) != all.end();
  };
  {
    Run run(file);
    ASSERT_TRUE(run.console.FormCreate());
    auto& f = run.form;
    for (const auto& a : typed) {
      // `SetText` alone does not fire the change event, so `OnChange` is called by hand, as typing
      // would.
      f.ComPort.SetText(a);
      f.ComPort.OnChange();
      EXPECT_EQ(f.ComPort.ItemText(), a);
    }
    // A name that is no address is left to the open to refuse, not remembered.
    f.ComPort.SetText("tcp://127.0.0.1");
    f.ComPort.OnChange();
    EXPECT_FALSE(has(f.ComPort, "tcp://127.0.0.1"));
    // Choosing a remembered one makes it the latest; the oldest beyond four is forgotten.
    f.ComPort.SetText(typed[1]);
    f.ComPort.OnChange();
    run.console.GetComPortClick();
    EXPECT_FALSE(has(f.ComPort, typed[0]));
    for (size_t i = 1; i < typed.size(); ++i) EXPECT_TRUE(has(f.ComPort, typed[i])) << typed[i];
    ASSERT_TRUE(run.console.FormDestroy());
  }
  // Most recent first: `typed[1]`, then `typed[4]`, `typed[3]` and `typed[2]`, in reverse order of
  // typing.
  EXPECT_EQ(Saved().ReadString("Session", "RecentPorts", ""),
            typed[1] + "," + typed[4] + "," + typed[3] + "," + typed[2]);
  Run run(file);
  ASSERT_TRUE(run.console.FormCreate());
  // The restored entries are present again in a fresh run.
  for (size_t i = 1; i < typed.size(); ++i) EXPECT_TRUE(has(run.form.ComPort, typed[i])) << typed[i];
}
