/*
 * Checks the building and judging of module and CDMA frames: byte layout, the link bit in the
 * address byte, what the CRC and the sum cover, and how each judge reports a prefix, a bad start,
 * a bad check or a bad end. Module frames carry the data length in byte 5 and a two-byte CRC, low
 * byte first, before an end byte the judge neither needs nor counts. CDMA frames open with 'S' and
 * close with 'T', and their end byte is required. Result text prints the request and the reply as
 * spaced hex, split by a tab.
 */
#include "modules/codec/frames.h"

#include <gtest/gtest.h>

#include "console/texts.h"
#include "modules/codec/requests.h"
#include "modules/codec/tables.h"

using namespace omt::modules;

namespace {

// A status query to module address 3, with `up` choosing the link bit. The command index is looked
// up by name and must exist.
TestFields AttStatusRead(bool up) {
  TestFields f;
  f.function = 0x02;
  f.typeCode = 0x02;
  f.up = up;
  f.address = 3;
  f.commandIndex = *CommandIndexFor(ModuleCommands(), "查询模块状态");
  return f;
}

}  // namespace

TEST(ModuleFrame, statusReadOfAnAttModuleIsTheNineKnownBytes) {
  // Byte 2 is 0x03, the address with the link bit clear; the CRC is 0x0C 0xAB.
  EXPECT_EQ(*TestReadRequest(AttStatusRead(false)), (Bytes{0x7E, 0x02, 0x03, 0x11, 0x00, 0x00, 0x0C, 0xAB, 0x7F}));
  Bytes up = *TestReadRequest(AttStatusRead(true));
  ASSERT_EQ(up.size(), 9u);
  EXPECT_EQ(up[2], 0x0B);
  EXPECT_EQ(JudgeModuleFrame(up).verdict, Verdict::Ok);
  // Setting the link bit turns byte 2 from 0x03 into 0x0B, which changes the CRC.
  EXPECT_NE(up[6] | up[7] << 8, 0xAB0C);  // the CRC covers the link byte too
}

TEST(ModuleFrame, linkAddressByteKeepsTheAddressInItsThreeBits) {
  EXPECT_EQ(LinkAddressByte(false, 0), 0x00);
  // The link bit is 0x08.
  EXPECT_EQ(LinkAddressByte(true, 0), 0x08);
  EXPECT_EQ(LinkAddressByte(true, 7), 0x0F);
  EXPECT_EQ(LinkAddressByte(false, 9), 0x01);  // never spills into the link bit
}

TEST(ModuleFrame, judgeWaitsForEveryPrefixAndAcceptsWithoutTheEndByte) {
  const uint8_t data[] = {1, 2, 3, 4, 5};
  const Bytes frame = BuildModuleFrame(0x30, 0x0A, 0x52, data);
  // Six header bytes, two CRC bytes and one end byte.
  ASSERT_EQ(frame.size(), 5u + 9u);
  // Exact-size copies: a judge that looked past what arrived would trip the sanitizers.
  for (size_t n = 0; n + 1 < frame.size(); ++n) {
    Bytes prefix(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(JudgeModuleFrame(prefix).verdict, Verdict::NeedMore) << n;
  }
  Bytes noEnd(frame.begin(), frame.end() - 1);
  EXPECT_EQ(JudgeModuleFrame(noEnd).verdict, Verdict::Ok);
  // Header, data and CRC: 6 + 5 + 2 = 13.
  EXPECT_EQ(JudgeModuleFrame(noEnd).length, 13u);
  Bytes otherEnd = frame;
  otherEnd.back() = 0x00;
  EXPECT_EQ(JudgeModuleFrame(otherEnd).verdict, Verdict::Ok);
  Bytes trailing = frame;
  trailing.insert(trailing.end(), {0xAA, 0xBB});
  // Trailing bytes stay outside the judged length.
  EXPECT_EQ(JudgeModuleFrame(trailing).length, 13u);
  auto d = FrameData(noEnd);
  EXPECT_EQ(Bytes(d.begin(), d.end()), Bytes(std::begin(data), std::end(data)));
}

TEST(ModuleFrame, judgeTellsAWrongStartFromAWrongCrc) {
  const Bytes frame = BuildModuleFrame(0x02, 0x03, 0x11, {});
  Bytes start = frame;
  start[0] = 0x7F;
  EXPECT_EQ(JudgeModuleFrame(start).verdict, Verdict::BadStart);
  // One wrong byte is already BadStart, since the start byte is judged before the length.
  EXPECT_EQ(JudgeModuleFrame(Bytes{0x00}).verdict, Verdict::BadStart);
  for (size_t i = 1; i < 8; ++i) {
    Bytes spoiled = frame;
    spoiled[i] ^= 0x40;
    // A spoiled length byte asks for more bytes than came; any other byte breaks the CRC.
    EXPECT_EQ(JudgeModuleFrame(spoiled).verdict, i == 5 ? Verdict::NeedMore : Verdict::BadCheck) << i;
  }
  // The largest length the byte can say: still a prefix until 263 bytes are there.
  Bytes big{0x7E, 0, 0, 0, 0, 0xFF};
  // 255 data bytes + 8 = 263.
  EXPECT_EQ(JudgeModuleFrame(big).verdict, Verdict::NeedMore);
}

TEST(CdmaFrame, sumCoversStartThroughDataAndTheFrameEndsWithT) {
  const uint8_t data[] = {0x90, 0x80};
  const Bytes f = BuildCdmaFrame(0x08, 0x0A, 0x20, data);
  // Two data bytes plus eight bytes of framing.
  ASSERT_EQ(f.size(), 2u + 8u);
  EXPECT_EQ(f[0], 'S');
  EXPECT_EQ(f.back(), 'T');
  unsigned sum = 0;
  for (size_t i = 0; i < f.size() - 2; ++i) sum += f[i];
  EXPECT_EQ(f[f.size() - 2], sum & 0xFF);
  EXPECT_GT(sum, 0xFFu);  // the sum wraps: only its low byte is sent
  EXPECT_EQ(JudgeCdmaFrame(f).verdict, Verdict::Ok);
  EXPECT_EQ(JudgeCdmaFrame(f).length, f.size());

  // Unlike a module frame, even the frame without its final 'T' is only a prefix.
  for (size_t n = 0; n < f.size(); ++n) {
    Bytes prefix(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(JudgeCdmaFrame(prefix).verdict, Verdict::NeedMore) << n;
  }
  Bytes noT = f;
  noT.back() = 0x7F;
  EXPECT_EQ(JudgeCdmaFrame(noT).verdict, Verdict::BadEnd);
  Bytes badSum = f;
  // Byte 6 lies inside the summed range.
  badSum[6] ^= 1;
  EXPECT_EQ(JudgeCdmaFrame(badSum).verdict, Verdict::BadCheck);
  Bytes module = BuildModuleFrame(0x08, 0x0A, 0x20, data);
  // A module frame starts with 0x7E, not 'S'.
  EXPECT_EQ(JudgeCdmaFrame(module).verdict, Verdict::BadStart);
}

TEST(ResultText, requestTabReplyInSpacedLowerCaseHex) {
  const Bytes req{0x7E, 0xAB, 0x00};
  auto line = [](const Bytes& request, const Bytes& reply) {
    return omt::console::Text({omt::Msg::ModuleAnswer, {HexSpaced(request), HexSpaced(reply)}});
  };
  // Each byte becomes two lowercase hex digits and a space, with a tab between request and reply;
  // an empty reply leaves only the tab.
  EXPECT_EQ(line(req, Bytes{0x7F, 0x0C}), "7e ab 00 \t7f 0c ");
  EXPECT_EQ(line(req, {}), "7e ab 00 \t");
}
