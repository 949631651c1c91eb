// The shared words: hexadecimal text, line rates, grids and their columns, parameter ranges.
#include <gtest/gtest.h>

#include "vocabulary/baud.h"
#include "vocabulary/grids.h"
#include "vocabulary/hex.h"
#include "vocabulary/params.h"

using namespace omt;
using Bytes = std::vector<uint8_t>;

// ParseHexBytes skips at most one blank before each pair, so a second blank in a row reaches the
// pair reader and fails. ParseHexPairs accepts no blank at all.
TEST(Hex, typedBytesTakeOneBlankBeforeEachPairAndNothingElse) {
  EXPECT_EQ(ParseHexBytes("7e 01a5"), (Bytes{0x7E, 0x01, 0xA5}));
  // The single blank is skipped, the end is reached, and the result is an empty list rather than a
  // refusal.
  EXPECT_EQ(ParseHexBytes(" "), Bytes{});
  EXPECT_EQ(ParseHexBytes("   "), std::nullopt);  // two blanks in a row
  EXPECT_EQ(ParseHexBytes("7e 0"), std::nullopt);
  EXPECT_EQ(ParseHexBytes("7g"), std::nullopt);
  EXPECT_EQ(ParseHexPairs("7E0101"), (Bytes{0x7E, 0x01, 0x01}));
  EXPECT_EQ(ParseHexPairs("7E0"), std::nullopt);
  EXPECT_EQ(ParseHexPairs("7E 1"), std::nullopt);
}

// "123456789" has nine digits against a limit of eight. "0x" alone keeps its prefix, because a
// prefix is stripped only from longer text, and then fails the digit check. "12 34" fails on its
// inner blank.
TEST(Hex, numbersFieldsAndScanfStyleReads) {
  struct Case {
    const char* text;
    size_t maxDigits;
    std::optional<unsigned long long> want;
  } cases[] = {
      {"0000ABCD", 8, 0xABCD}, {" 0x7fff ", 4, 0x7FFF},    {"123456789", 8, std::nullopt}, {"", 8, std::nullopt},
      {"0x", 8, std::nullopt}, {"12 34", 8, std::nullopt}, {"ffffffff", 8, 0xFFFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHexNumber(c.text, c.maxDigits), c.want) << c.text;
  // A byte field (a module's custom address) is exactly two digits.
  struct ByteCase {
    const char* text;
    std::optional<uint8_t> value;
  } bytes[] = {{"1f", 0x1F},         {"1F", 0x1F},        {"00", 0x00},          {"ff", 0xFF},
               {"1G", std::nullopt}, {"1", std::nullopt}, {"123", std::nullopt}, {"", std::nullopt},
               {" 1", std::nullopt}, {"0x", std::nullopt}};
  for (auto& c : bytes) EXPECT_EQ(ParseHexByte(c.text), c.value) << c.text;

  // A scanf "%x" takes blanks, a sign and a prefix, and stops at the first non-digit.
  EXPECT_EQ(ScanHex("7fff"), 0x7FFFu);
  EXPECT_EQ(ScanHex(" 12z"), 0x12u);
  EXPECT_EQ(ScanHex("0x1f"), 0x1Fu);
  // The prefix counts only when a digit follows it, so the 0 before x is read as the number.
  EXPECT_EQ(ScanHex("0xz"), 0u);
  // The sign negates in unsigned arithmetic: 0u - 1 wraps to 0xFFFFFFFF.
  EXPECT_EQ(ScanHex("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(ScanHex("zz"), std::nullopt);
  EXPECT_EQ(ScanHex(""), std::nullopt);

  size_t digits = 0;
  EXPECT_EQ(LeadingHexValue("1A2b\r\n", &digits), 0x1A2Bu);
  EXPECT_EQ(digits, 4u);
  // Past sixteen digits the last sixteen are what stays.
  EXPECT_EQ(LeadingHexValue("123456789abcdef0f"), 0x23456789ABCDEF0Full);
  // The separator follows every byte, the last one included, which gives the trailing blank.
  EXPECT_EQ(HexText(Bytes{0x7E, 0x0A}.data(), 2, false, ' '), "7e 0a ");
  EXPECT_EQ(HexText(Bytes{0x7E, 0x0A}.data(), 2, true), "7E0A");
}

TEST(Baud, theRadioGroupsIndexGivesItsRateAndAnythingElseTheLast) {
  EXPECT_EQ(BaudForIndex(0), 1200);
  EXPECT_EQ(BaudForIndex(kDefaultBaudIndex), 9600);
  // Index 7 is the list's last entry; 9 and -1 fall outside the list and get that same last rate.
  EXPECT_EQ(BaudForIndex(6), 57600);
  EXPECT_EQ(BaudForIndex(7), 115200);
  EXPECT_EQ(BaudForIndex(9), 115200);
  EXPECT_EQ(BaudForIndex(-1), 115200);
  EXPECT_EQ(IndexForBaud(19200), 4);
  EXPECT_EQ(IndexForBaud(300), -1);
}

TEST(Grids, eachGridHasItsColumnsAndName) {
  EXPECT_EQ(ColumnsOf(Grid::SetInfo).select, 6);
  EXPECT_EQ(ColumnsOf(Grid::SetInfo).memo, 5);
  // RtAlarm sets nothing, so newSetting is -1 and select moves to column 4.
  EXPECT_EQ(ColumnsOf(Grid::RtAlarm).newSetting, -1);
  EXPECT_EQ(ColumnsOf(Grid::RtAlarm).select, 4);
  EXPECT_EQ(ColumnsOf(Grid::RtInfo).unit, 3);
  // WgInfo shares the default layout, which has no unit column.
  EXPECT_EQ(ColumnsOf(Grid::WgInfo).unit, -1);
  EXPECT_EQ(GridName(Grid::SetInfo), "SET_Info");
}

TEST(Params, rangesAndWidths) {
  EXPECT_FALSE(IsAlarmEnableId(0x0200));
  EXPECT_TRUE(IsAlarmEnableId(0x0201));
  EXPECT_TRUE(IsAlarmStateId(0x03FF));
  EXPECT_FALSE(IsAlarmStateId(0x0400));
  EXPECT_FALSE(IsRealtimeId(0x0500));
  EXPECT_EQ(AlarmStateOf(0x0202), 0x0302);
  // 0x5501 splits into ID 0x0501 and error code 5.
  EXPECT_EQ(IdOf(0x5501), 0x0501);
  EXPECT_EQ(ErrorCodeOf(0x5501), 5u);
  EXPECT_EQ(ValueWidth(TypeCode::String, 20), 20u);
  EXPECT_EQ(ValueWidth(TypeCode::Sint2, 0), 2u);
  EXPECT_EQ(ValueWidth(7, 4), 0u);
  // Seven is a four-byte value plus three bytes; the string case adds the same three to its 20
  // bytes, giving 23. An unknown type code 7 gives 0.
  EXPECT_EQ(ObjectLength(CodeOf(TypeCode::Uint4), 0), 7u);
  EXPECT_EQ(ObjectLength(CodeOf(TypeCode::String), 20), 23u);
  EXPECT_EQ(ObjectLength(7, 0), 0u);
  EXPECT_EQ(IdOf(0x2101), param::Station);  // error-code bits are not part of the ID
}
