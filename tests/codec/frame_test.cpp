/*
 * Tests the framing layer. MakePacket builds an unescaped packet: a 14-byte header that begins
 * with the start flag, then the objects, then the CRC from AppendCrc. EscapeFrame puts it on the
 * wire with a closing flag and escapes, and FeedAll pushes the wire one byte at a time through a
 * FrameAssembler, copying each Complete frame and counting Dropped verdicts. A taken frame runs
 * from the start flag through the end flag with escapes undone, so it is compared with the packet
 * plus kFlag. FrameCrcOk is checked on such frames.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocol/codec/crc16.h"
#include "protocol/codec/frame.h"

using namespace omt::codec;

namespace {

// A packet of 14 header bytes, `objects` and the CRC.
std::vector<uint8_t> MakePacket(uint32_t station, std::vector<uint8_t> objects, uint8_t link = 0x01) {
  // The buffer starts at kSendBufferSize and is cut to the real length after AppendCrc.
  std::vector<uint8_t> p(kSendBufferSize);
  Header h;
  h.linkProtocol = link;
  h.station = station;
  h.equipment = 1;
  h.command = kCmdQuery;
  WriteHeader(p.data(), h);
  size_t len = kHeaderSize;
  for (uint8_t b : objects) p[len++] = b;
  // AppendCrc returns the length with the two CRC bytes added; for example 14 header bytes and 6
  // object bytes give 22.
  len = AppendCrc(p.data(), len);
  p.resize(len);
  return p;
}

struct Fed {
  std::vector<std::vector<uint8_t>> frames;
  int dropped = 0;
};

Fed FeedAll(FrameAssembler& a, const std::vector<uint8_t>& bytes) {
  Fed f;
  for (uint8_t b : bytes) {
    auto v = a.Feed(b);
    // The frame is copied at once, at the Complete verdict, before any later Feed.
    if (v == FrameAssembler::Verdict::Complete)
      f.frames.emplace_back(a.Frame(), a.Frame() + a.FrameLength());
    else if (v == FrameAssembler::Verdict::Dropped)
      ++f.dropped;
  }
  return f;
}

std::vector<uint8_t> WithEndFlag(std::vector<uint8_t> p) {
  p.push_back(kFlag);
  return p;
}

}  // namespace

TEST(Frame, escapesFlagAndEscapeBytesInStationAndCrc) {
  // Station bytes 7E 5E 01 02 must travel escaped; the assembler restores them.
  auto p = MakePacket(0x02015E7E, {0x03, 0x01, 0x01, 0x00, 0x00, 0x00});
  auto wire = EscapeFrame(p.data(), p.size());
  EXPECT_EQ(wire.front(), kFlag);
  EXPECT_EQ(wire.back(), kFlag);
  for (size_t i = 1; i + 1 < wire.size(); ++i) EXPECT_NE(wire[i], kFlag) << i;
  // 0x7E travels as 5E 7D and 0x5E travels as 5E 5D, which pushes the 01 02 bytes two places
  // later.
  EXPECT_EQ(wire[3], 0x5E);
  EXPECT_EQ(wire[4], 0x7D);
  EXPECT_EQ(wire[5], 0x5E);
  EXPECT_EQ(wire[6], 0x5D);
  FrameAssembler a;
  auto f = FeedAll(a, wire);
  ASSERT_EQ(f.frames.size(), 1u);
  EXPECT_EQ(f.frames[0], WithEndFlag(p));
  EXPECT_TRUE(FrameCrcOk(f.frames[0].data(), f.frames[0].size()));
}

TEST(Frame, crcBytesThatAreFlagsAreEscapedAndRestored) {
  // Search object bytes until the CRC has a 0x7E or 0x5E byte in each position.
  bool sawLow = false, sawHigh = false;
  // Tries 16-bit object values until a 0x7E or 0x5E has shown up in both CRC positions; only
  // packets that bring a new case are fed through.
  for (unsigned v = 0; v < 65536 && !(sawLow && sawHigh); ++v) {
    auto p = MakePacket(1, {0x03, 0x01, 0x01, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0});
    uint8_t lo = p[p.size() - 2], hi = p[p.size() - 1];
    bool low = lo == 0x7E || lo == 0x5E, high = hi == 0x7E || hi == 0x5E;
    if (!(low && !sawLow) && !(high && !sawHigh)) continue;
    sawLow |= low;
    sawHigh |= high;
    FrameAssembler a;
    auto f = FeedAll(a, EscapeFrame(p.data(), p.size()));
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0], WithEndFlag(p));
  }
  EXPECT_TRUE(sawLow && sawHigh);
}

TEST(Frame, assemblerVerdictsForMalformedInput) {
  auto good = MakePacket(0x12345678, {0x03, 0x01, 0x01, 0x00, 0x00, 0x00});
  auto wire = EscapeFrame(good.data(), good.size());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t frames;
  };
  std::vector<uint8_t> repeated = {kFlag};
  repeated.insert(repeated.end(), wire.begin(), wire.end());
  std::vector<uint8_t> second02 = wire;
  second02[1] = 0x02;
  std::vector<uint8_t> badEscape = wire;
  badEscape.insert(badEscape.begin() + 8, {0x5E, 0x41});
  std::vector<uint8_t> badEscapeThenGood = badEscape;
  badEscapeThenGood.insert(badEscapeThenGood.end(), wire.begin(), wire.end());
  // Start flag plus 18 bytes is 19, one short of the 20-byte minimum that the length test below
  // uses.
  std::vector<uint8_t> shortFrame = {kFlag, 0x01, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, kFlag};
  std::vector<uint8_t> overlong = {kFlag, 0x01, 0x01};
  // 300 bytes before the end flag, past the 258 limit.
  overlong.resize(300, 0x11);
  overlong.push_back(kFlag);
  // Bytes before a start flag, escape bytes among them, are ignored.
  std::vector<uint8_t> garbageFirst = {0x00, 0x41, 0x5E, 0x7D};
  garbageFirst.insert(garbageFirst.end(), wire.begin(), wire.end());

  std::vector<Case> cases = {
      {"plain", wire, 1},
      {"repeated start flag absorbed", repeated, 1},
      {"second byte 0x02 dropped", second02, 0},
      {"bad escape drops the frame", badEscape, 0},
      {"frame after a bad escape is taken", badEscapeThenGood, 1},
      {"19 bytes is too short", shortFrame, 0},
      {"more than 258 bytes is dropped", overlong, 0},
      {"garbage before the start flag", garbageFirst, 1},
  };
  for (auto& c : cases) {
    FrameAssembler a;
    auto f = FeedAll(a, c.bytes);
    EXPECT_EQ(f.frames.size(), c.frames) << c.name;
    for (auto& fr : f.frames) EXPECT_EQ(fr, WithEndFlag(good)) << c.name;
  }
}

TEST(Frame, lengthBoundsAreTwentyAndTwoHundredFiftyEight) {
  // Packet lengths 20, 21, 258 and 259, counted from the start flag to the CRC; only 259 must be
  // dropped.
  for (size_t objects : {size_t{4}, size_t{5}, size_t{242}, size_t{243}}) {
    std::vector<uint8_t> obj(objects, 0x11);
    auto p = MakePacket(1, obj);  // length 14 + objects + 2
    FrameAssembler a;
    auto f = FeedAll(a, EscapeFrame(p.data(), p.size()));
    bool fits = p.size() >= 20 && p.size() <= 258;
    EXPECT_EQ(f.frames.size(), fits ? 1u : 0u) << p.size();
  }
}

TEST(Frame, endFlagDoesNotStartTheNextFrame) {
  auto p = MakePacket(7, {0x03, 0x01, 0x01, 0, 0, 0});
  auto wire = EscapeFrame(p.data(), p.size());
  // Two frames sharing one flag: only the first is taken.
  std::vector<uint8_t> shared = wire;
  // The second copy loses its own start flag, so its start is the first frame's end flag; the
  // assembler must not read that as a new start.
  shared.insert(shared.end(), wire.begin() + 1, wire.end());
  FrameAssembler a;
  EXPECT_EQ(FeedAll(a, shared).frames.size(), 1u);
  // Two frames with their own flags: both.
  std::vector<uint8_t> both = wire;
  both.insert(both.end(), wire.begin(), wire.end());
  FrameAssembler b;
  EXPECT_EQ(FeedAll(b, both).frames.size(), 2u);
}

TEST(Frame, crcCheckCatchesAnyFlippedByte) {
  auto p = WithEndFlag(MakePacket(0xAABBCCDD, {0x03, 0x01, 0x01, 9, 8, 7}));
  EXPECT_TRUE(FrameCrcOk(p.data(), p.size()));
  // Flips bit 4 in each byte after the start flag and before the end flag; a CRC-16 catches every
  // single-bit error, so every case must fail.
  for (size_t i = 1; i + 1 < p.size(); ++i) {
    auto q = p;
    q[i] ^= 0x10;
    EXPECT_FALSE(FrameCrcOk(q.data(), q.size())) << i;
  }
  // A frame cut to 4 bytes must fail the check as well.
  EXPECT_FALSE(FrameCrcOk(p.data(), 4));
}
