// The boot-loader stand-in on its own: what it refuses, what it reports from its flash, and how
// it leaves its boot loader.
#include "simulator/boot_loader_sim.h"

#include <gtest/gtest.h>

#include "loader/codec/boot_frame.h"
#include "protocol/codec/crc16.h"

using namespace omt;
using namespace omt::loader;
using sim::BootLoaderSim;

namespace {

// Talks to the board frame by frame, bytes arriving one millisecond apart per frame.
struct Console {
  // Every console sends the entry banner first, so each test starts with the board already in its
  // boot loader.
  explicit Console(BootLoaderSim::Options o = {}) : board(std::move(o)) { Text("AT*+P 0 KVB 2130HJT A2.0\n"); }
  void Text(const std::string& s) { board.Feed({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, clock += 1000); }
  // Sends a frame and returns the status of the reply, or -1 when none came or it is malformed.
  int Send(const Bytes& payload, Bytes* reply = nullptr) {
    board.Feed(BuildBootFrame(0xFF, sequence, payload), clock += 1000);
    const Bytes r = board.TakeOutput();
    if (reply) *reply = r;
    // A reply is used only if it is at least 9 bytes, its size equals LEN plus 7, it echoes the
    // sequence, and it repeats the command, which is the first payload byte.
    if (r.size() < 9 || r.size() != r[4] + 7u || r[3] != sequence || r[5] != payload[0]) return -1;
    // The CRC covers bytes 1 up to the two CRC bytes, which arrive low byte first.
    const uint16_t crc = codec::Crc16(r.data() + 1, r.size() - 3);
    if (r[r.size() - 2] != (crc & 0xFF) || r.back() != crc >> 8) return -1;
    // The sequence number advances only after status 0, so a refused request's number is reused by
    // the next send.
    if (r[6] == 0) ++sequence;
    return r[6];
  }
  int Connect() { return Send(ConnectPayload("26351480", "0HJT A2.")); }
  void Data(size_t bytes, uint8_t value = 0x5A) {
    // Data goes in chunks of at most 200 bytes: 512 bytes are sent as 200, 200 and 112.
    for (size_t sent = 0; sent < bytes; sent += 200) {
      const Bytes chunk(std::min<size_t>(200, bytes - sent), value);
      ASSERT_EQ(Send(DataPayload(chunk)), 0);
    }
  }
  BootLoaderSim board;
  int64_t clock = 0;
  uint8_t sequence = 0x80;
};

TEST(BootLoaderStandIn, EntersOnItsBannerAtTheBannersRate) {
  for (int op = 0; op < 3; ++op) {
    BootLoaderSim board;
    const std::string banner = "AT*+P " + std::to_string(op) + " KVB 2130HJT A2.0\n";
    // Everything except the closing newline arrives first and must not yet switch the board.
    board.Feed({reinterpret_cast<const uint8_t*>(banner.data()), banner.size() - 1}, 0);
    EXPECT_EQ(board.CurrentMode(), BootLoaderSim::Mode::Normal);
    board.Feed({reinterpret_cast<const uint8_t*>("\n"), 1}, 1000);
    EXPECT_EQ(board.CurrentMode(), BootLoaderSim::Mode::BootLoader);
    // Operation digit 0 gives 57600 baud; digits 1 and 2 give 19200.
    EXPECT_EQ(board.Baud(), op == 0 ? 57600 : 19200);
  }
}

TEST(BootLoaderStandIn, ConnectChecksTheAccessFieldAndTheBannerTail) {
  Console c;
  // Changing one character of either the access field or the banner tail is refused. Refusals keep
  // the sequence number, so the final connect reuses it.
  EXPECT_EQ(c.Send(ConnectPayload("26351481", "0HJT A2.")), sim::kStatusBadAccess);
  EXPECT_EQ(c.Send(ConnectPayload("26351480", "0HJT A3.")), sim::kStatusBadAccess);
  Bytes reply;
  EXPECT_EQ(c.Send(ConnectPayload("26351480", "0HJT A2."), &reply), 0);
  EXPECT_EQ(ConnectPartId(reply), 0x1600F923u);
  EXPECT_EQ(ConnectEquipment(reply), 5);
}

TEST(BootLoaderStandIn, RefusesProgramsThatDoNotFit) {
  struct Case {
    const char* name;
    size_t dataBytes;
    Bytes program;
    uint8_t status;
  } cases[] = {
      {"more than it received", 512, ProgramPayload(11, 4, 0x0000), sim::kStatusMoreThanReceived},
      {"a count the chip cannot program", 768, ProgramPayload(11, 3, 0x0000), sim::kStatusBadCount},
      {"an offset outside the sector", 256, ProgramPayload(11, 1, 0x8000), sim::kStatusBadSector},
      {"a sector of the boot loader", 256, ProgramPayload(10, 1, 0x0000), sim::kStatusBadSector},
      {"a sector beyond the flash", 256, ProgramPayload(15, 1, 0x0000), sim::kStatusBadSector},
      {"a chunk crossing into the next sector", 1024, ProgramPayload(11, 4, 0x7E00), sim::kStatusCrossesSector},
      {"a chunk that fits", 1024, ProgramPayload(11, 4, 0x7C00), sim::kStatusOk},
  };
  for (const Case& k : cases) {
    // Each case gets a fresh board, and the flash is then searched for the data value 0x5A to show
    // that only an accepted program writes anything.
    Console c;
    ASSERT_EQ(c.Connect(), 0);
    ASSERT_EQ(c.Send(PreparePayload()), 0);
    c.Data(k.dataBytes);
    EXPECT_EQ(c.Send(k.program), k.status) << k.name;
    const auto flash = c.board.Flash();
    const bool written = std::count(flash.begin(), flash.end(), 0x5A) > 0;
    EXPECT_EQ(written, k.status == sim::kStatusOk) << k.name;
  }
}

TEST(BootLoaderStandIn, ChecksumReports_ComeFromItsFlash) {
  BootLoaderSim::Options o;
  o.chip = &sim::kStandInChips[0];  // 128 KB, user area from 64 KB
  Console c(o);
  ASSERT_EQ(c.Connect(), 0);
  ASSERT_EQ(c.Send(PreparePayload()), 0);
  c.Data(256, 0x11);
  // 256 bytes of 0x11 at offset 0x400 in sector 9 land in the second 1 KB block of the low 64 KB.
  ASSERT_EQ(c.Send(ProgramPayload(9, 1, 0x0400)), 0);
  Bytes reply;
  ASSERT_EQ(c.Send(ChecksumPayload(kChecksumLow), &reply), 0);
  // 128 data bytes are 64 two-byte CRCs, one for each 1 KB block of the low 64 KB, each low byte
  // first.
  ASSERT_EQ(reply.size(), 137u);
  const Bytes erased(1024, 0xFF);
  Bytes piece = erased;
  std::fill(piece.begin(), piece.begin() + 256, 0x11);
  const uint16_t erasedCrc = codec::Crc16(erased.data(), 1024), pieceCrc = codec::Crc16(piece.data(), 1024);
  EXPECT_EQ(reply[7] | reply[8] << 8, erasedCrc);
  EXPECT_EQ(reply[9] | reply[10] << 8, pieceCrc);
  // The last CRC starts at 7 + 2 × 63 = 133; that block is still erased.
  EXPECT_EQ(reply[133] | reply[134] << 8, erasedCrc);
  // The second 64 KB would lie beyond this chip's flash.
  EXPECT_NE(c.Send(ChecksumPayload(kChecksumHigh)), 0);
}

TEST(BootLoaderStandIn, Leave_ReturnsToNormalModeUnchanged) {
  BootLoaderSim::Options o;
  o.settings.station = 0x77;
  Console c(o);
  ASSERT_EQ(c.Connect(), 0);
  const auto flash = c.board.Flash();
  // Sent directly rather than through Send, since leaving produces no reply to judge.
  c.board.Feed(BuildBootFrame(0xFF, c.sequence, LeavePayload()), c.clock += 1000);
  EXPECT_TRUE(c.board.TakeOutput().empty());
  EXPECT_EQ(c.board.CurrentMode(), BootLoaderSim::Mode::Normal);
  EXPECT_EQ(c.board.Baud(), 9600);
  EXPECT_EQ(c.board.Settings().station, 0x77u);
  EXPECT_EQ(c.board.Flash(), flash);
  // Leaving records no finish, so the value stays 0.
  EXPECT_EQ(c.board.LastFinish(), 0);
}

TEST(BootLoaderStandIn, FinishWithoutAValidBlock_KeepsTheOldSettings) {
  BootLoaderSim::Options o;
  o.settings.station = 0x99;
  Console c(o);
  ASSERT_EQ(c.Connect(), 0);
  // Sent directly because its reply is not examined. The flash holds no valid block, so the board
  // returns to normal mode but keeps the settings it had.
  ASSERT_EQ(c.Send(PreparePayload()), 0);  // erased: no markers, no table, no seal
  c.board.Feed(BuildBootFrame(0xFF, c.sequence, FinishPayload(true)), c.clock += 1000);
  EXPECT_EQ(c.board.CurrentMode(), BootLoaderSim::Mode::Normal);
  EXPECT_FALSE(c.board.ConfigAccepted());
  EXPECT_EQ(c.board.Settings().station, 0x99u);
}

// In normal mode the board answers the watch command with "OK\r\n" but neither answers nor records
// boot frames.
TEST(BootLoaderStandIn, NormalMode_AnswersTheWatchCommandAndIgnoresBootFrames) {
  BootLoaderSim board;
  const std::string c0 = "AT*+C0\n";
  board.Feed({reinterpret_cast<const uint8_t*>(c0.data()), c0.size()}, 0);
  const Bytes ok = board.TakeOutput();
  EXPECT_EQ(std::string(ok.begin(), ok.end()), "OK\r\n");
  board.Feed(BuildBootFrame(0xFF, 0x80, ConnectPayload("26351480", "0HJT A2.")), 1000);
  EXPECT_TRUE(board.TakeOutput().empty());
  EXPECT_TRUE(board.Frames().empty());
}

// With normal-mode answers off, the board stays silent on the watch command but still enters its
// boot loader on the banner, and no firmware start is counted.
TEST(BootLoaderStandIn, BehindAnotherBoard_OnlyWatchesForTheBanner) {
  BootLoaderSim::Options o;
  o.answerInNormalMode = false;
  BootLoaderSim board(o);
  const std::string c0 = "AT*+C0\n";
  board.Feed({reinterpret_cast<const uint8_t*>(c0.data()), c0.size()}, 0);
  EXPECT_TRUE(board.TakeOutput().empty());
  const std::string banner = "AT*+P 0 KVB 2130HJT A2.0\n";
  board.Feed({reinterpret_cast<const uint8_t*>(banner.data()), banner.size()}, 1000);
  EXPECT_EQ(board.CurrentMode(), BootLoaderSim::Mode::BootLoader);
  EXPECT_EQ(board.FirmwareStarts(), 0);
}

}  // namespace
