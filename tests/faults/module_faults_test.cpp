// The module tools against a scripted module boot loader with a fault at one reply: the
// handshake, the first block written, the verify, the first block read back, and the single
// request of the test page. Each row states the outcome; every row checks the time the
// exchanges spent waiting against its bound, that a failed download restarts the module without
// the "verified" code, and that a read-back file holds only what the module really sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <ostream>

#include "console/texts.h"
#include "modules/download.h"
#include "tests/modules/fake_module.h"

using namespace omt;
using namespace omt::modules;
using omt::modules::test::FakeModule;
namespace fs = std::filesystem;

namespace {

enum class Kind { Handshake, WriteBlock, Verify, ReadBack, PageRead };
enum class Fault { None, Silence, DropOne, CorruptOne, Delay, Garbage, Vanish };
enum class Outcome { Done, NoConnection, Failed, Incomplete, NoReply };

struct Row {
  Kind kind;
  Fault fault;
  Outcome outcome;
  int boundMs;  // pauses and read time-outs the tool spent, at most
};

const char* KindName(Kind k) {
  static const char* const kNames[] = {"Handshake", "WriteBlock", "Verify", "ReadBack", "PageRead"};
  return kNames[static_cast<int>(k)];
}
const char* FaultName(Fault f) {
  static const char* const kNames[] = {"None", "Silence", "DropOne", "CorruptOne", "Delay", "Garbage", "Vanish"};
  return kNames[static_cast<int>(f)];
}
void PrintTo(const Row& r, std::ostream* os) { *os << KindName(r.kind) << "/" << FaultName(r.fault); }

// A read that finds nothing waits 500 ms (2 s for the verify), three reads to an exchange; a
// missing or cut reply adds 200 ms, a spoiled one is asked again at once. A late reply comes in
// after the request was sent again: the same answer, taken then.
// clang-format off
const Row kRows[] = {
    {Kind::Handshake,  Fault::None,       Outcome::Done,         1500},
    {Kind::Handshake,  Fault::Silence,    Outcome::NoConnection, 5000},
    {Kind::Handshake,  Fault::DropOne,    Outcome::Done,         3000},
    {Kind::Handshake,  Fault::CorruptOne, Outcome::Done,         3000},
    {Kind::Handshake,  Fault::Delay,      Outcome::Done,         3000},
    {Kind::Handshake,  Fault::Garbage,    Outcome::Done,         3000},
    {Kind::Handshake,  Fault::Vanish,     Outcome::NoConnection, 5000},
    {Kind::WriteBlock, Fault::Silence,    Outcome::Failed,       5000},
    {Kind::WriteBlock, Fault::DropOne,    Outcome::Done,         3000},
    {Kind::WriteBlock, Fault::CorruptOne, Outcome::Done,         3000},
    {Kind::WriteBlock, Fault::Delay,      Outcome::Done,         3000},
    {Kind::WriteBlock, Fault::Garbage,    Outcome::Done,         3000},
    {Kind::WriteBlock, Fault::Vanish,     Outcome::Failed,       5000},
    {Kind::Verify,     Fault::Silence,    Outcome::Failed,       8000},
    {Kind::Verify,     Fault::DropOne,    Outcome::Done,         4000},
    {Kind::Verify,     Fault::CorruptOne, Outcome::Done,         3000},
    {Kind::Verify,     Fault::Delay,      Outcome::Done,         4000},
    {Kind::Verify,     Fault::Garbage,    Outcome::Done,         3000},
    {Kind::Verify,     Fault::Vanish,     Outcome::Failed,       5000},
    {Kind::ReadBack,   Fault::None,       Outcome::Done,         3000},
    {Kind::ReadBack,   Fault::Silence,    Outcome::Incomplete,   3000},
    {Kind::ReadBack,   Fault::DropOne,    Outcome::Done,         3000},
    {Kind::ReadBack,   Fault::CorruptOne, Outcome::Done,         3000},
    {Kind::ReadBack,   Fault::Delay,      Outcome::Done,         3000},
    {Kind::ReadBack,   Fault::Garbage,    Outcome::Done,         3000},
    {Kind::ReadBack,   Fault::Vanish,     Outcome::Incomplete,   3000},
    {Kind::PageRead,   Fault::None,       Outcome::Done,         500},
    {Kind::PageRead,   Fault::Silence,    Outcome::NoReply,      500},
    {Kind::PageRead,   Fault::Delay,      Outcome::NoReply,      500},
    {Kind::PageRead,   Fault::Vanish,     Outcome::NoReply,      500},
};
// clang-format on

constexpr FrameAddress kAddr{0x02, 0x0B};

// The module boot loader, which can also be pulled off the line. It answers at once, so a read
// that finds nothing is charged the whole time-out it would have waited on a real line.
class Module : public FakeModule {
 public:
  bool pulled = false;
  long long waitedMs = 0;
  // A reply held back: it comes in only once the terminal has written again, so the read that
  // waited for it timed out.
  Bytes late;
  bool Write(std::span<const uint8_t> bytes) override {
    if (pulled) return false;
    lateIn_ = !late.empty();
    return FakeModule::Write(bytes);
  }
  void Purge(bool transmit, bool receive) override {
    if (receive && lateIn_) late.clear();
    FakeModule::Purge(transmit, receive);
  }
  int Read(uint8_t* buf, size_t max) override {
    if (pulled) return -1;
    size_t n = 0;
    if (lateIn_) {
      n = std::min(max, late.size());
      std::copy_n(late.begin(), n, buf);
      late.erase(late.begin(), late.begin() + static_cast<std::ptrdiff_t>(n));
      lateIn_ = !late.empty();
    }
    n += static_cast<size_t>(FakeModule::Read(buf + n, max - n));
    if (n == 0) waitedMs += lastTotalMs;
    return static_cast<int>(n);
  }
  bool Lost() const override { return pulled; }

 private:
  bool lateIn_ = false;
};

// The reply, numbered from 0, that the fault hits: the second handshake (only it counts), the
// first block written, the verify of a model 0x1E download, the first block read back.
int FaultedReply(Kind k) {
  switch (k) {
    case Kind::Handshake: return 1;
    case Kind::WriteBlock: return 2;
    case Kind::Verify: return 2 + 3840 / kBlockSize;
    default: return 0;
  }
}

class ModuleFaults : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("omt_module_faults_" + std::to_string(::getpid()) + "_" +
                                       KindName(GetParam().kind) + FaultName(GetParam().fault));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (size_t i = 0; i < module.flash.size(); ++i) module.flash[i] = static_cast<uint8_t>(i * 13 + 1);
    for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    image.loaded = true;
  }
  void TearDown() override { fs::remove_all(dir); }

  ToolHooks Hooks() {
    ToolHooks h;
    h.line = [this](const omt::Message& m) { lines.push_back(console::Text(m)); };
    h.ask = [](const omt::Message&, const omt::Message&) { return true; };
    h.beep = [](int, int) {};
    h.sleep = [this](int ms) { slept += ms; };
    return h;
  }
  bool HasLine(const std::string& s) const { return std::find(lines.begin(), lines.end(), s) != lines.end(); }

  fs::path dir;
  Module module;
  ProgramImage image;
  std::vector<std::string> lines;
  long long slept = 0;
};

}  // namespace

TEST_P(ModuleFaults, endsAsStatedWithinItsBoundAndWritesNothingFalse) {
  const Row& row = GetParam();
  const int target = FaultedReply(row.kind);
  module.fault = [&](int n, Bytes& reply) {
    switch (row.fault) {
      case Fault::Silence:
        if (n >= target) reply.clear();
        break;
      case Fault::DropOne:
        if (n == target) reply.clear();
        break;
      case Fault::CorruptOne:
        if (n == target) reply[reply.size() / 2] ^= 0x01;
        break;
      case Fault::Delay:
        if (n == target) {
          module.late = reply;
          reply.clear();
        }
        break;
      case Fault::Garbage:
        if (n == target) reply.insert(reply.begin(), {0x55, 0x00, 0xFF, 0x13});
        break;
      case Fault::Vanish:
        if (n == target) {
          reply.clear();
          module.pulled = true;
        }
        break;
      case Fault::None: break;
    }
  };
  const std::vector<uint8_t> flashBefore = module.flash;

  switch (row.kind) {
    case Kind::Handshake:
    case Kind::WriteBlock:
    case Kind::Verify: {
      const DownloadOutcome out = DownloadProgram(module, kAddr, image, Hooks());
      const auto restarts = module.Sent(kCmdRestart);
      auto restartedWith = [&](uint8_t a) {
        for (auto& f : restarts)
          if (f.size() > 7 && f[6] == a) return true;
        return false;
      };
      switch (row.outcome) {
        case Outcome::Done:
          EXPECT_EQ(out, DownloadOutcome::Done);
          EXPECT_TRUE(HasLine("程序下载成功"));
          EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.begin() + 3840, module.flash.begin() + 0x0F00));
          break;
        case Outcome::NoConnection:
          EXPECT_EQ(out, DownloadOutcome::NoConnection);
          EXPECT_TRUE(HasLine("连接失败!"));
          EXPECT_EQ(module.flash, flashBefore);  // nothing written
          EXPECT_TRUE(module.Sent(kCmdWriteBlock).empty());
          break;
        default:
          EXPECT_EQ(out, DownloadOutcome::Failed);
          EXPECT_TRUE(HasLine("程序下载失败"));
          EXPECT_FALSE(HasLine("程序下载成功"));
          // Never told the new program is whole.
          EXPECT_FALSE(restartedWith(0x55));
      }
      break;
    }
    case Kind::ReadBack: {
      const std::string out = (dir / "PData.bin").string();
      // A good file from an earlier read-back is there; only a whole new one replaces it.
      const std::string old(8192, 'o');
      std::ofstream(out, std::ios::binary) << old;
      const ReadBackOutcome r = ReadBackProgram(module, kAddr, out, Hooks());
      std::ifstream in(out, std::ios::binary);
      const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ASSERT_EQ(file.size(), 8192u);
      if (row.outcome == Outcome::Done) {
        EXPECT_EQ(r, ReadBackOutcome::Complete);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), module.flash.begin()));
        EXPECT_TRUE(HasLine("读FLASH成功。"));
      } else {
        EXPECT_EQ(r, ReadBackOutcome::Incomplete);
        EXPECT_EQ(std::string(file.begin(), file.end()), old);
        EXPECT_TRUE(HasLine("读FLASH失败。"));
        EXPECT_TRUE(HasLine(out + " 未改动，保留原文件"));
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
      break;
    }
    case Kind::PageRead: {
      // A request the scripted module answers; the page only shows the reply's bytes.
      const uint8_t block0[] = {0x00, 0x00, 0x80};
      const Bytes request = BuildModuleFrame(kAddr.function, kAddr.linkAddress, kCmdReadBlock, block0);
      if (row.fault == Fault::Vanish) module.pulled = true;  // gone before the request
      const PageResult r = SendPageRequest(module, request, true);
      EXPECT_EQ(r.written, row.fault != Fault::Vanish);
      if (row.outcome == Outcome::Done) {
        EXPECT_FALSE(r.reply.empty());
        EXPECT_NE(console::Text(r.message).find('\t'), std::string::npos);
      } else {
        EXPECT_TRUE(r.reply.empty());
      }
      if (row.fault == Fault::Vanish) {
        EXPECT_EQ(r.message.key, Msg::ModulePortError);
      }
      break;
    }
  }
  EXPECT_LE(slept + module.waitedMs, row.boundMs);
  if (row.fault == Fault::Delay) {
    EXPECT_GT(module.waitedMs, 0);  // a read did wait out its time-out for the late reply
  }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return std::string(KindName(info.param.kind)) + "_" + FaultName(info.param.fault);
}

INSTANTIATE_TEST_SUITE_P(Matrix, ModuleFaults, ::testing::ValuesIn(kRows), RowName);
