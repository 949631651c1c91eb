// The module pages end to end: the console's handlers over a real pseudo-terminal against the
// module bus stand-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <tuple>

#include "console/console.h"
#include "modules/codec/boot_commands.h"
#include "modules/codec/frames.h"
#include "modules/codec/tables.h"
#include "modules/download.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "simulator/module_bus.h"
#include "tests/support/core_rig.h"
#include "tests/support/wait.h"

using namespace omt;
using omt::testing::MemoHas;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Bus layout: index 0 ATT 0x02 down 3 (model 0x1E), 1 two-way ATT 0x0C up 1 (model 0x24),
// 2 CDMA 0x04 down 2.
std::vector<sim::SimModule> BusModules() {
  // The positional fields follow the layout comment above; the vector index is the module index
  // that Flash() and LastSet() take.
  std::vector<sim::SimModule> m(3);
  m[0] = {0x02, false, 3, false, 0x1E, false};
  m[1] = {0x0C, true, 1, false, 0x24, false};
  m[2] = {0x04, false, 2, true, 0x1E, false};
  return m;
}

// A program file of 16-byte records from offset 0 up to `size`, random data, and the image it
// stands for.
std::string ProgramText(int size, Bytes* image) {
  // Fixed seed, so every run builds the same program.
  std::mt19937 rng(7);
  // Bytes the records do not cover stay 0xFF.
  image->assign(0x4000, 0xFF);
  std::string text;
  char buf[64];
  for (int at = 0; at < size; at += 16) {
    // Intel HEX checksum: the byte count 0x10, both address bytes and the record type 00, plus
    // each data byte, then two's complement of the low byte. For at = 0x0100 the sum starts at 16
    // + 1 + 0.
    unsigned sum = 16 + (at >> 8) + (at & 0xFF);
    std::snprintf(buf, sizeof buf, ":10%.4X00", at);
    text += buf;
    for (int i = 0; i < 16; ++i) {
      const uint8_t b = static_cast<uint8_t>(rng());
      (*image)[at + i] = b;
      sum += b;
      std::snprintf(buf, sizeof buf, "%.2X", b);
      text += buf;
    }
    std::snprintf(buf, sizeof buf, "%.2X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += buf;
  }
  // The end-of-file record.
  return text + ":00000001FF\n";
}

class ModuleTools : public omt::testing::CoreRig {
 protected:
  ModuleTools() : CoreRig("omt_modtools") {}
  void SetUp() override {
    CopyFromBin({"EG_menu.txt"});
    ini = (dir / "omt.INI").string();
    // Beeps may come from the worker thread, so they are stored under mu.
    platform::SetBeepHandler([this](int hz, int ms) {
      std::lock_guard lock(mu);
      beeps.push_back({hz, ms});
    });
  }
  // Workers finish before the subscription goes, so no event reaches a fixture being torn down;
  // the bus stops after the base tear-down.
  void TearDown() override {
    if (core) {
      link.Workers().Wait();
      link.Events().Unsubscribe(endsSub);
    }
    CoreRig::TearDown();
    if (bus) bus->Stop();
    platform::SetBeepHandler(nullptr);
  }
  void Start(std::vector<sim::SimModule> modules = BusModules(), int baud = 0) {
    ASSERT_TRUE(con->FormCreate());
    sim::ModuleBus::Options o;
    o.baud = baud;
    o.modules = std::move(modules);
    bus = std::make_unique<sim::ModuleBusSim>(o);
    ASSERT_TRUE(bus->Start());
    form.ComPort.SetItems({bus->PortPath()});
    form.ComPort.SetItemIndex(0);
  }
  // The port is given back and nobody holds it.
  void ExpectCleanEnd() {
    EXPECT_FALSE(link.PortOpen());
    EXPECT_FALSE(link.WorkerBusy());
    EXPECT_TRUE(form.Main.Enabled());
  }
  void TestPage(uint8_t type, bool up, int address, int command) {
    // The type code must be in the module type table; the optional is dereferenced unchecked.
    form.T485_Style.SetItemIndex(*modules::TypeIndexForCode(modules::ModuleTypes(), type));
    (up ? form.T485_AddrUp : form.T485_AddrDn).SetChecked(true);
    form.T485_UpDn.SetPosition(address);
    form.SelCmd.Choose(command);
  }
  void DownloadPage(uint8_t type, bool up, int address) {
    form.M485_Style.SetItemIndex(*modules::TypeIndexForCode(modules::ModuleTypes(), type));
    (up ? form.M485_AddrUp : form.M485_AddrDn).SetChecked(true);
    form.M485_UpDn.SetPosition(address);
  }
  Bytes LoadProgram(int size) {
    Bytes image;
    const std::string path = (dir / "module.hex").string();
    std::ofstream(path, std::ios::binary) << ProgramText(size, &image);
    con->LoadModuleProgram(path);
    EXPECT_TRUE(con->ModuleProgramLoaded());
    return image;
  }
  // Blocks until the download worker has finished.
  void RunDownload() {
    form.M485_Dload.Click();
    link.Workers().Wait();
  }
  // Module bus frames, CDMA frames excluded, whose fourth byte is the command.
  std::vector<Bytes> FramesOf(uint8_t command) const {
    std::vector<Bytes> out;
    for (auto& f : bus->Bus().Frames())
      if (!f.cdma && f.bytes[3] == command) out.push_back(f.bytes);
    return out;
  }
  std::vector<std::pair<int, int>> Beeps() {
    std::lock_guard lock(mu);
    return beeps;
  }
  // How the last download or read-back ended, as its event said.
  std::optional<protocol::Outcome::Kind> LastEnd() {
    std::lock_guard lock(mu);
    if (ends.empty()) return std::nullopt;
    return ends.back();
  }

  std::string ini;
  std::unique_ptr<sim::ModuleBusSim> bus;
  std::mutex mu;
  std::vector<std::pair<int, int>> beeps;
  std::vector<protocol::Outcome::Kind> ends;
  // Records how each download or read-back ended; the event can come from the worker thread.
  const int endsSub = link.Events().Subscribe([this](const protocol::Event& e) {
    if (auto* d = std::get_if<protocol::DownloadEnded>(&e)) {
      std::lock_guard lock(mu);
      ends.push_back(d->outcome.kind);
    }
  });
};

TEST_F(ModuleTools, testPageReadSendsTheFrameAndShowsTheModulesReply) {
  Start();
  TestPage(0x02, false, 3, 0);
  form.T485_CRd.Click();
  const auto r = con->LastModuleResult();
  // Start flag, type 0x02, address 3 on the down link, command 0x11, two zero bytes, a two-byte
  // check and the 0x7F end.
  EXPECT_EQ(r.request, (Bytes{0x7E, 0x02, 0x03, 0x11, 0x00, 0x00, 0x0C, 0xAB, 0x7F}));
  ASSERT_FALSE(r.reply.empty());
  EXPECT_EQ(modules::JudgeModuleFrame(r.reply).verdict, modules::Verdict::Ok);
  EXPECT_EQ(form.Memo1.Lines().back(), modules::HexSpaced(r.request) + "\t" + modules::HexSpaced(r.reply));
  EXPECT_EQ(form.Memo1.Lines().back().rfind("7e 02 03 11 00 00 0c ab 7f \t7e 02 03 11 ", 0), 0u);
  ExpectCleanEnd();

  // The same module on the other link is nobody: the line ends after the tab.
  TestPage(0x02, true, 3, 0);
  form.T485_CRd.Click();
  // On the up link address 3 goes out as 0x0B; no module answers, so the line ends at the tab.
  EXPECT_EQ(form.Memo1.Lines().back(), "7e 02 0b 11 00 00 cf 2e 7f \t");
  ExpectCleanEnd();
}

TEST_F(ModuleTools, setsReachTheModuleAndItsStatusShowsThem) {
  Start();
  // The two-way type takes two values, up then down, in one set.
  TestPage(0x0C, true, 1, 1);  // 设置ATT: two bytes for the two-way type
  form.UpDown1.SetPosition(5);
  form.DnDown1.SetPosition(7);
  EXPECT_TRUE(form.M485_Set.Enabled());
  form.M485_Set.Click();
  EXPECT_EQ(bus->Bus().LastSet(1, 0x20), (Bytes{5, 7}));
  EXPECT_FALSE(con->LastModuleResult().reply.empty());

  TestPage(0x0C, true, 1, 4);  // 关闭射频
  form.M485_Set.Click();
  EXPECT_EQ(bus->Bus().LastSet(1, 0x22), (Bytes{0}));

  TestPage(0x0C, true, 1, 0);
  form.T485_CRd.Click();
  const auto status = con->LastModuleResult();
  const auto data = modules::FrameData(status.reply);
  // Bytes 2 and 3 hold the two values set above, byte 4 the RF state set by command 4.
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(data[2], 5);
  EXPECT_EQ(data[3], 7);
  EXPECT_EQ(data[4], 0);  // RF off
  ExpectCleanEnd();
}

TEST_F(ModuleTools, resetSendsCommand88AndReadsNothing) {
  Start();
  TestPage(0x02, false, 3, 0);
  form.RstM485.Click();
  // The reset frame is shown with no reply after it; the restart is awaited separately because
  // nothing is read back.
  EXPECT_EQ(form.Memo1.Lines().back(), "7e 02 03 88 00 00 a4 4d 7f ");
  ASSERT_TRUE(omt::testing::WaitFor([&] { return bus->Bus().Restarts(0) == 1; }, 2000));
  ExpectCleanEnd();
}

TEST_F(ModuleTools, frequencyCommandOpensAndClosesThePortWithoutALine) {
  Start();
  // Command 2 on this page sends no frame: the port is only opened and closed.
  TestPage(0x02, false, 3, 2);  // 设置频率
  const size_t lines = form.Memo1.Lines().size();
  form.M485_Set.Click();
  const auto r = con->LastModuleResult();
  EXPECT_TRUE(r.opened);
  EXPECT_TRUE(r.request.empty());
  // Only the port layer's own line.
  ASSERT_EQ(form.Memo1.Lines().size(), lines + 1);
  EXPECT_NE(form.Memo1.Lines().back().find("Setting OK."), std::string::npos);
  ExpectCleanEnd();
}

TEST_F(ModuleTools, cdmaFrequencySetCarriesTheFloatsOfItsAddress) {
  Start();
  form.CDMA_Style.SetItemIndex(0);  // 选频模块 0x04
  form.UpDown2.SetPosition(2);
  form.CDMA_Cmd.Choose(2);  // 设置频率
  form.CMDA_Set.Click();
  // Address 2 in the first byte, then two four-byte groups the test names floats.
  EXPECT_EQ(bus->Bus().LastSet(2, 0x21), (Bytes{0x02, 0x00, 0x40, 0x53, 0x44, 0x00, 0xA0, 0x53, 0x44}));
  const auto r = con->LastModuleResult();
  EXPECT_EQ(modules::JudgeCdmaFrame(r.reply).verdict, modules::Verdict::Ok);
  // The CDMA request ends in 'T', unlike the 0x7F-terminated module frames.
  EXPECT_EQ(r.request.back(), 'T');
  ExpectCleanEnd();
}

// Blocks, verify and flash for both program areas.
struct AreaCase {
  // Type code, link side and address as set on the download page; module is the index on the bus.
  uint8_t type;
  bool up;
  int address;
  size_t module;
  // Program size in bytes and the first and last 128-byte block numbers it fills.
  int size, firstBlock, lastBlock;
  Bytes verify;
  size_t crcBytes;
};

TEST_F(ModuleTools, downloadWritesTheModelsAreaAndTheFlashEqualsTheImage) {
  // 3840 bytes are 30 blocks of 128, numbered 30 to 59. 7168 bytes are 56 blocks, 62 to 117.
  const AreaCase cases[] = {
      {0x02, false, 3, 0, 3840, 30, 59, {0x00, 0x0F, 0x00, 0x0F}, 30},
      {0x0C, true, 1, 1, 7168, 62, 117, {0x00, 0x1F, 0x00, 0x1C}, 56},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes image = LoadProgram(c.size);
    DownloadPage(c.type, c.up, c.address);
    // The go-ahead question is answered Yes.
    prompts.QueueAnswer(ui::Answer::Yes);
    const size_t before = bus->Bus().Frames().size();
    RunDownload();
    EXPECT_TRUE(MemoHas(form.Memo1, "程序下载成功"));
    EXPECT_EQ(con->LastModuleResult().outcome, static_cast<int>(modules::DownloadOutcome::Done));
    EXPECT_EQ(LastEnd(), protocol::Outcome::Kind::Complete);

    std::vector<int> blocks;
    for (auto& f : FramesOf(modules::kCmdWriteBlock))
      if (f[1] == c.type) blocks.push_back(f[6]);
    ASSERT_EQ(blocks.size(), static_cast<size_t>(c.lastBlock - c.firstBlock + 1));
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], c.firstBlock + static_cast<int>(i));
    const auto verify = FramesOf(modules::kCmdVerify);
    ASSERT_FALSE(verify.empty());
    // Data bytes 6 to 9 of the last verify frame.
    EXPECT_EQ(Bytes(verify.back().begin() + 6, verify.back().begin() + 10), c.verify);

    const auto flash = bus->Bus().Flash(c.module);
    // The area starts at the first block, for example 30 * 128 = 3840 = 0x0F00.
    const auto base = static_cast<std::ptrdiff_t>(c.firstBlock * 128);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + c.size, flash.begin() + base));
    EXPECT_GT(bus->Bus().Frames().size(), before);
    EXPECT_EQ(form.Dsp_DlAddr.Text(), modules::AddressText(c.size));
    EXPECT_EQ(form.ProgressBar.Position(), 100);
    // Both restarts of each kind reach the module whole, in order.
    auto restarts = [&] {
      std::vector<Bytes> data;
      for (auto& f : FramesOf(modules::kCmdRestart))
        if (f[1] == c.type) data.emplace_back(f.begin() + 6, f.begin() + 8);
      return data;
    };
    // Two restarts with 0x55 0xAA, then two with 0x00 0x00.
    const std::vector<Bytes> expected{{0x55, 0xAA}, {0x55, 0xAA}, {0x00, 0x00}, {0x00, 0x00}};
    EXPECT_TRUE(omt::testing::WaitFor([&] { return restarts().size() >= expected.size(); }, 2000));
    EXPECT_EQ(restarts(), expected);
    ExpectCleanEnd();
  }
  // The last beep, as (hz, ms) from the handler set in SetUp.
  EXPECT_EQ(Beeps().back(), (std::pair<int, int>{600, 300}));
}

// The demo ships a program every module model of its bus takes whole.
TEST_F(ModuleTools, theShippedSampleProgramLoadsAndEachDemoModelTakesIt) {
  Start();
  con->LoadModuleProgram(OMT_SOURCE_DIR "/data/modules/demo-module.hex");
  ASSERT_TRUE(con->ModuleProgramLoaded());
  // Module 0 has model 0x1E and module 1 model 0x24, matching BusModules.
  for (const auto& [type, up, address, module] : {std::tuple{0x02, false, 3, 0}, std::tuple{0x0C, true, 1, 1}}) {
    DownloadPage(static_cast<uint8_t>(type), up, address);
    prompts.QueueAnswer(ui::Answer::Yes);
    RunDownload();
    EXPECT_EQ(con->LastModuleResult().outcome, static_cast<int>(modules::DownloadOutcome::Done)) << type;
    EXPECT_EQ(form.ProgressBar.Position(), 100);
    // The flash holds the file's first bytes, not the erased 0xFF.
    const auto flash = bus->Bus().Flash(static_cast<size_t>(module));
    const auto area = modules::AreaForModel(module == 0 ? 0x1E : 0x24);
    ASSERT_TRUE(area);
    // The sample file's first six bytes must sit at the start of the model's area.
    EXPECT_EQ(std::string(flash.begin() + area->base, flash.begin() + area->base + 6), "Sample") << type;
  }
  ExpectCleanEnd();
}

TEST_F(ModuleTools, unknownModelOrNoGoAheadWritesNothing) {
  auto modules = BusModules();
  // A model outside the known ones: the download is refused after its question, and nothing is
  // written.
  modules[0].model = 0x30;
  Start(modules);
  const Bytes flashBefore = bus->Bus().Flash(0);
  LoadProgram(3840);
  DownloadPage(0x02, false, 3);
  prompts.QueueAnswer(ui::Answer::Yes);
  RunDownload();
  EXPECT_EQ(con->LastModuleResult().outcome, static_cast<int>(modules::DownloadOutcome::UnknownModel));
  EXPECT_EQ(LastEnd(), protocol::Outcome::Kind::Refused);
  bool told = false;
  for (auto& q : prompts.Questions()) told = told || q.text == "器件型号不正确！";
  EXPECT_TRUE(told);
  ExpectCleanEnd();

  // With the model restored, answering No stops before any block write and leaves the flash as it
  // was.
  bus->Bus().SetModel(0, 0x1E);
  prompts.QueueAnswer(ui::Answer::No);
  RunDownload();
  EXPECT_EQ(con->LastModuleResult().outcome, static_cast<int>(modules::DownloadOutcome::Declined));
  EXPECT_EQ(LastEnd(), protocol::Outcome::Kind::Cancelled);
  EXPECT_TRUE(FramesOf(modules::kCmdWriteBlock).empty());
  EXPECT_EQ(bus->Bus().Flash(0), flashBefore);
  EXPECT_EQ(Beeps().back(), (std::pair<int, int>{600, 300}));
  ExpectCleanEnd();
}

TEST_F(ModuleTools, readBackGivesPDataBinEqualToTheFlash) {
  Start();
  Bytes flash(0x4000);
  std::mt19937 rng(3);
  // Seed 3 fills the whole 0x4000-byte flash with known data.
  for (auto& b : flash) b = static_cast<uint8_t>(rng());
  bus->Bus().SetFlash(0, flash);
  DownloadPage(0x02, false, 3);
  form.RdPrgData.Click();
  link.Workers().Wait();
  EXPECT_TRUE(MemoHas(form.Memo1, "读FLASH成功。"));
  EXPECT_EQ(LastEnd(), protocol::Outcome::Kind::Complete);
  std::ifstream in(dir / "PData.bin", std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The read-back holds 8192 bytes, equal to the start of the flash.
  ASSERT_EQ(file.size(), 8192u);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin()));
  ExpectCleanEnd();
}

// A module that stays silent, and replies that come back spoiled once.
TEST_F(ModuleTools, silentModuleEndsCleanlyAndSpoiledRepliesAreAskedAgain) {
  Start();
  const Bytes image = LoadProgram(3840);
  DownloadPage(0x02, false, 3);

  // A silent module ends the download as NoConnection, reported as NoAnswer.
  bus->Bus().SetSilent(0, true);
  RunDownload();
  EXPECT_EQ(form.Memo1.Lines().back(), "连接失败!");
  EXPECT_EQ(con->LastModuleResult().outcome, static_cast<int>(modules::DownloadOutcome::NoConnection));
  EXPECT_EQ(LastEnd(), protocol::Outcome::Kind::NoAnswer);
  ExpectCleanEnd();
  bus->Bus().SetSilent(0, false);

  // Answer 5 is the third block's: a wrong CRC is asked for again at once, a cut reply after a
  // pause; both downloads still end well.
  for (auto* fault : {&bus->Bus().corruptAnswer, &bus->Bus().shortAnswer}) {
    const size_t writes = FramesOf(modules::kCmdWriteBlock).size();
    *fault = 5;
    prompts.QueueAnswer(ui::Answer::Yes);
    RunDownload();
    EXPECT_EQ(con->LastModuleResult().outcome, static_cast<int>(modules::DownloadOutcome::Done));
    // 30 blocks plus one repeated write for the spoiled answer.
    EXPECT_EQ(FramesOf(modules::kCmdWriteBlock).size() - writes, 31u);
    // The image sits at 0x0F00 = 30 * 128, the first block of this model's area.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 3840, bus->Bus().Flash(0).begin() + 0x0F00));
    ExpectCleanEnd();
  }
}

TEST_F(ModuleTools, readBackOfASilentModuleSaysItFailed) {
  Start();
  bus->Bus().SetSilent(0, true);
  DownloadPage(0x02, false, 3);
  form.RdPrgData.Click();
  link.Workers().Wait();
  EXPECT_TRUE(MemoHas(form.Memo1, "读FLASH失败。"));
  // A silent module's read-back ends Partial and no PData.bin is written.
  EXPECT_EQ(LastEnd(), protocol::Outcome::Kind::Partial);
  EXPECT_EQ(form.Memo1.Lines().back(), (dir / "PData.bin").string() + " 未写入");
  EXPECT_FALSE(fs::exists(dir / "PData.bin"));
  ExpectCleanEnd();
}

TEST_F(ModuleTools, downloadWithoutAProgramFileSaysSo) {
  Start();
  form.M485_Dload.Click();
  ASSERT_FALSE(prompts.Questions().empty());
  EXPECT_EQ(prompts.Questions().back().text, "未打开文件");
  // No worker starts and nothing reaches the bus.
  EXPECT_FALSE(link.Workers().Running());
  EXPECT_TRUE(bus->Bus().Frames().empty());
}

// Closing the window in the middle of a download: the worker sees the port gone at its next
// exchange and ends without waiting out the remaining blocks.
TEST_F(ModuleTools, shutDownDuringADownloadEndsItPromptly) {
  Start(BusModules(), 19200);
  LoadProgram(3840);
  DownloadPage(0x02, false, 3);
  prompts.QueueAnswer(ui::Answer::Yes);
  form.M485_Dload.Click();
  // Waits until at least three blocks are out, so the download is mid-way.
  ASSERT_TRUE(omt::testing::WaitFor([&] { return FramesOf(modules::kCmdWriteBlock).size() >= 3; }, 5000));
  const long long start = platform::MonotonicMs();
  EXPECT_TRUE(con->FormDestroy());
  // Shut-down must take under two seconds and leave fewer than the 30 block writes a full run
  // makes.
  EXPECT_LT(platform::MonotonicMs() - start, 2000);
  EXPECT_FALSE(link.Workers().Running());
  EXPECT_LT(FramesOf(modules::kCmdWriteBlock).size(), 30u);
  EXPECT_TRUE(MemoHas(form.Memo1, "程序下载失败"));
  EXPECT_TRUE(form.Main.Enabled());
}

TEST_F(ModuleTools, tabsHiddenAtStartUpUnlessTheSettingShowsThem) {
  Start();
  EXPECT_FALSE(form.TabSheet9.TabVisible());
  EXPECT_FALSE(form.TabSheet3.TabVisible());
  ASSERT_TRUE(con->FormDestroy());
  platform::IniFile saved;
  ASSERT_TRUE(saved.Load(ini));
  // With nothing set the pages stay hidden, and closing saves that as false.
  EXPECT_FALSE(saved.ReadBool("Modules", "ShowPages", true));
  // The first console is dropped before a second one is built on a fresh form and link.
  link.Events().Unsubscribe(endsSub);
  core.reset();

  // The settings file is overwritten so the second console starts with the pages shown.
  std::ofstream(ini, std::ios::binary) << "[Modules]\r\nShowPages=1\r\n";
  ui::MainForm form2;
  protocol::Link link2;
  {
    // Scoped so the second console is gone before the settings file is read again.
    console::Console con2(form2, link2, console::Folders{dir.string(), dir.string(), dir.string()},
                          console::SettingsPaths{ini, ini});
    ASSERT_TRUE(con2.FormCreate());
    for (ui::TabSheet* t : {&form2.TabSheet9, &form2.TabSheet2, &form2.TabSheet3, &form2.TabSheet5})
      EXPECT_TRUE(t->TabVisible()) << t->Name();
    ASSERT_TRUE(con2.FormDestroy());
  }
  ASSERT_TRUE(saved.Load(ini));
  EXPECT_TRUE(saved.ReadBool("Modules", "ShowPages", false));
}

}  // namespace

namespace {

// The boot loader writes only blocks of its model's program area.
TEST(ModuleBusStandIn, writeBlocksOutsideTheProgramAreaAreNotAnswered) {
  sim::ModuleBus::Options o;
  // One module of model 0x1E, whose area in the download test runs from block 30 to 59.
  o.modules = {{0x02, false, 3, false, 0x1E, false}};
  sim::ModuleBus bus(o);
  struct Case {
    int block;
    bool answered;
  };
  // The edges of that area: 29 and 60 are neither answered nor written, 30 and 59 are both.
  for (const Case c : {Case{29, false}, Case{30, true}, Case{59, true}, Case{60, false}}) {
    SCOPED_TRACE(c.block);
    // Block number first, then 128 bytes of 0x5A to find in the flash.
    Bytes data(129, 0x5A);
    data[0] = static_cast<uint8_t>(c.block);
    bus.Feed(modules::BuildModuleFrame(0x02, 0x03, modules::kCmdWriteBlock, data), 0);
    EXPECT_EQ(bus.TakeOutput().size(), c.answered ? 1u : 0u);
    EXPECT_EQ(bus.Flash(0)[c.block * 128] == 0x5A, c.answered);
  }
  // Frames split anywhere are put together; a stray byte before one is skipped.
  const Bytes status = modules::BuildModuleFrame(0x02, 0x03, 0x11, {});
  // A stray 0x00 then the first two bytes of a frame: nothing is complete yet, so no answer.
  bus.Feed(Bytes{0x00, status[0], status[1]}, 0);
  EXPECT_TRUE(bus.TakeOutput().empty());
  // The rest of the frame completes it, and exactly one good answer comes.
  bus.Feed(std::span(status).subspan(2), 0);
  const auto out = bus.TakeOutput();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(modules::JudgeModuleFrame(out[0].bytes).verdict, modules::Verdict::Ok);
}

}  // namespace
