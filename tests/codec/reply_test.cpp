// The pure step of reply decoding: what a frame is and what it carries, before anything applies it.
#include "protocol/codec/reply.h"

#include <gtest/gtest.h>

#include "protocol/codec/packet.h"

using namespace omt::codec;
using Bytes = std::vector<uint8_t>;

namespace {

// Start flag through end flag, as the assembler hands a frame on.
Bytes Frame(uint8_t command, uint8_t response, const Bytes& data) {
  // Station and equipment are fixed, so only command, result and data differ between cases. One
  // more kFlag is pushed after Sealed() so the bytes reach the end flag, as DecodeReply receives
  // them.
  Header h;
  h.station = 0x0000ABCD;
  h.equipment = 5;
  h.command = command;
  h.response = response;
  Packet p(h);
  // Append must succeed here, or a case would decode a frame without its objects and pass or fail
  // for the wrong reason.
  EXPECT_TRUE(p.Append(data, 250));
  Bytes f = p.Sealed();
  f.push_back(kFlag);
  return f;
}

}  // namespace

// Results 0 and 1 both read as a query reply, while 2 is malformed. A report needs result 0xFF.
// Its leading 0x0141 object decides the kind and is not counted, so the type-1 case with a
// following state object counts only that one.
TEST(ReplyDecoding, eachFrameIsSortedByCommandAndResult) {
  struct Case {
    const char* what;
    Bytes frame;
    Reply::Kind kind;
    size_t objects;
  } cases[] = {
      {"query reply", Frame(kCmdQuery, 0x00, {4, 0x03, 0x00, 13, 5, 0x01, 0x04, 1, 2}), Reply::Kind::QueryReply, 2},
      {"query reply with result 1 reads the same", Frame(kCmdQuery, 0x01, {4, 0x03, 0x00, 13}), Reply::Kind::QueryReply,
       1},
      {"query reply with result 2", Frame(kCmdQuery, 0x02, {4, 0x03, 0x00, 13}), Reply::Kind::Malformed, 0},
      {"set reply", Frame(kCmdSet, 0x00, {4, 0x40, 0x24, 12}), Reply::Kind::SetReply, 1},
      {"set refused", Frame(kCmdSet, 0x03, {4, 0x40, 0x04, 12}), Reply::Kind::SetRefused, 0},
      {"report of type 2", Frame(kCmdReport, 0xFF, {4, 0x41, 0x01, 2}), Reply::Kind::Report, 0},
      {"report of type 1 with a state", Frame(kCmdReport, 0xFF, {4, 0x41, 0x01, 1, 4, 0x01, 0x03, 1}),
       Reply::Kind::Report, 1},
      {"report of type 6", Frame(kCmdReport, 0xFF, {4, 0x41, 0x01, 6}), Reply::Kind::Ignored, 0},
      {"report whose first object is another", Frame(kCmdReport, 0xFF, {4, 0x42, 0x01, 1}), Reply::Kind::Ignored, 0},
      {"report with a result", Frame(kCmdReport, 0x00, {4, 0x41, 0x01, 1}), Reply::Kind::Malformed, 0},
      {"unknown command", Frame(0x07, 0x00, {4, 0x03, 0x00, 13}), Reply::Kind::Malformed, 0},
      {"too short", Bytes{0x7E, 0x01, 0x01, 0x7E}, Reply::Kind::Ignored, 0},
  };
  for (const auto& c : cases) {
    const Reply r = DecodeReply(c.frame);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.objects.size(), c.objects) << c.what;
  }
  // The bytes 0x40,0x24 are expected to give id 0x0440 and code 2, the 2 coming from the upper
  // half of 0x24. The remaining byte is the value.
  const Reply set = DecodeReply(Frame(kCmdSet, 0x00, {4, 0x40, 0x24, 12}));
  EXPECT_EQ(set.objects[0].id, 0x0440);
  EXPECT_EQ(set.objects[0].code, 2u);
  EXPECT_EQ(set.objects[0].value, Bytes{12});
  // A refused set with no data still keeps the frame's result byte, here 3.
  EXPECT_EQ(DecodeReply(Frame(kCmdSet, 0x03, {})).response, 3);
}

// After the first object five bytes remain. A length of 3 is refused, while 9 and 25 overrun those
// bytes. In each case the first object survives and malformedObject is set.
TEST(ReplyDecoding, aMalformedObjectEndsTheObjectsAndKeepsThoseBeforeIt) {
  for (uint8_t bad : {uint8_t{3}, uint8_t{25}, uint8_t{9}}) {
    const Reply r = DecodeReply(Frame(kCmdQuery, 0x00, {4, 0x03, 0x00, 13, bad, 0x02, 0x00, 1, 2}));
    EXPECT_TRUE(r.malformedObject) << int(bad);
    ASSERT_EQ(r.objects.size(), 1u) << int(bad);
    EXPECT_EQ(r.objects[0].id, 0x0003);
  }
}

TEST(ReplyDecoding, aListPageCarriesItsTotalPageAndIdsWhenItsObjectIsWellFormed) {
  // Length 9 covers the length byte, id 0x0009, total 3, page 2 and two little-endian ids:
  // 0x02,0x00 is 0x0002 and 0x01,0x05 is 0x0501.
  const Reply r = DecodeReply(Frame(kCmdQuery, 0x00, {9, 0x09, 0x00, 3, 2, 0x02, 0x00, 0x01, 0x05}));
  EXPECT_EQ(r.kind, Reply::Kind::ListPage);
  EXPECT_TRUE(r.listWellFormed);
  EXPECT_EQ(r.listTotal, 3);
  EXPECT_EQ(r.listPage, 2);
  EXPECT_EQ(r.listIds, (std::vector<uint16_t>{0x0002, 0x0501}));
  struct Case {
    const char* what;
    Bytes data;
  } bad[] = {
      {"even length", {8, 0x09, 0x00, 3, 2, 0x02, 0x00, 0x01}},
      {"length 4", {4, 0x09, 0x00, 3}},
      {"past the data", {11, 0x09, 0x00, 3, 2, 0x02, 0x00}},
      {"total 0", {5, 0x09, 0x00, 0, 1}},
      {"total 16", {5, 0x09, 0x00, 16, 1}},
  };
  // A bad page is still classed as ListPage; only listWellFormed is cleared. An even length leaves
  // half an id, 4 leaves no page byte, 11 overruns the seven data bytes, and totals 0 and 16 are
  // refused.
  for (const auto& c : bad) {
    const Reply b = DecodeReply(Frame(kCmdQuery, 0x00, c.data));
    EXPECT_EQ(b.kind, Reply::Kind::ListPage) << c.what;
    EXPECT_FALSE(b.listWellFormed) << c.what;
  }
}
