// The boot-loader frame and the reply judge: exact bytes of a request, and a reply accepted only
// when every rule holds, judged from the bytes that arrived and no further.
#include "loader/codec/boot_frame.h"

#include <gtest/gtest.h>

#include "protocol/codec/crc16.h"

using namespace omt::loader;

namespace {

// A reply as the boot loader sends it: start, two bytes, sequence, LEN, command, status, data, CRC.
Bytes Reply(uint8_t sequence, uint8_t command, uint8_t status, const Bytes& data = {}) {
  Bytes r;
  // Seven header bytes plus the two CRC bytes, so a reply with no data is 9 bytes long.
  r.reserve(data.size() + 9);
  // LEN counts the command and status bytes along with the data, so an empty data part gives LEN
  // 2.
  for (uint8_t b :
       {kBootStart, uint8_t{0xFF}, uint8_t{0x05}, sequence, static_cast<uint8_t>(data.size() + 2), command, status})
    r.push_back(b);
  for (uint8_t b : data) r.push_back(b);
  // The CRC covers everything after the start byte and is appended low byte first.
  const uint16_t crc = omt::codec::Crc16(r.data() + 1, r.size() - 1);
  r.push_back(static_cast<uint8_t>(crc));
  r.push_back(static_cast<uint8_t>(crc >> 8));
  return r;
}

// The whole frame is pinned byte for byte, so any change to the layout, the leave payload or the
// CRC shows up here.
TEST(BootFrame, LeaveWithAddressFFAndSequence81_IsTheFifteenKnownBytes) {
  const Bytes expected = {0xFF, 0xFF, 0x03, 0xFF, 0x00, 0x81, 0x06, 0x2A, 0xAA, 0x00, 0x00, 0x00, 0x00, 0xB3, 0xA9};
  EXPECT_EQ(BuildBootFrame(0xFF, 0x81, LeavePayload()), expected);
}

// Each payload builder is checked against its exact bytes, then framed with address 0x07 and
// sequence 0x93 to check the frame's fixed header, length byte and CRC.
TEST(BootFrame, EveryCommand_HasItsLengthAndParametersAndACrcOverAddressThroughPayload) {
  const uint8_t image[3] = {0x11, 0x7E, 0x5E};
  struct Case {
    const char* name;
    Bytes payload;
    Bytes expected;
  } cases[] = {
      {"connect",
       ConnectPayload("26351480", BannerTail("AT*+P 0 KVB 2130HJT A2.0\n")),
       {0x20, 0xAA, '2', '6', '3', '5', '1', '4', '8', '0', '0', 'H', 'J', 'T', ' ', 'A', '2', '.'}},
      {"prepare", PreparePayload(), {0x25, 0xAA, 0, 0, 0, 0}},
      {"data", DataPayload(image), {0x26, 0xAA, 0x11, 0x7E, 0x5E}},
      {"program", ProgramPayload(12, 16, 0x7C00), {0x27, 0xAA, 12, 16, 0x00, 0x7C}},
      {"checksum low", ChecksumPayload(kChecksumLow), {0x28, 0xAA, 0xA0, 0, 0, 0}},
      {"checksum high", ChecksumPayload(kChecksumHigh), {0x28, 0xAA, 0xA1, 0, 0, 0}},
      {"finish renew", FinishPayload(true), {0x28, 0xAA, 0x55, 0, 0, 0}},
      {"finish keep", FinishPayload(false), {0x28, 0xAA, 0x5A, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.payload, c.expected) << c.name;
    const Bytes f = BuildBootFrame(0x07, 0x93, c.payload);
    ASSERT_EQ(f.size(), c.payload.size() + kBootFrameOverhead) << c.name;
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 7), (Bytes{0xFF, 0xFF, 0x03, 0x07, 0x00, 0x93, uint8_t(c.payload.size())}))
        << c.name;
    // The CRC starts at the address byte and covers address, zero byte, sequence and length, which
    // is four bytes, plus the payload.
    const uint16_t crc = omt::codec::Crc16(f.data() + 3, c.payload.size() + 4);
    EXPECT_EQ(f[f.size() - 2], crc & 0xFF) << c.name;
    EXPECT_EQ(f[f.size() - 1], crc >> 8) << c.name;
  }
}

// 300 bytes are cut to 200; with the command byte and 0xAA the payload is 202 bytes, and the 9
// bytes of frame overhead make 211.
TEST(BootFrame, DataFrame_TakesAtMost200Bytes) {
  const Bytes many(300, 0x42);
  EXPECT_EQ(DataPayload(many).size(), 202u);
  EXPECT_EQ(BuildBootFrame(0xFF, 0x80, DataPayload(many)).size(), 211u);
}

// Each bad case breaks exactly one rule, and the judge must name that rule as the fault.
TEST(BootReply, Judge_AcceptsOnlyWhenEveryRuleHolds) {
  const Bytes good = Reply(0x85, kBootData, 0x00);
  Bytes badCrc = good;
  badCrc[8] ^= 1;  // the CRC's high byte of a reply without data
  Bytes shortLen = good;
  // LEN 1 cannot even hold the command and status bytes.
  shortLen[4] = 1;
  struct Case {
    const char* name;
    Bytes bytes;
    ReplyVerdict verdict;
    ReplyFault fault;
  } cases[] = {
      {"accepted", good, ReplyVerdict::Ok, ReplyFault::None},
      {"status 1 with a good CRC", Reply(0x85, kBootData, 0x01), ReplyVerdict::Bad, ReplyFault::Status},
      {"the previous sequence number", Reply(0x84, kBootData, 0x00), ReplyVerdict::Bad, ReplyFault::Sequence},
      {"another command", Reply(0x85, kBootProgram, 0x00), ReplyVerdict::Bad, ReplyFault::Command},
      {"wrong start byte", Bytes{0x02}, ReplyVerdict::Bad, ReplyFault::Start},
      {"LEN below 2", shortLen, ReplyVerdict::Bad, ReplyFault::Length},
      {"bad CRC", badCrc, ReplyVerdict::Bad, ReplyFault::Crc},
      {"nothing", Bytes{}, ReplyVerdict::NeedMore, ReplyFault::None},
      {"eight bytes", Bytes(good.begin(), good.begin() + 8), ReplyVerdict::NeedMore, ReplyFault::None},
  };
  for (const Case& c : cases) {
    const ReplyJudgement j = JudgeBootReply(c.bytes, kBootData, 0x85);
    EXPECT_EQ(j.verdict, c.verdict) << c.name;
    EXPECT_EQ(j.fault, c.fault) << c.name;
  }
}

// 128 data bytes give LEN 130, and LEN plus 7 is 137. Every shorter prefix must wait, and two
// trailing bytes are left out of the reported length so the caller consumes exactly one reply.
TEST(BootReply, Judge_WaitsForLenPlusSevenBytesAndIgnoresWhatFollows) {
  const Bytes data(128, 0x33);
  Bytes r = Reply(0x90, kBootChecksum, 0x00, data);
  ASSERT_EQ(r.size(), 137u);
  for (size_t n = 0; n < r.size(); ++n) {
    const Bytes prefix(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(JudgeBootReply(prefix, kBootChecksum, 0x90).verdict, ReplyVerdict::NeedMore) << n;
  }
  r.push_back(0xEE);
  r.push_back(0x03);
  const ReplyJudgement j = JudgeBootReply(r, kBootChecksum, 0x90);
  EXPECT_EQ(j.verdict, ReplyVerdict::Ok);
  EXPECT_EQ(j.length, 137u);
  EXPECT_EQ(BootReplyData(r).size(), 128u);
}

// Data begins at reply byte 7, so the part ID is data bytes 4 to 7 read little-endian: 23 F9 00 16
// gives 0x1600F923. The equipment value is header byte 2, which Reply sets to 0x05.
TEST(BootReply, ConnectValues_ComeFromBytes2And11To14_MissingBytesCountAsZero) {
  const Bytes r = Reply(0x80, kBootConnect, 0x00, {'B', 'L', '2', '0', 0x23, 0xF9, 0x00, 0x16});
  EXPECT_EQ(ConnectPartId(r), 0x1600F923u);
  EXPECT_EQ(ConnectEquipment(r), 0x05);
  const Bytes cut(r.begin(), r.begin() + 13);  // two bytes of the part ID arrived
  EXPECT_EQ(ConnectPartId(cut), 0x0000F923u);
  EXPECT_EQ(ConnectPartId(Bytes{}), 0u);
  // Only two bytes are present, so byte 2 is missing and reads as zero.
  EXPECT_EQ(ConnectEquipment(Bytes{0x03, 0x00}), 0);
}

// The stand-in board's side of the same frames.
TEST(BootStandIn, RequestsAreJudgedFromTheirStartByteAndRepliesBuiltAsTheTerminalJudgesThem) {
  const Bytes frame = BuildBootFrame(0x05, 0x81, PreparePayload());
  // The two leading 0xFF bytes are dropped; the request judge sees only what follows them.
  const Bytes request(frame.begin() + 2, frame.end());  // from the start byte on
  for (size_t n = 0; n < request.size(); ++n)
    EXPECT_EQ(JudgeBootRequest(Bytes(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(n))).verdict,
              RequestVerdict::NeedMore)
        << n;
  Bytes withMore = request;
  withMore.push_back(0xFF);
  const RequestJudgement j = JudgeBootRequest(withMore);
  EXPECT_EQ(j.verdict, RequestVerdict::Ok);
  EXPECT_EQ(j.length, request.size());
  Bytes badCrc = request;
  badCrc.back() ^= 1;
  EXPECT_EQ(JudgeBootRequest(badCrc).verdict, RequestVerdict::Bad);
  Bytes badZero = request;
  // Index 2 here is the zero byte after the address; any other value rejects the request.
  badZero[2] = 0x01;
  EXPECT_EQ(JudgeBootRequest(badZero).verdict, RequestVerdict::Bad);

  const Bytes data = {0x11, 0x22};
  // The reply built for the terminal must equal the helper's reply byte for byte and pass the
  // terminal's own judge.
  const Bytes reply = BuildBootReply(0xFF, 0x05, 0x81, kBootChecksum, 0x00, data);
  EXPECT_EQ(reply, Reply(0x81, kBootChecksum, 0x00, data));
  EXPECT_EQ(JudgeBootReply(reply, kBootChecksum, 0x81).verdict, ReplyVerdict::Ok);
  Bytes stale = reply;
  stale[3] = 0x80;
  // Resealing recomputes the CRC after the edit, so the reply differs only in its sequence number
  // and is accepted once the expected sequence matches.
  SealBootReply(stale);
  EXPECT_EQ(JudgeBootReply(stale, kBootChecksum, 0x81).fault, ReplyFault::Sequence);
  EXPECT_EQ(JudgeBootReply(stale, kBootChecksum, 0x80).verdict, ReplyVerdict::Ok);
}

}  // namespace
