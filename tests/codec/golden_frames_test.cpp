// Whole frames as they cross the wire, written out byte by byte (CRC and escapes worked out by
// hand, not by the code under test), so that a fault made the same way in the builder and in the
// parser cannot pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/codec/frame.h"
#include "protocol/codec/packet.h"
#include "protocol/codec/reply.h"

using namespace omt::codec;
using Bytes = std::vector<uint8_t>;

namespace {

// One row: the header and objects given to the Packet builder, and the exact wire bytes expected
// from it, flags, escapes and CRC included.
struct Golden {
  const char* what;
  Header header;
  Bytes objects;
  Bytes wire;
};

// Header fields that H does not set keep their defaults.
Header H(uint32_t station, uint8_t equipment, uint16_t number, uint8_t command, uint8_t response) {
  Header h;
  h.station = station;
  h.equipment = equipment;
  h.packetNumber = number;
  h.command = command;
  h.response = response;
  return h;
}

const std::vector<Golden>& Table() {
  static const std::vector<Golden> t = {
      {"list request, page 1 of 1",
       H(0x0000ABCD, 5, 0x0000, kCmdQuery, 0xFF),
       {0x05, 0x09, 0x00, 0x01, 0x01},
       {0x7E, 0x01, 0x01, 0xCD, 0xAB, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80,
        0x01, 0x02, 0xFF, 0x05, 0x09, 0x00, 0x01, 0x01, 0x33, 0x61, 0x7E}},
      {"station bytes 0x7E and 0x5E escaped",
       H(0x5E7E0001, 3, 0x7FFF, kCmdQuery, 0xFF),
       {0x03, 0x01, 0x01, 0x00},
       {0x7E, 0x01, 0x01, 0x01, 0x00, 0x5E, 0x7D, 0x5E, 0x5D, 0x03, 0xFF, 0x7F,
        0x80, 0x01, 0x02, 0xFF, 0x03, 0x01, 0x01, 0x00, 0x22, 0x24, 0x7E}},
      {"report trigger, type 4, packet number 0x6000",
       H(0x0000ABCD, 5, 0x6000, kCmdReportTrigger, 0xFF),
       {0x04, 0x01, 0x14, 0x04},
       {0x7E, 0x01, 0x01, 0xCD, 0xAB, 0x00, 0x00, 0x05, 0x00, 0x60, 0x80,
        0x01, 0xA3, 0xFF, 0x04, 0x01, 0x14, 0x04, 0xF1, 0x4B, 0x7E}},
      {"query reply whose CRC low byte is 0x7E",
       H(0x0000ABCD, 5, 0x0000, kCmdQuery, 0x00),
       {0x04, 0x03, 0x00, 0x1F},
       {0x7E, 0x01, 0x01, 0xCD, 0xAB, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80,
        0x01, 0x02, 0x00, 0x04, 0x03, 0x00, 0x1F, 0x5E, 0x7D, 0x4F, 0x7E}},
      {"set reply whose CRC high byte is 0x5E",
       H(0x0000ABCD, 5, 0x0001, kCmdSet, 0x00),
       {0x04, 0x01, 0x04, 0x52},
       {0x7E, 0x01, 0x01, 0xCD, 0xAB, 0x00, 0x00, 0x05, 0x01, 0x00, 0x80,
        0x01, 0x03, 0x00, 0x04, 0x01, 0x04, 0x52, 0x56, 0x5E, 0x5D, 0x7E}},
      {"alarm report, alarm 0x0302 on",
       H(0x0000ABCD, 5, 0x8000, kCmdReport, 0xFF),
       {0x04, 0x41, 0x01, 0x01, 0x04, 0x02, 0x03, 0x01},
       {0x7E, 0x01, 0x01, 0xCD, 0xAB, 0x00, 0x00, 0x05, 0x00, 0x80, 0x80, 0x01, 0x01,
        0xFF, 0x04, 0x41, 0x01, 0x01, 0x04, 0x02, 0x03, 0x01, 0x97, 0x23, 0x7E}},
      {"its acknowledgement: the header alone",
       H(0x0000ABCD, 5, 0x8000, kCmdReport, 0xFF),
       {},
       {0x7E, 0x01, 0x01, 0xCD, 0xAB, 0x00, 0x00, 0x05, 0x00, 0x80, 0x80, 0x01, 0x01, 0xFF, 0xEA, 0x1A, 0x7E}},
      {"set refused with code 3",
       H(0x0000ABCD, 5, 0x0005, kCmdSet, 0x03),
       {0x04, 0x40, 0x04, 0x0C},
       {0x7E, 0x01, 0x01, 0xCD, 0xAB, 0x00, 0x00, 0x05, 0x05, 0x00, 0x80,
        0x01, 0x03, 0x03, 0x04, 0x40, 0x04, 0x0C, 0x17, 0x8C, 0x7E}},
  };
  // Built once; the tests below refer to rows by position, and 3, 4, 5 and 7 are the replies
  // decoded later.
  return t;
}

// The unescaped frame the assembler should hand on: the wire without escapes.
Bytes Unescaped(const Bytes& wire) {
  // Undoes escaping: 5E 5D becomes 5E, and 5E followed by any other byte becomes 7E. Both flags
  // are kept, because the assembler's frame includes them.
  Bytes out;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == 0x5E && i + 1 < wire.size()) {
      out.push_back(wire[++i] == 0x5D ? 0x5E : 0x7E);
      continue;
    }
    out.push_back(wire[i]);
  }
  return out;
}

}  // namespace

TEST(GoldenFrames, theBuilderWritesEachFrameByteForByte) {
  for (const auto& g : Table()) {
    Packet p(g.header);
    ASSERT_TRUE(p.Append(g.objects, 220)) << g.what;
    EXPECT_EQ(p.Wire(), g.wire) << g.what;
  }
}

TEST(GoldenFrames, theAssemblerAndTheCheckTakeEachFrameBack) {
  for (const auto& g : Table()) {
    const Bytes expected = Unescaped(g.wire);
    FrameAssembler a;
    std::vector<FrameAssembler::Verdict> verdicts;
    Bytes got;
    for (uint8_t b : g.wire) {
      const auto v = a.Feed(b);
      verdicts.push_back(v);
      // If a wire gave more than one Complete, only the last frame would be kept.
      if (v == FrameAssembler::Verdict::Complete) got.assign(a.Frame(), a.Frame() + a.FrameLength());
    }
    // The comparison counts the end flag, hence the +1; the header-only acknowledgement, 14 header
    // bytes plus CRC and end flag, is the kind of row this branch is for.
    if (expected.size() < kMinFrame + 1) {
      // Shorter than any reply: the terminal's assembler lets it go.
      EXPECT_TRUE(got.empty()) << g.what;
      EXPECT_EQ(verdicts.back(), FrameAssembler::Verdict::Dropped) << g.what;
      continue;
    }
    EXPECT_EQ(got, expected) << g.what;
    EXPECT_TRUE(FrameCrcOk(got.data(), got.size())) << g.what;
    // Station and packet number must survive escaping; row 1's station 0x5E7E0001 was sent as 5E
    // 5D 5E 7D.
    const Header h = ReadHeader(got.data());
    EXPECT_EQ(h.station, g.header.station) << g.what;
    EXPECT_EQ(h.packetNumber, g.header.packetNumber) << g.what;
  }
}

TEST(GoldenFrames, repliesDecodeToTheirKindAndObjects) {
  struct Case {
    size_t row;
    Reply::Kind kind;
    uint16_t firstId;
    Bytes firstValue;
  } cases[] = {
      {3, Reply::Kind::QueryReply, 0x0003, {0x1F}},
      {4, Reply::Kind::SetReply, 0x0401, {0x52}},
      {5, Reply::Kind::Report, 0x0302, {0x01}},
      {7, Reply::Kind::SetRefused, 0, {}},
  };
  // Objects are a length byte that counts itself, an id sent low byte first, then the value: 04 03
  // 00 1F is id 0x0003 with value 1F.
  for (const auto& c : cases) {
    const auto& g = Table()[c.row];
    const Reply r = DecodeReply(Unescaped(g.wire));
    EXPECT_EQ(r.kind, c.kind) << g.what;
    EXPECT_FALSE(r.malformedObject) << g.what;
    // Row 7 has response 0x03 and still carries an object, yet the decoded reply must list no
    // objects.
    if (c.kind == Reply::Kind::SetRefused) {
      EXPECT_EQ(r.response, 3) << g.what;
      EXPECT_TRUE(r.objects.empty()) << g.what;
      continue;
    }
    // Row 5 begins with the object 04 41 01 01, and the test expects it to be left out, so the
    // single object is 04 02 03 01: id 0x0302 with value 01.
    ASSERT_EQ(r.objects.size(), 1u) << g.what;
    EXPECT_EQ(r.objects[0].id, c.firstId) << g.what;
    EXPECT_EQ(r.objects[0].code, 0u) << g.what;
    EXPECT_EQ(r.objects[0].value, c.firstValue) << g.what;
  }
}

// Variants of row 0: a rejected variant must produce no Complete verdict at any byte.
TEST(GoldenFrames, theAssemblerTakesARepeatedStartFlagAndDropsWhatBreaksTheRules) {
  const Bytes good = Table()[0].wire;
  struct Case {
    const char* what;
    Bytes wire;
    bool taken;
  } cases[] = {
      {"repeated start flag",
       [&] {
         Bytes w = {0x7E};
         w.insert(w.end(), good.begin(), good.end());
         return w;
       }(),
       true},
      {"second byte 0x02",
       [&] {
         Bytes w = good;
         w[1] = 0x02;
         return w;
       }(),
       false},
      {"escape 0x5E 0x41",
       [&] {
         Bytes w = good;
         // Inserted at offset 5, inside the station bytes.
         w.insert(w.begin() + 5, {0x5E, 0x41});
         return w;
       }(),
       false},
  };
  for (const auto& c : cases) {
    FrameAssembler a;
    bool complete = false;
    for (uint8_t b : c.wire) complete |= a.Feed(b) == FrameAssembler::Verdict::Complete;
    EXPECT_EQ(complete, c.taken) << c.what;
  }
}
