// The accessors others build on: find, names, second texts, units, widths and value places.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "definitions/menu_parser.h"
#include "definitions/para_def.h"
#include "defs_test_util.h"

using namespace omt;
using namespace omt::defs;
using namespace omt::defs::test;

namespace {

// Before each test, one file touching all five sections is parsed into a fresh store. If that
// parse fails, the test stops in setup.
class Accessors : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string listing;
    ParseResult r = ParseMenuText(
        Menu("0x0004 型号 string 20 NEDIT\n", "0x0101 站点编号 uint4\n0x0140 通信方式 uint1\n",
             "0x0201 掉电告警 bit\n0x0205 位置告警 bit\n",
             "0x0401 射频开关 bit sufix(OnOff)\n0x0402 普通开关 bit\n0x0450 驻波比门限 uint1 sufix(VSWR)\n"
             "0x0452 小区识别码 uint2 HEX\n0x04F0 光路选择 uint1 format(0-主光路\\1-备光路\\2-自动)\n"
             "0x0460 一个名字很长很长很长很长的门限值 sint1 sufix(dBm)\n0x0AFD 时间窗 uint4\n",
             "0x0501 温度 sint1 sufix(℃)\n0x0502 输出功率 sint2 sufix(dBm)\n0x0505 驻波比 uint1 sufix(VSWR)\n"),
        *store, listing);
    ASSERT_TRUE(r.ok) << r.reason;
  }
  std::unique_ptr<ParaDefStore> store = std::make_unique<ParaDefStore>();
};

// Indexes follow file order: 0x0004 is 0, the two section-2 records are 1 and 2, and 0x0201 and
// 0x0205 are 3 and 4. Alarm-state 0x0305 has no record, but FindForParameter maps it to its enable
// 0x0205.
TEST_F(Accessors, findIsByIdAndAlarmStatesUseTheirEnable) {
  EXPECT_EQ(store->Find(0x0004), 0);
  EXPECT_EQ(store->Find(0x0205), 4);
  EXPECT_EQ(store->Find(0x0305), -1);
  EXPECT_EQ(store->FindForParameter(0x0305), 4);
  EXPECT_EQ(store->FindForParameter(0x0101), 1);
  EXPECT_EQ(store->Find(0x0999), -1);
  EXPECT_EQ(store->Get(-1), nullptr);
  // Both a negative index and one equal to Count are out of range and give no record.
  EXPECT_EQ(store->Get(store->Count()), nullptr);
}

TEST_F(Accessors, namesComeAsUtf8AndAsTheExactGbkBytes) {
  EXPECT_EQ(store->NameUtf8(1), "站点编号");
  EXPECT_EQ(store->NameGbk(1), G("站点编号"));
  EXPECT_EQ(store->NameGbk(-1), "");
  EXPECT_TRUE(store->records[0].NoEdit());
  EXPECT_FALSE(store->records[1].NoEdit());
}

// sufix(OnOff) marks a switch and sufix(VSWR) marks a VSWR value. The VSWR unit text is still
// stored, but the unit column hides it.
TEST_F(Accessors, unitsChoicesAndTheirSpecialMeanings) {
  int onOff = store->Find(0x0401), plain = store->Find(0x0402), vswr = store->Find(0x0450);
  EXPECT_TRUE(store->IsOnOffSwitch(onOff));
  EXPECT_FALSE(store->IsOnOffSwitch(plain));
  EXPECT_TRUE(store->IsVswr(vswr));
  EXPECT_EQ(store->UnitUtf8(vswr), "VSWR");
  EXPECT_EQ(store->UnitColumnUtf8(vswr), "") << "a VSWR unit is never shown in a unit column";
  EXPECT_EQ(store->UnitColumnUtf8(store->Find(0x0501)), "℃");
  EXPECT_EQ(store->UnitGbk(store->Find(0x0501)), G("℃"));
  EXPECT_EQ(store->UnitUtf8(plain), "");
  EXPECT_EQ(store->SecondTextUtf8(plain), "");

  int choice = store->Find(0x04F0);
  EXPECT_EQ(store->Code(choice), static_cast<uint8_t>(TypeCode::Choice));
  // The size of a choice record is its entry count: three entries give 3.
  EXPECT_EQ(store->records[choice].size, 3);
  EXPECT_EQ(store->SecondTextUtf8(choice), "0-主光路\\1-备光路\\2-自动");
  EXPECT_EQ(store->UnitUtf8(choice), "");
  EXPECT_EQ(store->ChoicesUtf8(choice), (std::vector<std::string>{"0-主光路", "1-备光路", "2-自动"}));
  EXPECT_TRUE(store->ChoicesUtf8(plain).empty());
}

// This name runs past 30 GBK bytes, and its unit must still be kept.
TEST_F(Accessors, aNameOfThirtyBytesOrMoreKeepsItsUnit) {
  int k = store->Find(0x0460);
  EXPECT_GE(store->NameGbk(k).size(), 30u);
  EXPECT_EQ(store->UnitUtf8(k), "dBm");
}

TEST_F(Accessors, widthsFollowTheTypeCode) {
  EXPECT_EQ(store->Width(store->Find(0x0004)), 20u);
  EXPECT_EQ(store->Width(store->Find(0x0101)), 4u);
  EXPECT_EQ(store->Width(store->Find(0x0201)), 1u);
  EXPECT_EQ(store->Width(store->Find(0x0452)), 2u);
  EXPECT_EQ(store->Width(store->Find(0x04F0)), 1u);
  EXPECT_EQ(store->Width(store->Find(0x0502)), 2u);
  // An invalid index yields width 0, and so does ValueWidth for code 7 with size 0.
  EXPECT_EQ(store->Width(-1), 0u);
  EXPECT_EQ(ValueWidth(7, 0), 0u);
  EXPECT_TRUE(store->records[store->Find(0x0452)].Hex());
}

TEST_F(Accessors, valuesLieAtTheirOffsetsAndAlarmStatesAfterTheImage) {
  ValueImage image;
  image.Allocate(*store);
  // 20 + 4 + 1 | alarms 25, 26 | settings 27..(27+1+1+1+2+1+1+4=38) | RAM 38..(38+1+2+1=42)
  EXPECT_EQ(store->summary.ramStart, 38);
  EXPECT_EQ(store->summary.ramSize, 4);
  EXPECT_EQ(store->summary.alarmSize, 2);
  EXPECT_EQ(store->summary.alarmSpan, 42 - 25);
  ASSERT_EQ(image.size(), 44u);

  // The enable value sits at 26, and its status at 26 + alarmSpan 17 = 43, the last byte of the
  // 44-byte image.
  int k = store->Find(0x0205);
  auto enable = image.Value(*store, 0x0205, k);
  auto status = image.Value(*store, 0x0305, k);
  ASSERT_EQ(enable.size(), 1u);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(enable.data() - image.data(), 26);
  EXPECT_EQ(status.data() - image.data(), 43);

  int power = store->Find(0x0502);
  // The view points into the image itself: RAM starts at 38 with the sint1, so the sint2 0x0502
  // lies at 39..40 and writes through the view show up there.
  auto v = image.Value(*store, 0x0502, power);
  ASSERT_EQ(v.size(), 2u);
  v[0] = 0xF1;
  v[1] = 0xFF;  // -15, little-endian
  EXPECT_EQ(image.data()[39], 0xF1);
  image.Clear();
  EXPECT_EQ(image.data()[39], 0);
  EXPECT_TRUE(image.Value(*store, 0x0502, -1).empty());
  // Two bytes from 43 would run past byte 43, the image's last byte.
  EXPECT_TRUE(image.At(ValueSlot{43, 2}).empty()) << "a slot past the end yields nothing";
}

TEST(SplitChoiceList, splitsAtBackslashesOutsideTwoByteCharacters) {
  EXPECT_EQ(SplitChoiceList("0-a\\1-b").size(), 2u);
  EXPECT_EQ(SplitChoiceList("0-a").size(), 1u);
  // A trailing backslash still splits, leaving an empty second part.
  EXPECT_EQ(SplitChoiceList("0-a\\").size(), 2u);
  auto parts = SplitChoiceList("0-\x95\x5c\\1-b");
  ASSERT_EQ(parts.size(), 2u);
  // The 0x5C byte stays in the first entry because it belongs to the two-byte character.
  EXPECT_EQ(parts[0], "0-\x95\x5c");
}

}  // namespace
