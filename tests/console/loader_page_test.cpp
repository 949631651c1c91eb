// The firmware page's handlers: opening an image through the file dialog, the checked fields, the
// factory save, and the download over the selected serial port against the simulated board,
// whose boot loader takes the line on its banner and gives it back with the programmed settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "console/console.h"
#include "loader/image_writers.h"
#include "platform/clock.h"
#include "simulator/repeater_sim.h"
#include "tests/support/core_rig.h"
#include "tests/support/wait.h"

using namespace omt;
using omt::testing::MemoHas;
using omt::testing::WaitFor;
namespace fs = std::filesystem;

namespace {

const fs::path kSamples = fs::path(OMT_SOURCE_DIR) / "data" / "firmware";

// A file dialog that remembers what it was shown and, like some dialogs, moves the working
// directory to where the file was found.
class DialogPrompts : public ui::ScriptedPrompts {
 public:
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& folder) override {
    filters.push_back(filter);
    folders.push_back(folder);
    std::error_code ec;
    fs::current_path("/", ec);
    return ScriptedPrompts::OpenFile(title, filter, folder);
  }
  std::vector<std::string> filters, folders;
};

// What the link's events told of downloads: each progress percentage and the outcomes.
struct DownloadEvents {
  explicit DownloadEvents(protocol::EventBus& bus) : bus(bus) {
    sub = bus.Subscribe([this](const protocol::Event& e) {
      std::lock_guard lock(mu);
      if (auto* p = std::get_if<protocol::DownloadProgress>(&e)) percents.push_back(p->percent);
      if (auto* d = std::get_if<protocol::DownloadEnded>(&e)) ended.push_back(d->outcome);
    });
  }
  ~DownloadEvents() { bus.Unsubscribe(sub); }
  protocol::EventBus& bus;
  int sub = 0;
  std::mutex mu;
  std::vector<int> percents;
  std::vector<protocol::Outcome> ended;
};

class LoaderPage : public omt::testing::CoreRig {
 protected:
  LoaderPage() : CoreRig("omt_loaderpage") {}
  void SetUp() override {
    CopyFromBin({"EG_menu.txt"});
    EnterDir();
    ini = (dir / "omt.INI").string();
  }
  void TearDown() override {
    link.Workers().Wait();  // a download ends before the core goes
    CoreRig::TearDown();
  }
  void Start(const std::string& settings = "") {
    if (!settings.empty()) std::ofstream(ini, std::ios::binary) << settings;
    form.prompts = &dialogs;
    ASSERT_TRUE(con->FormCreate());
  }
  // The simulated repeater with its boot loader for `chip` on a pseudo-terminal, selected.
  void StartBoard(const sim::StandInChip& chip) {
    sim::RepeaterSim::Options o;
    o.driftEveryMs = 0;
    board = std::make_unique<sim::RepeaterSim>(o);
    board->AddDefaultTable();
    sim::BootLoaderSim::Options b;
    b.chip = &chip;
    board->AddBootLoader(b);
    ASSERT_TRUE(board->Start());
    form.ComPort.SetItems({board->PortPath()});
    form.ComPort.SetItemIndex(0);
  }
  bool Open(const fs::path& file) {
    dialogs.QueueFile(file.string());
    form.OpenF.OnClick();
    return con->ArmImage().chip >= 0;
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (auto& q : dialogs.Questions()) out.push_back(q.text);
    return out;
  }
  bool Download() {
    form.StDload.OnClick();
    return WaitFor([&] { return !link.Workers().Running(); }, 60000);
  }

  std::string ini;
  DialogPrompts dialogs;
};

TEST_F(LoaderPage, openShowsTheDialogWithItsFilterAndLastFileListsTheImageAndKeepsTheDirectory) {
  Start("[File Directory]\r\nArm_Dir_YD=/somewhere/old.Hex\r\n");
  form.PrdctSN_1.SetText("TZ1SN-");
  const size_t before = form.Memo1.LineCount();
  dialogs.QueueFile(std::nullopt);  // cancelled: nothing changes
  form.OpenF.OnClick();
  EXPECT_EQ(form.Memo1.LineCount(), before);
  ASSERT_TRUE(Open(kSamples / "demo-LPC2366.Hex"));
  EXPECT_EQ(dialogs.filters.back(), "Hex File(*.Hex),Bin File(*.Bin)|*.Hex;*.Bin");
  EXPECT_EQ(dialogs.folders, (std::vector<std::string>{"/somewhere/old.Hex", "/somewhere/old.Hex"}));
  EXPECT_EQ(fs::current_path(), dir);
  const std::string path = (kSamples / "demo-LPC2366.Hex").string();
  EXPECT_TRUE(MemoHas(form.Memo1, "打开文件" + path + " OK."));
  const auto listing = form.mm_ArmPrgrm.Lines();
  ASSERT_GE(listing.size(), 14u);
  EXPECT_EQ(listing[1], "当前打开文件:" + std::string(7, ' ') + path);
  EXPECT_EQ(listing[4], "CPU" + std::string(17, ' ') + "LPC2366");
  // The fields follow the image; a HEX file leaves the serial number alone.
  EXPECT_EQ(form.ledt_ULGain.Text(), loader::FieldText(con->ArmImage(), loader::CheckedField::ULGain));
  EXPECT_EQ(form.ledt_FactoryID.Text(), loader::FieldText(con->ArmImage(), loader::CheckedField::FactoryID));
  EXPECT_EQ(form.PrdctSN_1.Text(), "TZ1SN-");
  // The next dialog starts at this file, and shut-down keeps it.
  dialogs.QueueFile(std::nullopt);
  form.OpenF.OnClick();
  EXPECT_EQ(dialogs.folders.back(), path);
  ASSERT_TRUE(con->FormDestroy());
  platform::IniFile saved;
  saved.Load(ini);
  EXPECT_EQ(saved.ReadString("File Directory", "Arm_Dir_YD", "?"), path);
}

TEST_F(LoaderPage, failedOpenLeavesNoImageSoDownloadAndSaveSayNoFileIsOpen) {
  Start();
  ASSERT_TRUE(Open(kSamples / "demo-LPC2134.Bin"));
  const fs::path bad = dir / "broken.hex";
  std::ofstream(bad) << ":0400000001020304F1\n";
  EXPECT_FALSE(Open(bad));
  EXPECT_TRUE(MemoHas(form.Memo1, bad.string() + " 文件 1 行错误!"));
  EXPECT_TRUE(form.mm_ArmPrgrm.Lines().empty());
  form.ComPort.SetItems({"/dev/null"});
  form.ComPort.SetItemIndex(0);
  form.StDload.OnClick();
  form.SaveBFile.OnClick();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"未打开文件", "未打开文件"}));
  EXPECT_FALSE(link.Workers().Running());
  // With no port chosen the button does nothing at all.
  form.ComPort.SetItemIndex(-1);
  form.StDload.OnClick();
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(LoaderPage, checkedFieldsSnapBackToTheImageOnLeaving) {
  Start();
  ASSERT_TRUE(Open(kSamples / "demo-LPC2366.Bin"));
  const auto& image = con->ArmImage();
  struct Case {
    ui::Edit& edit;
    loader::CheckedField field;
    const char* typed;
    bool stays;
  } cases[] = {
      {form.ledt_FactoryID, loader::CheckedField::FactoryID, "abc", false},
      {form.ledt_FactoryID, loader::CheckedField::FactoryID, "-3", true},
      {form.ledt_FactoryID, loader::CheckedField::FactoryID, "256", false},
      {form.ledt_ULGain, loader::CheckedField::ULGain, "120", true},
      {form.ledt_ULGain, loader::CheckedField::ULGain, "121", false},
      {form.ledt_DLGain, loader::CheckedField::DLGain, "7x", false},
      {form.ledt_OpCmps, loader::CheckedField::OpCmps, "-7", true},
      {form.ledt_OpCmps, loader::CheckedField::OpCmps, "3", false},
  };
  for (auto& c : cases) {
    c.edit.SetText(c.typed);
    c.edit.Exit();
    EXPECT_EQ(c.edit.Text(), c.stays ? c.typed : loader::FieldText(image, c.field)) << c.edit.Name() << " " << c.typed;
  }
}

TEST_F(LoaderPage, saveWritesThePathFromTheSettings) {
  const fs::path target = dir / "out" / "rom.bin";
  Start("[File Directory]\r\nSaveBFile=" + target.string() + "\r\n");
  ASSERT_TRUE(Open(kSamples / "demo-LPC2136.Bin"));
  form.SaveBFile.OnClick();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"未打开文件"});  // its folder does not exist
  fs::create_directories(target.parent_path());
  form.SaveBFile.OnClick();
  EXPECT_EQ(Boxes().size(), 1u);
  ASSERT_EQ(fs::file_size(target), 0x20000u);
}

// For each chip: the board's flash holds every flagged block of the patched, sealed image, the
// board answers at its new station afterwards, the counter moves on, and the window was disabled
// while the worker wrote.
TEST_F(LoaderPage, downloadOverThePortProgramsEachChipAndTheBoardRunsTheNewSettings) {
  Start();
  for (const auto& chip : sim::kStandInChips) {
    SCOPED_TRACE(chip.name);
    StartBoard(chip);
    ASSERT_TRUE(Open(kSamples / (std::string("demo-") + chip.name + ".Hex")));
    form.nNewST.SetText("00C0FFEE");
    form.PrdctSN_2.SetText("041");
    bool disabledWhileWriting = false;
    const int sub = form.ProgressBar.Subscribe([&](const ui::Change&) {
      if (form.ProgressBar.Position() > 0 && !form.Main.Enabled()) disabledWhileWriting = true;
    });
    DownloadEvents events(link.Events());
    ASSERT_TRUE(Download());
    form.ProgressBar.Unsubscribe(sub);
    EXPECT_TRUE(disabledWhileWriting);
    {
      std::lock_guard lock(events.mu);
      ASSERT_FALSE(events.percents.empty());
      EXPECT_TRUE(std::is_sorted(events.percents.begin(), events.percents.end()));
      EXPECT_EQ(events.percents.back(), 100);
      ASSERT_EQ(events.ended.size(), 1u);
      EXPECT_TRUE(events.ended[0].done());
      EXPECT_EQ(events.ended[0].work, protocol::WorkerKind::BoardDownload);
    }
    EXPECT_TRUE(form.Main.Enabled());
    EXPECT_FALSE(link.WorkerBusy());
    EXPECT_TRUE(MemoHas(form.Memo1, "-----程序下载成功-----"));
    // However small the image against its chip's span, a download that succeeded shows full.
    EXPECT_EQ(form.ProgressBar.Position(), 100);
    EXPECT_EQ(form.PrdctSN_2.Text(), "042");
    const auto& image = con->ArmImage();
    const auto flash = board->BootLoader()->Loader().Flash();
    for (size_t b = 0; b < loader::kBlockCount; ++b) {
      if (!image.blockUsed[b]) continue;
      const size_t at = chip.userStart + b * loader::kBlockSize;
      ASSERT_TRUE(std::equal(image.bytes.begin() + static_cast<long>(b * loader::kBlockSize),
                             image.bytes.begin() + static_cast<long>((b + 1) * loader::kBlockSize),
                             flash.begin() + static_cast<long>(at)))
          << "block " << b;
    }
    EXPECT_TRUE(WaitFor([&] { return board->Station() == 0x00C0FFEE; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return !board->BootLoader()->Active(); }, 5000));
    link.ClosePort();
    board->Stop();
    form.Memo1.Clear();
  }
}

TEST_F(LoaderPage, portThatVanishesMidDownloadEndsTheWorkerCleanly) {
  Start();
  StartBoard(sim::kStandInChips[2]);
  ASSERT_TRUE(Open(kSamples / "demo-LPC2366.Bin"));
  DownloadEvents events(link.Events());
  form.StDload.OnClick();
  ASSERT_TRUE(WaitFor([&] { return form.ProgressBar.Position() > 10; }, 30000));
  board->Vanish();
  ASSERT_TRUE(WaitFor([&] { return !link.Workers().Running(); }, 30000));
  {
    std::lock_guard lock(events.mu);
    ASSERT_EQ(events.ended.size(), 1u);
    EXPECT_EQ(events.ended[0].kind, protocol::Outcome::Kind::PortLost);
    EXPECT_FALSE(events.ended[0].done());
  }
  EXPECT_TRUE(MemoHas(form.Memo1, "下载失败！"));
  EXPECT_TRUE(MemoHas(form.Memo1, board->PortPath()));  // the port-loss line names the port
  EXPECT_FALSE(link.WorkerBusy());
  EXPECT_FALSE(link.PortOpen());
  EXPECT_TRUE(form.Main.Enabled());
  EXPECT_EQ(form.PrdctSN_2.Text(), "000");
}

TEST_F(LoaderPage, boardLeftInItsBootLoaderIsProgrammedByStartingOver) {
  Start();
  StartBoard(sim::kStandInChips[0]);
  ASSERT_TRUE(Open(kSamples / "demo-LPC2134.Hex"));
  sim::BootLoaderSim::Faults f;
  f.silentFrom = 8;  // the boot loader stops answering in the middle of the data
  board->BootLoader()->Loader().SetFaults(f);
  ASSERT_TRUE(Download());
  EXPECT_TRUE(MemoHas(form.Memo1, "下载失败！"));
  EXPECT_TRUE(board->BootLoader()->Active());
  board->BootLoader()->Loader().SetFaults({});
  form.Memo1.Clear();
  ASSERT_TRUE(Download());
  EXPECT_TRUE(MemoHas(form.Memo1, "-----程序下载成功-----"));
}

// After a refused part ID (left twice) and after a download that keeps the board's settings, the
// board has its line back with its old station: it answers the station reading, and the alarm
// clearing that follows a kept download reaches it as a clean line.
TEST_F(LoaderPage, boardTakesItsLineBackUnchangedAfterLeaveAndAfterAKeptDownload) {
  Start();
  StartBoard(sim::kStandInChips[2]);
  ASSERT_TRUE(Open(kSamples / "demo-LPC2366.Hex"));
  form.nNewST.SetText("00C0FFEE");
  struct Case {
    const char* what;
    bool checkPart, renew;
    const char* line;
  } cases[] = {{"another chip", true, true, "器件ID不正确！"},
               {"kept settings", false, false, "-----程序下载成功-----"}};
  sim::BootLoaderSim::Options other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.checkPart) {
      // The board reports an LPC2134 on connect.
      board->Stop();
      sim::RepeaterSim::Options o;
      o.driftEveryMs = 0;
      board = std::make_unique<sim::RepeaterSim>(o);
      board->AddDefaultTable();
      other.partId = sim::kStandInChips[0].partId;
      board->AddBootLoader(other);
      ASSERT_TRUE(board->Start());
      form.ComPort.SetItems({board->PortPath()});
      form.ComPort.SetItemIndex(0);
    }
    form.CheckPartID.SetChecked(c.checkPart);
    form.RenewData.SetChecked(c.renew);
    form.Memo1.Clear();
    ASSERT_TRUE(Download());
    EXPECT_TRUE(MemoHas(form.Memo1, c.line));
    ASSERT_TRUE(WaitFor([&] { return !board->BootLoader()->Active(); }, 5000));
    EXPECT_EQ(board->Station(), 0x0000ABCDu);
    con->AutoGetStIDClick();
    EXPECT_TRUE(MemoHas(form.Memo1, "AT*+QRID  0000ABCD"));
    if (!c.renew) {
      const auto texts = board->TextCommands();
      EXPECT_NE(std::find(texts.begin(), texts.end(), "AT*+RALM"), texts.end());
    }
  }
}

TEST_F(LoaderPage, runTimeAndClockButtonsGiveTheirLines) {
  Start();
  StartBoard(sim::kStandInChips[2]);
  form.TotalRTime.OnClick();
  EXPECT_TRUE(MemoHas(form.Memo1, "运行时间: 1天0小时"));
  form.AdjTime.OnClick();
  EXPECT_TRUE(MemoHas(form.Memo1, "校对时间 20"));
  EXPECT_FALSE(link.WorkerBusy());
}

}  // namespace
