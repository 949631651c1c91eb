// The console over the real definitions and active list of the repeater layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/console.h"
#include "console/requests.h"
#include "console/texts.h"
#include "platform/pty.h"
#include "platform/text.h"
#include "protocol/repeater.h"
#include "tests/support/core_rig.h"
#include "tests/support/fifo.h"
#include "tests/support/wait.h"

using namespace omt;
using omt::Grid;
namespace fs = std::filesystem;

namespace {

class WithDefinitions : public omt::testing::CoreRig {
 protected:
  // Definitions are read from, and their cache written to, the working directory.
  WithDefinitions() : CoreRig("omt_condefs", console::Folders{".", ".", "."}) {}
  // Entering dir before each test makes the constructor's '.' folders point at the rig's folder,
  // where the checks look for ECmdIndex.
  void SetUp() override { EnterDir(); }
  // Searches the data rows from 1 for the id in column 0. A missing id records a failure and
  // returns -1, so any later call on that row runs after the test has already failed.
  int RowOf(ui::StringGrid& g, const std::string& id) {
    for (int r = 1; r < g.RowCount(); ++r)
      if (g.Cell(0, r) == id) return r;
    ADD_FAILURE() << id << " not in " << g.Name();
    return -1;
  }
};

}  // namespace

TEST_F(WithDefinitions, startUpLoadsTheGsmFamilyAndRowsFollowTheirDefinitions) {
  // The menu file is copied in before FormCreate, which reads it and writes the ECmdIndex cache
  // beside it.
  fs::copy_file(fs::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", dir / "EG_menu.txt");
  ASSERT_TRUE(con->FormCreate());
  EXPECT_TRUE(fs::exists(dir / "ECmdIndex"));
  ASSERT_GT(repeater.Store().Count(), 0);

  std::string error;
  int line = 0;
  // On failure, error and line are filled in, so the assertion message names the bad line.
  ASSERT_TRUE(repeater.LoadModelTable((fs::path(OMT_SOURCE_DIR) / "data" / "机型文件" / "光纤宽带远机.txt").string(),
                                      omt::console::TargetFromForm(form, link), &error, &line))
      << error << " line " << line;
  // The rebuild enables the pages through the console.
  EXPECT_TRUE(form.RdEqipInfo.Enabled());
  EXPECT_TRUE(form.Alm_AllEn.Enabled());

  // 0x0002 is not editable; the station number is.
  form.Eqip_Info.OnSelectCell(3, RowOf(form.Eqip_Info, "0x0002"));
  EXPECT_FALSE(form.Eqip_Info.Editing());
  form.WG_Info.OnSelectCell(3, RowOf(form.WG_Info, "0x0101"));
  EXPECT_TRUE(form.WG_Info.Editing());
  // A uint1 management row takes three digits.
  const int r = RowOf(form.WG_Info, "0x0141");
  form.WG_Info.OnSelectCell(3, r);
  form.WG_Info.OnSetEditText(3, r, "1234");
  EXPECT_EQ(form.WG_Info.Cell(3, r), "123");
}

TEST_F(WithDefinitions, missingMenuFileEndsTheProgramWithTheLoadersMessage) {
  EXPECT_FALSE(con->FormCreate());
  ASSERT_EQ(prompts.Questions().size(), 1u);
  // rfind from position 0 matches only at the start, so this checks that the message begins with
  // the loader's text.
  EXPECT_EQ(prompts.Questions()[0].text.rfind("打开文件错误", 0), 0u);
}

TEST_F(WithDefinitions, aBadMenuFileIsToldInTheWindowsLanguage) {
  std::ofstream(dir / "EG_menu.txt") << "version:x\n[FLASH]\n0x0002 broken\n";
  // English is set for the inner scope and Chinese put back on leaving it, so the language is
  // restored before the checks and for later tests.
  struct English {
    English() { console::SetLanguage(console::Language::English); }
    ~English() { console::SetLanguage(console::Language::Chinese); }
  };
  {
    English english;
    EXPECT_FALSE(con->FormCreate());
  }
  ASSERT_EQ(prompts.Questions().size(), 1u);
  EXPECT_EQ(prompts.Questions()[0].text, "File error\nEG_menu.txt line 3: missing type");
}

TEST_F(WithDefinitions, pageButtonsStartTheRepeatersWorkers) {
  fs::copy_file(fs::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", dir / "EG_menu.txt");
  ASSERT_TRUE(con->FormCreate());
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  form.ComPort.SetItems({pty.SlavePath()});
  form.ComPort.SetItemIndex(0);
  // A short send wait keeps the worker quick.
  link.SetSendWaitMs(20);

  // The SMS link needs an equipment number before a list fetch.
  form.Modem_Lnk.SetChecked(true);
  // On the modem link, a list fetch without an equipment number stops at a prompt and starts no
  // worker.
  form.Get0x0009.Click();
  ASSERT_EQ(prompts.Questions().size(), 1u);
  EXPECT_EQ(prompts.Questions()[0].text, "设备编号未填写！");
  EXPECT_EQ(prompts.Questions()[0].title, "提示");
  EXPECT_FALSE(repeater.WorkerRunning());
  form.PC_Lnk.SetChecked(true);
  // Choosing the SMS link emptied the pages; a model table fills them again.
  ASSERT_TRUE(repeater.LoadModelTable((fs::path(OMT_SOURCE_DIR) / "data" / "机型文件" / "光纤宽带远机.txt").string(),
                                      omt::console::TargetFromForm(form, link), nullptr, nullptr));

  // Nothing ticked on the direct link: the query worker ticks the page and sends a query.
  form.RdEqipInfo.Click();
  // The pty is read with 3000 for the query bytes, and the worker is joined before its tick is
  // checked. The sent bytes must begin with 0x7E.
  auto sent = pty.Read(3000);
  repeater.WaitWorker();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), 0x7E);
  EXPECT_EQ(form.Eqip_Info.Cell(5, 1), "√");
}

TEST_F(WithDefinitions, filesComeFromTheDataFolderGivenAndDerivedFilesGoToTheWorkFolder) {
  // The working directory (dir) holds nothing; the data folder is elsewhere.
  const fs::path data = dir / "share", work = dir / "cache";
  fs::create_directories(data / "机型文件");
  fs::copy_file(fs::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", data / "EG_menu.txt");
  fs::copy_file(fs::path(OMT_SOURCE_DIR) / "data" / "机型文件" / "光纤宽带远机.txt",
                data / "机型文件" / "光纤宽带远机.txt");
  // A one-id test file. With TestMode checked the rebuild merges it, which is how 0x0010 reaches
  // Eqip_Info.
  std::ofstream(data / "TestMod.txt") << "[CMD INDEX]\n0x0010\nEND\n";
  con->SetDataFolders(data.string(), work.string());
  ASSERT_TRUE(con->FormCreate());
  EXPECT_TRUE(fs::exists(work / "ECmdIndex"));
  EXPECT_FALSE(fs::exists(dir / "ECmdIndex"));

  form.UseIDTab.SetChecked(false);
  form.TestMode.SetChecked(true);   // the rebuild merges TestMod.txt
  form.cb_EqStyle.SetItemIndex(3);  // "04 光纤宽带远机"
  ASSERT_TRUE(con->cb_EqStyleChange());
  EXPECT_GT(RowOf(form.Eqip_Info, "0x0010"), 0);
  // A model whose file the data folder lacks: the pane names it as before.
  form.cb_EqStyle.SetItemIndex(4);
  EXPECT_FALSE(con->cb_EqStyleChange());
  EXPECT_EQ(form.Memo1.Line(form.Memo1.LineCount() - 1), "打开菜单文件 \"机型文件/干线放大器.txt\" 错误");
}

TEST_F(WithDefinitions, filesSavedAsUtf8AreNamedOnceEachAndASettingsFifoIsNamedNotWaitedOn) {
  // Copies a GBK file as UTF-8 text, so the console meets its files in the other encoding.
  auto asUtf8 = [](const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    const std::string gbk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(to, std::ios::binary) << platform::GbkToUtf8(gbk);
  };
  asUtf8(fs::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", dir / "EG_menu.txt");
  fs::create_directories(dir / "机型文件");
  asUtf8(fs::path(OMT_SOURCE_DIR) / "data" / "机型文件" / "光纤宽带远机.txt", dir / "机型文件" / "光纤宽带远机.txt");
  // The settings file is replaced by a FIFO, which a plain open for reading would block on until a
  // writer came.
  const std::string ini = (dir / "omt.INI").string();
  fs::remove(ini);
  ASSERT_TRUE(omt::testing::MakeFifo(ini));

  bool created = false;
  // FormCreate must return while no writer holds the FIFO. The pane then names the file and says
  // the defaults are used.
  EXPECT_TRUE(omt::testing::ReturnsWithoutTheOtherEnd(ini, [&] { created = con->FormCreate(); }));
  ASSERT_TRUE(created);
  EXPECT_TRUE(omt::testing::MemoHas(form.Memo1,
                                    "Settings not read from " + ini + ": not a regular file; the defaults are used"));
  form.UseIDTab.SetChecked(false);
  form.cb_EqStyle.SetItemIndex(3);  // "04 光纤宽带远机"
  ASSERT_TRUE(con->cb_EqStyleChange());
  // Counts pane lines containing the text, so a file named twice would count 2.
  auto count = [&](const std::string& part) {
    int n = 0;
    for (const auto& l : form.Memo1.Lines()) n += l.find(part) != std::string::npos;
    return n;
  };
  // Both files have been read by the end of the rebuild, yet each UTF-8 notice appears exactly
  // once.
  EXPECT_EQ(count("EG_menu.txt looks saved as UTF-8"), 1);
  EXPECT_EQ(count("光纤宽带远机.txt looks saved as UTF-8"), 1);
}
