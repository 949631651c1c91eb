// The firmware download against the boot-loader stand-in with a fault at one step: the settings
// read that comes first, connect, prepare, the first data frame, the first program command, the
// first checksum report. Each row states how the download ends and its line; every row checks
// that the port is closed once, that the worker ended on the line's clock within its bound, and
// that a failed download neither starts the board's firmware nor counts a serial number.
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "loader/arm_download.h"
#include "tests/loader/download_rig.h"

using namespace omt;
using namespace omt::loader;
using namespace omt::loader::test;
using Faults = sim::BootLoaderSim::Faults;

namespace {

enum class Step { ReadOld, Connect, Prepare, Data, Program, Checksum };
enum class Fault { None, Silence, DropOne, CorruptOne, Delay, Garbage, Vanish };

struct Row {
  Step step;
  Fault fault;
  DownloadResult result;
  const char* line;  // the pane line that tells it; nullptr: none beyond the success summary
  int boundMs;       // on the line's clock, from start to end
};

const char* StepName(Step s) {
  static const char* const kNames[] = {"ReadOld", "Connect", "Prepare", "Data", "Program", "Checksum"};
  return kNames[static_cast<int>(s)];
}
const char* FaultName(Fault f) {
  static const char* const kNames[] = {"None", "Silence", "DropOne", "CorruptOne", "Delay", "Garbage", "Vanish"};
  return kNames[static_cast<int>(f)];
}
void PrintTo(const Row& r, std::ostream* os) { *os << StepName(r.step) << "/" << FaultName(r.fault); }

uint8_t CommandOf(Step s) {
  static const uint8_t kCommands[] = {0, kBootConnect, kBootPrepare, kBootData, kBootProgram, kBootChecksum};
  return kCommands[static_cast<int>(s)];
}

using R = DownloadResult;
// A lost or spoiled reply is made good by the resend; a silent boot loader fails at the step
// where it fell silent (ten connect tries at the entry time-outs, five of 1.5 s otherwise); a
// vanished line fails at once. Noise before a reply, or a reply that comes only after the read
// timed out, costs a resend too. A whole download takes about 10 s of line time.
// clang-format off
const Row kRows[] = {
    // Reading the running board's settings first: three attempts, then the message box.
    {Step::ReadOld,  Fault::None,       R::Done,          nullptr,       12000},
    {Step::ReadOld,  Fault::Silence,    R::ReadOldFailed, nullptr,       12000},
    {Step::ReadOld,  Fault::DropOne,    R::Done,          nullptr,       14000},
    {Step::ReadOld,  Fault::CorruptOne, R::Done,          nullptr,       14000},
    {Step::ReadOld,  Fault::Delay,      R::Done,          nullptr,       14000},
    {Step::ReadOld,  Fault::Garbage,    R::Done,          nullptr,       14000},
    {Step::ReadOld,  Fault::Vanish,     R::ReadOldFailed, nullptr,       1000},
    {Step::Connect,  Fault::None,       R::Done,          nullptr,       12000},
    {Step::Connect,  Fault::Silence,    R::ConnectFailed, "连接失败！", 5000},
    {Step::Connect,  Fault::DropOne,    R::Done,          nullptr,       13000},
    {Step::Connect,  Fault::CorruptOne, R::Done,          nullptr,       13000},
    {Step::Connect,  Fault::Delay,      R::Done,          nullptr,       13000},
    {Step::Connect,  Fault::Garbage,    R::Done,          nullptr,       13000},
    {Step::Connect,  Fault::Vanish,     R::ConnectFailed, "连接失败！", 1000},
    {Step::Prepare,  Fault::Silence,    R::Failed,        "下载失败！", 10000},
    {Step::Prepare,  Fault::DropOne,    R::Done,          nullptr,       14000},
    {Step::Prepare,  Fault::CorruptOne, R::Done,          nullptr,       14000},
    {Step::Prepare,  Fault::Delay,      R::Done,          nullptr,       14000},
    {Step::Prepare,  Fault::Garbage,    R::Done,          nullptr,       14000},
    {Step::Prepare,  Fault::Vanish,     R::Failed,        "下载失败！", 1000},
    {Step::Data,     Fault::Silence,    R::Failed,        "下载失败！", 10000},
    {Step::Data,     Fault::DropOne,    R::Done,          nullptr,       14000},
    {Step::Data,     Fault::CorruptOne, R::Done,          nullptr,       14000},
    {Step::Data,     Fault::Delay,      R::Done,          nullptr,       14000},
    {Step::Data,     Fault::Garbage,    R::Done,          nullptr,       14000},
    {Step::Data,     Fault::Vanish,     R::Failed,        "下载失败！", 1000},
    {Step::Program,  Fault::Silence,    R::Failed,        "下载失败！", 10000},
    {Step::Program,  Fault::DropOne,    R::Done,          nullptr,       14000},
    {Step::Program,  Fault::CorruptOne, R::Done,          nullptr,       14000},
    {Step::Program,  Fault::Delay,      R::Done,          nullptr,       14000},
    {Step::Program,  Fault::Garbage,    R::Done,          nullptr,       14000},
    {Step::Program,  Fault::Vanish,     R::Failed,        "下载失败！", 1000},
    {Step::Checksum, Fault::Silence,    R::Failed,        "下载失败！", 21000},
    {Step::Checksum, Fault::DropOne,    R::Done,          nullptr,       14000},
    {Step::Checksum, Fault::CorruptOne, R::Done,          nullptr,       14000},
    {Step::Checksum, Fault::Delay,      R::Done,          nullptr,       14000},
    {Step::Checksum, Fault::Garbage,    R::Done,          nullptr,       14000},
    {Step::Checksum, Fault::Vanish,     R::Failed,        "下载失败！", 12000},
};
// clang-format on

// The number the board gives the first frame of each command in a download without faults.
std::map<uint8_t, int> FirstFrames() {
  auto image = OpenSample("demo-LPC2366.Hex");
  DownloadRig rig;
  EXPECT_EQ(rig.Run(*image).result, R::Done);
  std::map<uint8_t, int> first;
  const auto frames = rig.board.Frames();
  for (size_t i = 0; i < frames.size(); ++i) first.emplace(frames[i].command, static_cast<int>(i) + 1);
  return first;
}

// The line between the download and the board, with the faults the board itself does not
// make: noise before the reply to the first frame of one command, or that reply held back until
// the download has written again (the read that waited for it timed out). For the settings query
// that comes before any boot frame (command 0), the line also drops or spoils its first reply.
class FaultyLine : public platform::BytePort {
 public:
  FaultyLine(BootWire& wire, Fault fault, uint8_t command) : wire_(wire), fault_(fault), command_(command) {}
  bool Write(std::span<const uint8_t> bytes) override {
    lateIn_ = !late_.empty();
    if (!hit_ && command_ == 0 && fault_ != Fault::None && fault_ != Fault::Silence && fault_ != Fault::Vanish)
      armed_ = true;
    if (!hit_ && bytes.size() >= 9 && bytes[0] == kBootPreamble && bytes[2] == kBootStart && bytes[7] == command_)
      armed_ = true;
    return wire_.Write(bytes);
  }
  int Read(uint8_t* buf, size_t max) override {
    size_t n = 0;
    if (lateIn_) {
      n = std::min(max, late_.size());
      std::copy_n(late_.begin(), n, buf);
      late_.erase(late_.begin(), late_.begin() + static_cast<std::ptrdiff_t>(n));
      lateIn_ = !late_.empty();
    }
    const int got = wire_.Read(buf + n, max - n);
    if (got < 0) return n > 0 ? static_cast<int>(n) : -1;
    n += static_cast<size_t>(got);
    if (!armed_ || hit_ || (command_ == 0 && n == 0)) return static_cast<int>(n);
    hit_ = true;
    if (command_ == 0 && fault_ == Fault::DropOne) return 0;
    if (command_ == 0 && fault_ == Fault::CorruptOne) {
      buf[n / 2] ^= 0x5A;
      return static_cast<int>(n);
    }
    if (fault_ == Fault::Delay) {
      late_.assign(buf, buf + n);
      wire_.Sleep(totalMs_);  // the read waits out its time-out
      return 0;
    }
    static const uint8_t kNoise[] = {0x55, 0x00, 0xFF, 0x13};
    std::vector<uint8_t> out(kNoise, kNoise + sizeof kNoise);
    out.insert(out.end(), buf, buf + n);
    n = std::min(max, out.size());
    std::copy_n(out.begin(), n, buf);
    return static_cast<int>(n);
  }
  void SetTimeouts(int intervalMs, int totalMs) override {
    totalMs_ = totalMs;
    wire_.SetTimeouts(intervalMs, totalMs);
  }
  void Purge(bool transmit, bool receive) override {
    if (receive && lateIn_) late_.clear();
    wire_.Purge(transmit, receive);
  }
  bool SetBaud(int baud) override { return wire_.SetBaud(baud); }
  void RaiseDtrRts() override { wire_.RaiseDtrRts(); }
  bool Lost() const override { return wire_.Lost(); }
  bool Hit() const { return hit_; }

 private:
  BootWire& wire_;
  Fault fault_;
  uint8_t command_;
  bool armed_ = false, hit_ = false, lateIn_ = false;
  int totalMs_ = 0;
  std::vector<uint8_t> late_;
};

// The image as a clean settings read leaves it; a read that recovers from a spoiled reply must
// carry over exactly the same values.
const FirmwareImage& CleanReadOldImage() {
  static const std::unique_ptr<FirmwareImage> image = [] {
    auto img = OpenSample("demo-LPC2366.Hex");
    DownloadRig rig;
    rig.page.RdOldData = true;
    EXPECT_EQ(rig.Run(*img).result, R::Done);
    return img;
  }();
  return *image;
}

class LoaderFaults : public ::testing::TestWithParam<Row> {};

TEST_P(LoaderFaults, endsWithTheStatedResultClosesThePortOnceAndStartsNothingHalfWritten) {
  const Row& row = GetParam();
  static const std::map<uint8_t, int> first = FirstFrames();
  const bool readOld = row.step == Step::ReadOld;
  ASSERT_TRUE(readOld || first.count(CommandOf(row.step)));
  const int n = readOld ? 0 : first.at(CommandOf(row.step));

  sim::BootLoaderSim::Options o;
  // The settings query goes unanswered, as from a board that is not there.
  if (readOld && row.fault == Fault::Silence) o.answerInNormalMode = false;
  auto image = OpenSample("demo-LPC2366.Hex");
  DownloadRig rig(o);
  rig.page.RdOldData = readOld;
  if (readOld && row.fault == Fault::Vanish) rig.board.Vanish();

  Faults f;
  switch (row.fault) {
    case Fault::None: break;
    case Fault::Silence: f.silentFrom = n; break;
    case Fault::DropOne: f.dropReplyTo = n; break;
    case Fault::CorruptOne: f.corruptReplyTo = n; break;
    case Fault::Vanish: f.vanishAt = n; break;
    case Fault::Delay:
    case Fault::Garbage: break;  // the line's
  }
  if (!readOld) rig.board.SetFaults(f);
  FaultyLine line(rig.wire, row.fault, CommandOf(row.step));
  const DownloadHooks hooks = rig.Hooks();
  const DownloadOutcome out = RunDownload(*image, line, rig.page, rig.constants, hooks);
  if (row.fault == Fault::Delay || row.fault == Fault::Garbage ||
      (readOld && (row.fault == Fault::DropOne || row.fault == Fault::CorruptOne))) {
    EXPECT_TRUE(line.Hit());
  }

  EXPECT_EQ(out.result, row.result);
  EXPECT_EQ(out.portLost, row.fault == Fault::Vanish);
  EXPECT_LE(rig.wire.NowNs() / 1'000'000, row.boundMs);
  EXPECT_EQ(rig.seen.opens, 1);
  EXPECT_EQ(rig.seen.closes, 1);
  if (row.line) {
    EXPECT_TRUE(rig.HasLine(row.line));
  }
  if (row.result == R::ReadOldFailed) {
    EXPECT_EQ(rig.seen.boxes, std::vector<std::string>{kReadOldFailed});
    EXPECT_TRUE(rig.FramesOf(kBootConnect).empty());  // the board is not switched over
  }
  if (row.result == R::Done) {
    EXPECT_TRUE(FlashHoldsImage(rig.board, *image));
    if (readOld) {
      EXPECT_TRUE(image->bytes == CleanReadOldImage().bytes);
    }
    EXPECT_EQ(rig.board.FirmwareStarts(), 1);
    EXPECT_EQ(rig.seen.serials, std::vector<std::string>{"042"});
    EXPECT_FALSE(rig.HasLine("下载失败！"));
  } else {
    // A board left in its boot loader, never told to start what it holds.
    EXPECT_EQ(rig.board.FirmwareStarts(), 0);
    EXPECT_EQ(rig.board.LastFinish(), 0);
    EXPECT_TRUE(rig.seen.serials.empty());
    EXPECT_TRUE(out.nextSerial.empty());
    EXPECT_FALSE(rig.HasLine("-----程序下载成功-----2026-12-07 09:05:03"));
  }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return std::string(StepName(info.param.step)) + "_" + FaultName(info.param.fault);
}

INSTANTIATE_TEST_SUITE_P(Matrix, LoaderFaults, ::testing::ValuesIn(kRows), RowName);

}  // namespace
