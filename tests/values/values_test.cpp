/*
 * Checks both directions of the protocol's value conversion. ShowValue turns raw value bytes into
 * display text and a number for a ValueDesc. EncodeSetting turns operator text back into value
 * bytes, or refuses it. Each direction is a table of named cases walked in one loop, so a failed
 * expectation reports the case's label. A last test pins three StatusText strings.
 */
#include "protocol/values.h"

#include <gtest/gtest.h>

#include <vector>

using namespace omt;
using namespace omt::protocol;

namespace {

// Takes hex, unit and size after id and type, with defaults false, empty and 0, so most cases name
// only id and type; the struct itself is filled in the order id, type, size, hex, unit.
ValueDesc D(uint16_t id, TypeCode type, bool hex = false, std::string unit = {}, uint8_t size = 0) {
  return ValueDesc{id, type, size, hex, std::move(unit)};
}

}  // namespace

TEST(ShowValue, textOfEveryTypeAndSpecialId) {
  struct Case {
    const char* what;
    ValueDesc d;
    std::vector<uint8_t> bytes;
    // Passed as ShowValue's last argument. The cases show it turns 255 on 0x0503 and -128 on
    // 0x0501 into the dash text, and gives 0x0510 Sint2 one decimal.
    bool rt;
    std::string text;
    // Compared with v.number. Sint2 cases expect the raw 16-bit pattern (0xFFF1 for -1.5), while
    // the Sint1, Uint4 and string cases expect 0.
    int number;
  };
  // Worked examples: Sint2 bytes F1 FF read low byte first are 0xFFF1 = -15, shown as -1 off the
  // real-time page and -1.5 on it. For 0x0AFD, the first bytes 0x88 and 0x08 differ only in the
  // top bit, and clearing it adds the off prefix to the same window.
  const std::vector<Case> cases = {
      {"bit 0", D(0x0401, TypeCode::Bit), {0}, false, "    Off", 0},
      {"bit 2 is on", D(0x0401, TypeCode::Bit), {2}, false, "On", 0},
      {"uint1", D(0x0440, TypeCode::Uint1), {200}, false, "200", 200},
      {"uint1 hex", D(0x0440, TypeCode::Uint1, true), {10}, false, "0x0a", 10},
      {"uint1 255 on real-time page", D(0x0503, TypeCode::Uint1), {255}, true, "－－", 255},
      {"uint1 255 elsewhere", D(0x0440, TypeCode::Uint1), {255}, false, "255", 255},
      {"VSWR 15", D(0x0503, TypeCode::Uint1, false, "VSWR"), {15}, true, "1.5", 15},
      {"comm mode 2", D(0x0140, TypeCode::Choice), {2}, false, "2----PCLink", 2},
      {"comm mode 0", D(0x0140, TypeCode::Uint1), {0}, false, "0", 0},
      {"comm mode 4 hex", D(0x0140, TypeCode::Uint1, true), {4}, false, "0x04", 4},
      {"slot ratio 7", D(0x0610, TypeCode::Uint1), {7}, false, "7---上行常开", 7},
      {"slot ratio 8", D(0x0610, TypeCode::Uint1), {8}, false, "8", 8},
      {"uint2", D(0x0450, TypeCode::Uint2), {0x34, 0x12}, false, "4660", 0x1234},
      {"uint2 hex", D(0x0450, TypeCode::Uint2, true), {0x34, 0x12}, false, "0x1234", 0x1234},
      {"sint1 -128", D(0x0501, TypeCode::Sint1), {0x80}, true, "－－", 0},
      {"sint1 -5", D(0x0501, TypeCode::Sint1), {0xFB}, true, "-5", 0},
      {"IP address in stored order", D(0x0130, TypeCode::Uint4), {0xC0, 0xA8, 0x01, 0x0A}, false, "192.168.1.10", 0},
      {"uint4 little-endian hex", D(0x0104, TypeCode::Uint4), {0x78, 0x56, 0x34, 0x12}, false, "12345678", 0},
      {"time window on", D(0x0AFD, TypeCode::Uint4), {0x88, 0x30, 0x17, 0x00}, false, "08:30~17:00", 0},
      {"time window off", D(0x0AFD, TypeCode::Uint4), {0x08, 0x30, 0x17, 0x00}, false, "关闭 08:30~17:00", 0},
      {"sint2 truncates outside real-time", D(0x0460, TypeCode::Sint2), {0xF1, 0xFF}, false, "-1", 0xFFF1},
      {"sint2 one decimal on real-time", D(0x0510, TypeCode::Sint2), {0xF1, 0xFF}, true, "-1.5", 0xFFF1},
      {"sint2 -0.5", D(0x0510, TypeCode::Sint2), {0xFB, 0xFF}, true, "-0.5", 0xFFFB},
      {"sint2 12.3", D(0x0510, TypeCode::Sint2), {123, 0}, true, "12.3", 123},
      {"BCD date",
       D(0x0150, TypeCode::String, false, {}, 7),
       {0x20, 0x09, 0x06, 0x23, 0x14, 0x05, 0x00},
       false,
       "2009-06-23 14:05:00",
       0},
      {"string up to the first zero, GBK",
       D(0x0005, TypeCode::String, false, {}, 8),
       {0xD6, 0xB1, 'A', 0, 'B', 0, 0, 0},
       false,
       "直A",
       0},
      {"equipment type 13", D(0x0003, TypeCode::Uint1), {13}, false, "13 光纤选频远机", 13},
      {"equipment type 23", D(0x0003, TypeCode::Uint1), {23}, false, "23", 23},
      {"missing bytes read as zero", D(0x0130, TypeCode::Uint4), {1}, false, "1.0.0.0", 0},
  };
  for (const auto& c : cases) {
    // The vector's own length is passed, so the last case hands a Uint4 a single byte and expects
    // the three absent bytes to count as zero.
    auto v = ShowValue(c.d, c.bytes.data(), c.bytes.size(), c.rt);
    EXPECT_EQ(v.text, c.text) << c.what;
    EXPECT_EQ(v.number, c.number) << c.what;
  }
}

TEST(EncodeSetting, operatorTextToValueBytes) {
  // A fixed clock, so the 0x0150 date case can expect exact bytes: the first six fields appear as
  // two-digit BCD bytes, and the seventh field does not appear.
  omt::platform::LocalTime now{2026, 12, 7, 9, 5, 3, 1};
  struct Case {
    const char* what;
    ValueDesc d;
    std::string text;
    // std::nullopt means EncodeSetting must refuse the text.
    std::optional<std::vector<uint8_t>> bytes;
  };
  using V = std::vector<uint8_t>;
  // Worked examples: 0x0450 takes one digit and an optional tenth, stored in tenths (3.5 gives 35,
  // 7 gives 70, 12 is refused). Another Uint1 keeps the low byte: 300 = 0x12C gives 0x2C = 44.
  // 0x0460 Sint2 is also stored in tenths: -89 gives -890 = 0xFC86, and -90 and 61 fall outside
  // what it accepts. Station 0x0101 needs exactly eight hex digits, written low byte first.
  const std::vector<Case> cases = {
      {"OnOff switch on", D(0x0401, TypeCode::Bit, false, "OnOff"), "On", V{1}},
      {"OnOff switch off", D(0x0401, TypeCode::Bit, false, "OnOff"), "    Off", V{0}},
      {"switch without OnOff unit", D(0x0401, TypeCode::Bit), "On", V{0}},
      {"0x0450 one decimal", D(0x0450, TypeCode::Uint1), "3.5", V{35}},
      {"0x0450 digit and point", D(0x0450, TypeCode::Uint1), "3.", V{30}},
      {"0x0450 digit", D(0x0450, TypeCode::Uint1), "7", V{70}},
      {"0x0450 two digits refused", D(0x0450, TypeCode::Uint1), "12", std::nullopt},
      {"uint1 low byte", D(0x0440, TypeCode::Uint1), "300", V{44}},
      {"uint1 without digits refused", D(0x0440, TypeCode::Uint1), "x1", std::nullopt},
      {"uint1 list item reads its number", D(0x0140, TypeCode::Uint1), "2----PCLink", V{2}},
      {"sint1 negative", D(0x0440, TypeCode::Sint1), "-5", V{0xFB}},
      {"uint2 decimal", D(0x0460, TypeCode::Uint2), "4660", V{0x34, 0x12}},
      {"uint2 hex", D(0x0460, TypeCode::Uint2, true), "1234", V{0x34, 0x12}},
      {"sint2 -89", D(0x0460, TypeCode::Sint2), "-89", V{0x86, 0xFC}},
      {"sint2 -90 refused", D(0x0460, TypeCode::Sint2), "-90", std::nullopt},
      {"sint2 61 refused", D(0x0460, TypeCode::Sint2), "61", std::nullopt},
      {"station 8 hex digits", D(0x0101, TypeCode::Uint4), "0000ABCD", V{0xCD, 0xAB, 0, 0}},
      {"station of 7 refused", D(0x0101, TypeCode::Uint4), "000ABCD", std::nullopt},
      {"IP from the mask form", D(0x0130, TypeCode::Uint4), "192.168.001.010", V{192, 168, 1, 10}},
      {"IP with blanks", D(0x0130, TypeCode::Uint4), "10 .  0.  0.  1", V{10, 0, 0, 1}},
      {"IP octet above 255", D(0x0130, TypeCode::Uint4), "256.168.001.010", std::nullopt},
      {"time window round trip", D(0x0AFD, TypeCode::Uint4), "08:30~17:00", V{0x88, 0x30, 0x17, 0x00}},
      {"time window off", D(0x0AFD, TypeCode::Uint4), "关闭 08:30~17:00", V{0x08, 0x30, 0x17, 0x00}},
      {"other uint4 as shown", D(0x0104, TypeCode::Uint4), "12345678", V{0x78, 0x56, 0x34, 0x12}},
      {"date is the PC clock", D(0x0150, TypeCode::String, false, {}, 7), "ignored",
       V{0x20, 0x26, 0x12, 0x07, 0x09, 0x05, 0x03}},
      {"string padded", D(0x0005, TypeCode::String, false, {}, 5), "AB", V{'A', 'B', 0, 0, 0}},
      {"string cut without splitting a character", D(0x0005, TypeCode::String, false, {}, 5), "AB直放",
       V{'A', 'B', 0xD6, 0xB1, 0}},
  };
  for (const auto& c : cases) {
    // The date case passes the text "ignored", showing its bytes come only from now.
    auto got = EncodeSetting(c.d, c.text, now);
    EXPECT_EQ(got, c.bytes) << c.what;
  }
}

// EXPECT_STREQ compares characters, so these strings must match the table exactly as spelled.
TEST(ObjectRules, statusTexts) {
  EXPECT_STREQ(StatusText(2), "Out of range");
  EXPECT_STREQ(StatusText(5), "Too low or can't detecte");
  EXPECT_STREQ(StatusText(9), "Can't detecte");
}
