// Reading the running board's settings: the query's exact bytes, the reply the stand-in board
// gives for it, and the replies that must fail the attempt without touching the image.
#include "loader/codec/read_old.h"

#include <gtest/gtest.h>

#include "protocol/codec/crc16.h"
#include "simulator/boot_loader_sim.h"
#include "tests/loader/download_rig.h"

using namespace omt;
using namespace omt::loader;
using namespace omt::loader::test;

namespace {

std::vector<uint8_t> Unescape(const std::vector<uint8_t>& wire) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == 0x5E && i + 1 < wire.size()) {
      out.push_back(wire[++i] == 0x5D ? 0x5E : 0x7E);
    } else {
      out.push_back(wire[i]);
    }
  }
  return out;
}

sim::BoardSettings RunningBoard() {
  sim::BoardSettings s;
  s.station = 0x7E5E0102;  // bytes that need escaping on the wire
  s.equipment = 3;
  s.factoryCode = 0x7E;
  s.model = "OLD-MODEL";
  s.serial = "SN-0000000000000007";
  s.carried = {1, 2, 3, 4, 5, 6, 7, 0x5E};
  s.uplinkGain = 44;
  s.downlinkGain = 45;
  return s;
}

// The reply the board gives for the query, as it comes off the wire.
std::vector<uint8_t> BoardReply(const sim::BoardSettings& s) {
  const std::vector<uint8_t> q = ReadOldQuery(s.station, s.equipment);
  return sim::AnswerSettingsQuery(s, std::span<const uint8_t>(q.data(), q.size() - 1));
}

// The packet of a reply cut after `objectsEnd` (unescaped), with a fresh CRC and flags.
std::vector<uint8_t> CutReply(const std::vector<uint8_t>& wire, size_t objectsEnd) {
  std::vector<uint8_t> f = Unescape(wire);
  f.resize(objectsEnd);
  const size_t n = f.size();
  f.resize(n + 2);
  codec::AppendCrc(f.data(), n);
  return codec::EscapeFrame(f.data(), n + 2);
}

TEST(ReadOldQuery, HasTheFixedLayout) {
  const std::vector<uint8_t> q = ReadOldQuery(0x11223344, 9);
  ASSERT_EQ(q.size(), 107u);
  EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 14),
            (std::vector<uint8_t>{0x7E, 0x01, 0x01, 0x44, 0x33, 0x22, 0x11, 9, 0x00, 0x01, 0x80, 0x01, 0x02, 0xFF}));
  // Object length bytes and IDs at their places; every value byte zero.
  struct Object {
    size_t at;
    uint8_t length;
    uint16_t id;
  } objects[] = {{14, 4, 0x0002}, {18, 23, 0x0004}, {41, 23, 0x0005}, {64, 4, 0x0401}, {68, 4, 0x0440},
                 {72, 4, 0x0441}, {76, 4, 0x04B4},  {80, 4, 0x04B5},  {84, 4, 0x04F0}, {88, 4, 0x04F1},
                 {92, 4, 0x04FB}, {96, 4, 0x04FC},  {100, 4, 0x04FD}};
  for (const Object& o : objects) {
    EXPECT_EQ(q[o.at], o.length) << o.at;
    EXPECT_EQ(q[o.at + 1] | q[o.at + 2] << 8, o.id) << o.at;
    for (size_t v = o.at + 3; v < o.at + o.length; ++v) EXPECT_EQ(q[v], 0) << v;
  }
  const uint16_t crc = codec::Crc16(q.data() + 1, 103);
  EXPECT_EQ(q[104], crc & 0xFF);
  EXPECT_EQ(q[105], crc >> 8);
  EXPECT_EQ(q[106], 0x7E);
}

TEST(ReadOldQuery, WireForm_EscapesStationBytesBetweenTheFlags) {
  const std::vector<uint8_t> wire = ReadOldQueryWire(0x7E5E0102, 3);
  EXPECT_GT(wire.size(), 107u);
  for (size_t i = 1; i + 1 < wire.size(); ++i) EXPECT_NE(wire[i], 0x7E) << i;
  EXPECT_EQ(Unescape(wire), ReadOldQuery(0x7E5E0102, 3));
}

TEST(ReadOldReply, BoardAnswer_IsAcceptedAndItsValuesGoToTheFirstCopy) {
  const sim::BoardSettings s = RunningBoard();
  const ReadOldReply r = JudgeReadOldReply(BoardReply(s));
  ASSERT_EQ(r.verdict, ReadOldVerdict::Ok);

  auto image = OpenSample("demo-LPC2366.Bin");
  const auto before = image->bytes;
  ApplyReadOld(*image, r);
  EXPECT_EQ(image->ItemByte(0x0002), 0x7E);
  EXPECT_EQ(image->ItemTextCut(0x0004), "OLD-MODEL");
  EXPECT_EQ(image->ItemTextCut(0x0005), "SN-0000000000000007");
  const uint16_t carried[] = {0x0401, 0x0440, 0x0441, 0x04B4, 0x04B5, 0x04F0, 0x04F1, 0x04FB};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(image->ItemByte(carried[i]), s.carried[i]) << std::hex << carried[i];
  EXPECT_EQ(image->ItemByte(0x04FC), 44);
  EXPECT_EQ(image->ItemByte(0x04FD), 45);
  // Only the first copy changes.
  for (size_t at = kBlockCopyAt + kBlockCopyLength; at < kBlockCopyAt + 3 * kBlockCopyLength; ++at)
    ASSERT_EQ(image->bytes[at], before[at]) << std::hex << at;
}

TEST(ReadOldReply, FailingReplies_LeaveTheImageAlone) {
  const std::vector<uint8_t> good = BoardReply(RunningBoard());
  std::vector<uint8_t> badCrc = Unescape(good);
  badCrc[17] ^= 1;  // the factory code, escaped again below without a new CRC
  badCrc = codec::EscapeFrame(badCrc.data(), badCrc.size() - 1);
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0x00);
  std::vector<uint8_t> badEscape = good;
  badEscape.insert(badEscape.begin() + 5, {0x5E, 0x41});
  std::vector<uint8_t> flagInside = good;
  flagInside.insert(flagInside.begin() + 5, 0x7E);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ReadOldVerdict verdict;
  } cases[] = {
      {"nothing", {}, ReadOldVerdict::TooFew},
      {"twenty bytes", std::vector<uint8_t>(good.begin(), good.begin() + 20), ReadOldVerdict::TooFew},
      {"cut off", std::vector<uint8_t>(good.begin(), good.begin() + 60), ReadOldVerdict::NoFlags},
      {"a byte after the end flag", trailing, ReadOldVerdict::NoFlags},
      {"bad CRC", badCrc, ReadOldVerdict::BadCrc},
      {"bad escape", badEscape, ReadOldVerdict::BadEscape},
      {"flag inside", flagInside, ReadOldVerdict::BadEscape},
      // A well-formed reply that ends before the last gain (byte 103): nothing is taken from it.
      {"ends at byte 102", CutReply(good, 103), ReadOldVerdict::TooShort},
      {"ends after the model", CutReply(good, 41), ReadOldVerdict::TooShort},
  };
  auto image = OpenSample("demo-LPC2366.Bin");
  const auto before = image->bytes;
  for (const Case& c : cases) {
    const ReadOldReply r = JudgeReadOldReply(c.bytes);
    EXPECT_EQ(r.verdict, c.verdict) << c.name;
    ApplyReadOld(*image, r);
    EXPECT_TRUE(image->bytes == before) << c.name;
  }
  // The board's own reply is exactly the shortest one accepted.
  EXPECT_EQ(JudgeReadOldReply(CutReply(good, 104)).verdict, ReadOldVerdict::Ok);
}

TEST(ReadOldReply, BoardIgnoresAQueryForAnotherStationOrUnit) {
  const sim::BoardSettings s = RunningBoard();
  const auto ask = [&](uint32_t station, uint8_t equipment) {
    const std::vector<uint8_t> q = ReadOldQuery(station, equipment);
    return sim::AnswerSettingsQuery(s, std::span<const uint8_t>(q.data(), q.size() - 1));
  };
  EXPECT_TRUE(ask(s.station + 1, s.equipment).empty());
  EXPECT_TRUE(ask(s.station, 4).empty());
  EXPECT_FALSE(ask(s.station, 0xFF).empty());
}

}  // namespace
