// Programming flagged blocks: how runs of blocks become chunks, sectors and offsets, and what
// the boot loader receives for them.
#include <gtest/gtest.h>

#include "loader/arm_download.h"
#include "tests/loader/download_rig.h"

using namespace omt;
using namespace omt::loader;
using namespace omt::loader::test;

namespace {

// The first ID is the 64 KB chip, whose chunks start at sector 9 instead of 11.
constexpr uint32_t kLpc2134 = 0x0002FF12, kLpc2136 = 0x0002FF23;

// Each flagged block is filled with b × 7 + i, so blocks differ and a block written to the wrong
// place shows up in FlashHoldsImage.
std::unique_ptr<FirmwareImage> Flagged(uint32_t partId, const std::vector<size_t>& blocks) {
  auto image = std::make_unique<FirmwareImage>();
  PutWord(*image, kPartIdAt, partId);
  for (size_t b : blocks) {
    image->blockUsed[b] = true;
    for (size_t i = 0; i < kBlockSize; ++i) image->bytes[b * kBlockSize + i] = static_cast<uint8_t>(b * 7 + i);
  }
  return image;
}

std::vector<size_t> Range(size_t from, size_t count) {
  std::vector<size_t> v;
  for (size_t i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

struct Chunk {
  size_t firstBlock;
  int blocks, sector, offset;
  bool operator==(const Chunk&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Chunk& c) {
  return o << "{" << c.firstBlock << "," << c.blocks << "," << c.sector << ",0x" << std::hex << c.offset << std::dec
           << "}";
}

std::vector<Chunk> Plan(const FirmwareImage& image) {
  std::vector<Chunk> out;
  for (const FlashChunk& c : PlanFlashWrites(image)) {
    // Each chunk's offset must be its address modulo 0x8000, so sectors here are 32 KB.
    EXPECT_EQ(c.address % 0x8000, c.offsetInSector);
    out.push_back({c.firstBlock, c.blocks, c.sector, c.offsetInSector});
  }
  return out;
}

TEST(FlashPlan, RunsOfFlaggedBlocks_BecomeChunksInsideOneSector) {
  // Block b lies at offset (b mod 128) × 0x100 in sector 11 + b / 128, or 9 + b / 128 on the 64 KB
  // chip; runs split into chunks that stay inside one sector, for example seven blocks from 40 as
  // 4 + 2 + 1, three from 0 as 2 + 1, and sixteen from 124 as 4 at the top of sector 11 and then
  // 4, 4, 4 in sector 12, while sixteen from 16 stay one chunk.
  struct Case {
    const char* name;
    uint32_t partId;
    std::vector<size_t> blocks;
    std::vector<Chunk> expected;
  } cases[] = {
      {"blocks 0 and 2", kLpc2136, {0, 2}, {{0, 1, 11, 0x0000}, {2, 1, 11, 0x0200}}},
      {"sixteen blocks across a 32 KB boundary",
       kLpc2136,
       Range(124, 16),
       {{124, 4, 11, 0x7C00}, {128, 4, 12, 0x0000}, {132, 4, 12, 0x0400}, {136, 4, 12, 0x0800}}},
      {"seven blocks", kLpc2136, Range(40, 7), {{40, 4, 11, 0x2800}, {44, 2, 11, 0x2C00}, {46, 1, 11, 0x2E00}}},
      {"three blocks", kLpc2136, Range(0, 3), {{0, 2, 11, 0x0000}, {2, 1, 11, 0x0200}}},
      {"sixteen aligned blocks", kLpc2136, Range(16, 16), {{16, 16, 11, 0x1000}}},
      {"the 64 KB chip starts at sector 9", kLpc2134, {127, 128}, {{127, 1, 9, 0x7F00}, {128, 1, 10, 0x0000}}},
      {"the last block", kLpc2136, {511}, {{511, 1, 14, 0x7F00}}},
      {"nothing flagged", kLpc2136, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Plan(*Flagged(c.partId, c.blocks)), c.expected) << c.name;
}

TEST(FlashPlan, FullImage_IsThirtyTwoChunksOf4096Bytes) {
  // 512 blocks × 256 bytes is 128 KB: 32 chunks of 16 blocks, eight per sector from 11 to 14.
  const auto plan = PlanFlashWrites(*Flagged(kLpc2136, Range(0, 512)));
  ASSERT_EQ(plan.size(), 32u);
  for (size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].blocks, 16);
    EXPECT_EQ(plan[i].sector, 11 + i / 8);
  }
}

// The board in its boot loader, connected and erased, ready for WriteFlash.
struct Writer : ::testing::Test {
  // The first banner is sent at 9600 and given 100 ms on the line clock, then the line moves to
  // 57600 and the connect and prepare exchanges run, so each test starts right at WriteFlash.
  Writer() : rig(BoardFor("LPC2136")) {
    const std::string banner = rig.constants.banners[0];
    rig.wire.Write({reinterpret_cast<const uint8_t*>(banner.data()), banner.size()});
    rig.wire.Sleep(100);
    rig.wire.SetBaud(57600);
    rig.wire.SetTimeouts(50, 300);
    EXPECT_TRUE(session.Exchange(ConnectPayload(rig.constants.accessField, BannerTail(banner)), kConnectExchange));
    EXPECT_TRUE(session.Exchange(PreparePayload(), kPrepareExchange));
  }
  bool Write(const FirmwareImage& image) {
    return WriteFlash(session, image, [this](int offset, int percent) { progress.emplace_back(offset, percent); });
  }
  std::vector<size_t> DataSizes() const {
    std::vector<size_t> n;
    // The frame's byte 4 less 2 is taken as its data size.
    for (auto& f : rig.FramesOf(kBootData)) n.push_back(f.bytes[4] - 2u);
    return n;
  }
  std::vector<std::vector<uint8_t>> ProgramParams() const {
    std::vector<std::vector<uint8_t>> p;
    // Bytes 7 to 10 of a program frame are the sector, the block count and the offset in the
    // sector low byte first (0x0200 reads 0x00, 0x02).
    for (auto& f : rig.FramesOf(kBootProgram)) p.emplace_back(f.bytes.begin() + 7, f.bytes.begin() + 11);
    return p;
  }
  DownloadRig rig;
  // The session's pauses also pass on the wire's clock.
  BootSession session{rig.wire, kLocalAddress, false, [this](int ms) { rig.wire.Sleep(ms); }};
  std::vector<std::pair<int, int>> progress;
};

TEST_F(Writer, Blocks0And2_AreTwoDataFramesAndOneProgramEach) {
  auto image = Flagged(kLpc2136, {0, 2});
  ASSERT_TRUE(Write(*image));
  // Each 256-byte block goes as 200 + 56.
  EXPECT_EQ(DataSizes(), (std::vector<size_t>{200, 56, 200, 56}));
  EXPECT_EQ(ProgramParams(), (std::vector<std::vector<uint8_t>>{{11, 1, 0x00, 0x00}, {11, 1, 0x00, 0x02}}));
  // Offsets count bytes from the image start: block 2 starts at 512, so its frames report 712 and
  // 768; percent is offset × 100 / 0x20000, which stays 0 this low.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{200, 0}, {256, 0}, {712, 0}, {768, 0}}));
  EXPECT_TRUE(FlashHoldsImage(rig.board, *image));
  // Block 1 was not sent: the erased flash shows through.
  EXPECT_EQ(rig.board.Flash()[0x20000 + 0x100], 0xFF);
}

TEST_F(Writer, SixteenBlocksAcrossA32KBoundary_LandWhereTheyBelong) {
  auto image = Flagged(kLpc2136, Range(124, 16));
  ASSERT_TRUE(Write(*image));
  const auto programs = ProgramParams();
  ASSERT_EQ(programs.size(), 4u);
  EXPECT_EQ(programs[0][0], 11);
  EXPECT_EQ(programs[1][0], 12);
  EXPECT_TRUE(FlashHoldsImage(rig.board, *image));
  // The last report is the end of block 139: 140 × 256 = 35840 bytes, 27 percent.
  EXPECT_EQ(progress.back(), std::make_pair(140 * 256, 140 * 256 * 100 / 0x20000));
}

TEST_F(Writer, SevenBlocks_Are1024And512And256Bytes) {
  auto image = Flagged(kLpc2136, Range(40, 7));
  ASSERT_TRUE(Write(*image));
  // 1024 as 200 × 5 + 24, then 512 as 200 + 200 + 112, then 256 as 200 + 56.
  EXPECT_EQ(DataSizes(), (std::vector<size_t>{200, 200, 200, 200, 200, 24, 200, 200, 112, 200, 56}));
  const auto programs = ProgramParams();
  ASSERT_EQ(programs.size(), 3u);
  EXPECT_EQ(programs[0][1], 4);
  EXPECT_EQ(programs[1][1], 2);
  EXPECT_EQ(programs[2][1], 1);
  EXPECT_TRUE(FlashHoldsImage(rig.board, *image));
}

TEST_F(Writer, FullChunk_Is20FramesOf200AndOneOf96) {
  // 16 × 256 = 4096 bytes, sent as 20 × 200 + 96.
  ASSERT_TRUE(Write(*Flagged(kLpc2136, Range(0, 16))));
  std::vector<size_t> expected(20, 200);
  expected.push_back(96);
  EXPECT_EQ(DataSizes(), expected);
}

}  // namespace
