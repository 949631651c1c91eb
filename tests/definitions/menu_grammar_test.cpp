// The menu-file grammar: one table of single definition lines with the record they
// give or the error, then the rules that need a whole file.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "definitions/menu_parser.h"
#include "defs_test_util.h"

using namespace omt;
using namespace omt::defs;
using namespace omt::defs::test;

namespace {

// Names for the `ok` column, so each row reads as its expected outcome; rows marked kError fill
// only section, line and ok, and their other fields are never compared.
constexpr bool kError = false;
constexpr bool kOk = true;

// One table row: where the definition goes, its text, and on success the single record it must
// give. The defaults (id 0, flags 0, size 0, editable, name "名称", no second text) match the
// plainest row, so rows spell out only what differs.
struct LineCase {
  int section;       // 1 to 5
  const char* line;  // UTF-8
  bool ok;
  uint16_t id = 0;
  uint8_t typeFlags = 0;
  uint8_t size = 0;
  bool noEdit = false;
  const char* name = "名称";
  const char* second = "";  // the text after the name (unit or list)
};

// gtest picks this overload to label each instance, so a failing row shows its section and
// definition text instead of raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << "section " << c.section << ": " << c.line; }

// A file whose only definition is `line`, placed in `section`.
std::string OneLine(int section, const std::string& line) {
  std::string s[5];
  s[section - 1] = line + "\n";
  return Menu(s[0], s[1], s[2], s[3], s[4]);
}

// The result of one parse: the store the records went into, the listing text the parser writes,
// and the outcome with its line and reason.
struct Parsed {
  std::unique_ptr<ParaDefStore> store = std::make_unique<ParaDefStore>();
  std::string listing;
  ParseResult result;
};

// Each call parses into a fresh store and an empty listing, so no case sees records left by
// another.
Parsed Parse(const std::string& gbk) {
  Parsed p;
  p.result = ParseMenuText(gbk, *p.store, p.listing);
  return p;
}

class DefinitionLine : public ::testing::TestWithParam<LineCase> {};

// On failure only the reason key and the reported line are checked. On success exactly one record
// must exist, and it is compared field by field with the row.
TEST_P(DefinitionLine, givesItsRecordOrAGrammarError) {
  const LineCase& c = GetParam();
  Parsed p = Parse(OneLine(c.section, c.line));
  ASSERT_EQ(p.result.ok, c.ok) << c.line << " -> " << p.result.reason;
  if (!c.ok) {
    EXPECT_NE(p.result.reason.key, Msg::None);
    EXPECT_EQ(p.result.line, 2 + c.section) << "the error names the definition's physical line";
    return;
  }
  const ParaDefStore& s = *p.store;
  // No row that succeeds is a range, so a good line always gives exactly one record.
  ASSERT_EQ(s.Count(), 1);
  const ParaDef& d = s.records[0];
  EXPECT_EQ(d.id, c.id);
  // The only record is first in both the value image and the text pool, so both of its offsets
  // start at 0.
  EXPECT_EQ(d.dataOffset, 0);
  EXPECT_EQ(d.TextOffset(), 0);
  EXPECT_EQ(d.typeFlags, c.typeFlags);
  EXPECT_EQ(d.size, c.size);
  EXPECT_EQ(d.NoEdit(), c.noEdit);
  EXPECT_EQ(s.NameUtf8(0), c.name);
  EXPECT_EQ(s.SecondTextUtf8(0), c.second);
}

// clang-format off
const LineCase kLineCases[] = {
  // Types, by their leading characters, with their codes and sizes.
  {4, "0x0401 名称 bit",        kOk, 0x0401, 0x00, 1},
  {4, "0x0401 名称 bitfield",   kOk, 0x0401, 0x00, 1},
  {4, "0x0401 名称 uint1",      kOk, 0x0401, 0x01, 0},
  {4, "0x0401 名称 uint1x",     kOk, 0x0401, 0x01, 0},
  {4, "0x0401 名称 uint2",      kOk, 0x0401, 0x03, 0},
  {4, "0x0401 名称 sint1",      kOk, 0x0401, 0x04, 0},
  {4, "0x0401 名称 uint4",      kOk, 0x0401, 0x08, 0},
  {4, "0x0401 名称 sint2",      kOk, 0x0401, 0x09, 0},
  {4, "0x0401 名称 uint3",      kError},
  {4, "0x0401 名称 int1",       kError},
  // Strings and numbers: the length is 1 to 3 digits from 5 to 199, then NEDIT may follow.
  {4, "0x0401 名称 string 5",   kOk, 0x0401, 0x05, 5},
  {4, "0x0401 名称 string 005", kOk, 0x0401, 0x05, 5},
  {4, "0x0401 名称 string 199", kOk, 0x0401, 0x05, 199},
  {4, "0x0401 名称 number 8",   kOk, 0x0401, 0x06, 8},
  {4, "0x0401 名称 string 4",   kError},
  {4, "0x0401 名称 string 200", kError},
  {4, "0x0401 名称 string 0020", kError},
  {4, "0x0401 名称 string 2x",  kError},
  {4, "0x0401 名称 string -5",  kError},
  {4, "0x0401 名称 string",     kError},
  {4, "0x0401 名称 string 20 NEDIT",        kOk, 0x0401, 0x05, 20, true},
  {4, "0x0401 名称 string 20 NEDIT HEX foo", kOk, 0x0401, 0x05, 20, true},
  {4, "0x0401 名称 string 20 HEX NEDIT",    kOk, 0x0401, 0x05, 20, false},
  {4, "0x0401 名称 number 20 sufix(dB)",    kOk, 0x0401, 0x06, 20, false},
  // Options of the other types.
  {4, "0x0401 名称 uint1 NEDIT",   kOk, 0x0401, 0x01, 0, true},
  {4, "0x0401 名称 uint1 NEDx",    kOk, 0x0401, 0x01, 0, true},
  {4, "0x0401 名称 uint1 HEX",     kOk, 0x0401, 0x41, 0},
  {4, "0x0401 名称 uint1 NDISPSZ", kOk, 0x0401, 0x41, 0},
  {4, "0x0401 名称 uint2 NDISPSZ", kOk, 0x0401, 0x43, 0},
  {4, "0x0401 名称 uint1 NDISP",   kError},
  {4, "0x0401 名称 uint1 FOO",     kError},
  {4, "0x0401 名称 sint1 sufix(dBm)",  kOk, 0x0401, 0x84, 0, false, "名称", "dBm"},
  {4, "0x0401 名称 uint1 sufix(℃)",   kOk, 0x0401, 0x81, 0, false, "名称", "℃"},
  {4, "0x0401 名称 uint1 sufix(VSWR)", kOk, 0x0401, 0x81, 0, false, "名称", "VSWR"},
  {4, "0x0401 名称 bit sufix(OnOff)",  kOk, 0x0401, 0x80, 1, false, "名称", "OnOff"},
  {4, "0x0401 名称 uint1 sufix(12345678901234567890)", kOk, 0x0401, 0x81, 0, false, "名称", "12345678901234567890"},
  {4, "0x0401 名称 uint1 sufix(123456789012345678901)", kError},
  {4, "0x0401 名称 uint1 sufix()",   kError},
  {4, "0x0401 名称 uint1 sufix(dBm", kError},
  {4, "0x0401 名称 uint1 sufix",     kError},
  {4, "0x0401 名称 uint1 sufix[x)",  kOk, 0x0401, 0x81, 0, false, "名称", "x"},  // the 6th character is not checked
  // Format lists: size is 1 + the number of '\'; type code 2; hex and unit so far are dropped.
  {4, "0x0401 名称 uint1 format(0-关\\1-开)",       kOk, 0x0401, 0x02, 2, false, "名称", "0-关\\1-开"},
  {4, "0x0401 名称 uint1 format(1-a\\2-b\\3-c)",    kOk, 0x0401, 0x02, 3, false, "名称", "1-a\\2-b\\3-c"},
  {4, "0x0401 名称 uint1 format(0-ab)",             kOk, 0x0401, 0x02, 1, false, "名称", "0-ab"},
  {4, "0x0401 名称 uint1 format(0-a)",              kError},
  {4, "0x0401 名称 uint1 format(2-a\\3-b)",         kError},
  {4, "0x0401 名称 uint1 format(0-a\\1-b",          kError},
  {4, "0x0401 名称 uint1 HEX sufix(dB) format(0-a\\1-b)", kOk, 0x0401, 0x02, 2, false, "名称", "0-a\\1-b"},
  {4, "0x0401 名称 uint1 format(0-a\\1-b) HEX",     kOk, 0x0401, 0x42, 2, false, "名称", "0-a\\1-b"},
  {4, "0x0401 名称 bit format(0-关\\1-开)",         kOk, 0x0401, 0x02, 2, false, "名称", "0-关\\1-开"},
  // Separators and comments.
  {4, "0x0401,名称,uint1,HEX",          kOk, 0x0401, 0x41, 0},
  {4, "\t0x0401\t\t名称    uint1\tHEX ; 注释 sufix(dB)", kOk, 0x0401, 0x41, 0},
  {4, "0x0401, 名称 uint1",             kError},  // ", " leaves an empty name
  // Names: at least 2 bytes; byte 0x01 stands for a blank.
  {4, "0x0401 AB uint1",               kOk, 0x0401, 0x01, 0, false, "AB"},
  {4, "0x0401 A\x01" "B uint1",        kOk, 0x0401, 0x01, 0, false, "A B"},
  {4, "0x0401 A uint1",                kError},
  {4, "0x0401 名称",                   kError},
  {4, "0x0401",                        kError},
  // ID fields and section bounds (exclusive).
  {4, "0x04aF 名称 uint1",  kOk, 0x04AF, 0x01, 0},
  {4, "ab0401 名称 uint1",  kOk, 0x0401, 0x01, 0},
  {4, "0x401 名称 uint1",   kError},
  {4, "0x00401 名称 uint1", kError},
  {4, "0x04G1 名称 uint1",  kError},
  {1, "0x0001 名称 uint1",  kOk, 0x0001, 0x01, 0},
  {1, "0x00FF 名称 uint1",  kOk, 0x00FF, 0x01, 0},
  {1, "0x0000 名称 uint1",  kError},
  {1, "0x0100 名称 uint1",  kError},
  {2, "0x0101 名称 uint1",  kOk, 0x0101, 0x01, 0},
  {2, "0x01FF 名称 uint1",  kOk, 0x01FF, 0x01, 0},
  {2, "0x0100 名称 uint1",  kError},
  {2, "0x0200 名称 uint1",  kError},
  {2, "0x0002 名称 uint1",  kError},
  {3, "0x0201 名称 bit",    kOk, 0x0201, 0x00, 1},
  {3, "0x02FF 名称 bit",    kOk, 0x02FF, 0x00, 1},
  {3, "0x0200 名称 bit",    kError},
  {3, "0x0300 名称 bit",    kError},
  {3, "0x0301 名称 bit",    kError},
  {4, "0x0FFE 名称 uint1",  kOk, 0x0FFE, 0x01, 0},
  {4, "0x0501 名称 uint1",  kOk, 0x0501, 0x01, 0},  // section 4's bounds include 0x05xx
  {4, "0x0400 名称 uint1",  kError},
  {4, "0x0FFF 名称 uint1",  kError},
  {5, "0x0501 名称 sint1",  kOk, 0x0501, 0x04, 0},
  {5, "0x05FF 名称 sint1",  kOk, 0x05FF, 0x04, 0},
  {5, "0x0500 名称 sint1",  kError},
  {5, "0x0600 名称 sint1",  kError},
  {5, "0x0401 名称 sint1",  kError},
  // Ranges: the end must lie inside the bounds and above the start (and so must the start here).
  {5, "0x0501~0x0501 温度 sint1", kError},
  {5, "0x0503~0x0501 温度 sint1", kError},
  {5, "0x0501~0x0600 温度 sint1", kError},
  {5, "0x0500~0x0502 温度 sint1", kError},
  {4, "0x0401~0x0464 名称 uint1", kError},  // 100 IDs: the appended number would need 3 digits
  {5, "0x0501-0x0503 温度 sint1", kError},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, DefinitionLine, ::testing::ValuesIn(kLineCases));

// The range 0x0501~0x0503 expands into three records. Each gets the range name with its position
// (1, 2, 3) appended, and since sint1 is one byte wide their data offsets run 0, 1, 2.
TEST(MenuGrammar, aRangeNumbersItsNamesAndGivesConsecutiveOffsets) {
  Parsed p = Parse(Menu("", "", "", "", "0x0501~0x0503 温度 sint1\n"));
  ASSERT_TRUE(p.result.ok) << p.result.reason;
  const ParaDefStore& s = *p.store;
  ASSERT_EQ(s.Count(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s.records[k].id, 0x0501 + k);
    EXPECT_EQ(s.records[k].dataOffset, k);
    EXPECT_EQ(s.NameUtf8(k), "温度" + std::to_string(k + 1));
  }
  // Each record's name (4 GBK bytes + digit + zero) follows the previous one in the pool.
  EXPECT_EQ(s.records[1].TextOffset(), 6);
  // 6 + 6 = 12: the third name starts after two 6-byte entries.
  EXPECT_EQ(s.records[2].TextOffset(), 12);
}

// 0x0410~0x041B is 12 IDs and 0x0420~0x0482 is 0x62 + 1 = 99 IDs, which makes 111 records.
TEST(MenuGrammar, rangeNumbersTakeTwoDigitsFromTenAndEveryRecordRepeatsTheUnit) {
  Parsed p = Parse(Menu("", "", "", "0x0410~0x041B 信道 uint2 sufix(dB)\n0x0420~0x0482 X9 bit\n", ""));
  ASSERT_TRUE(p.result.ok) << p.result.reason;
  const ParaDefStore& s = *p.store;
  ASSERT_EQ(s.Count(), 12 + 99);
  // Index 8 is the ninth record, so it gets one digit; from index 9, the tenth, the number takes
  // two.
  EXPECT_EQ(s.NameUtf8(8), "信道9");
  EXPECT_EQ(s.NameUtf8(9), "信道10");
  EXPECT_EQ(s.NameUtf8(11), "信道12");
  // uint2 takes two bytes, so the twelfth record starts at 11 × 2 = 22.
  EXPECT_EQ(s.records[11].dataOffset, 22);
  // The unit is stored for every record of a range, not only for the first.
  EXPECT_EQ(s.UnitUtf8(11), "dB");
  EXPECT_EQ(s.NameUtf8(12 + 98), "X999");  // name "X9" + number 99
}

TEST(MenuGrammar, declaredWidthsAdvanceTheRunningOffset) {
  Parsed p = Parse(Menu("0x0004 型号 string 20\n", "0x0101 站号 uint4\n", "0x0201 告警 bit\n",
                        "0x0401 a1 uint1\n0x0402 a2 uint2\n0x0403 a3 sint1\n0x0404 a4 sint2\n0x0405 a5 uint1 "
                        "format(0-a\\1-b)\n0x0406 a6 uint2 format(0-a\\1-b)\n0x0407 a7 number 9\n",
                        "0x0501 b1 sint2\n"));
  ASSERT_TRUE(p.result.ok) << p.result.reason;
  const ParaDefStore& s = *p.store;
  // Running sum: string 20 at 0, uint4 at 20, bit at 24, uint1 at 25, uint2 at 26, sint1 at 28,
  // sint2 at 29, uint1 list at 31, uint2 list at 32, number 9 at 34 (ending at 43), sint2 at 43.
  const uint16_t offsets[] = {0, 20, 24, 25, 26, 28, 29, 31, 32, 34, 43};
  ASSERT_EQ(s.Count(), 11);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(s.records[k].dataOffset, offsets[k]) << k;
  // A "uint2" with a format list becomes code 2 (one byte wide) but still took two bytes.
  EXPECT_EQ(s.records[8].Code(), 2);
  EXPECT_EQ(s.Width(8), 1u);
}

// Worked layout: uint1 at 0, uint4 at 1..4, three alarm bits at 5..7, settings uint1 at 8 and
// sint2 at 9..10, RAM sint1 at 11 and sint2 at 12..13. The value data ends at 14, and the three
// alarm states are added after it.
TEST(MenuGrammar, theSectionSummaryAndTheAlarmStatusPlace) {
  Parsed p =
      Parse(Menu("0x0002 厂商 uint1\n", "0x0101 站号 uint4\n", "0x0201 掉电 bit\n0x0202 过温 bit\n0x0203 驻波 bit\n",
                 "0x0401 衰减 uint1\n0x0402 门限 sint2\n", "0x0501 温度 sint1\n0x0502 功率 sint2\n"));
  ASSERT_TRUE(p.result.ok) << p.result.reason;
  const ParaDefStore& s = *p.store;
  EXPECT_EQ(s.summary.paraCount, 9);
  EXPECT_EQ(s.summary.alarmSize, 3);  // offsets 5..7
  EXPECT_EQ(s.summary.ramStart, 11);  // 1 + 4 + 3 + 1 + 2
  EXPECT_EQ(s.summary.ramSize, 3);
  // alarmSpan is the distance from the first alarm byte (5) to the end of the value data (14).
  EXPECT_EQ(s.summary.alarmSpan, 14 - 5);
  // 14 bytes of values plus alarmSize 3 bytes of alarm states.
  EXPECT_EQ(s.ValueImageSize(), 17u);
  // 0x0302 uses the record of 0x0202 and lies alarmSpan bytes after its enable value, past the end.
  int k = s.FindForParameter(0x0302);
  // An alarm-state ID has no record of its own, so it resolves to the record of its enable ID with
  // the same low byte.
  EXPECT_EQ(k, s.Find(0x0202));
  auto enable = s.SlotFor(0x0202, k), status = s.SlotFor(0x0302, k);
  ASSERT_TRUE(enable && status);
  EXPECT_EQ(enable->offset, 6u);
  // The enable value sits at 6, so its status lies at 6 + 9 = 15, inside the 17-byte image.
  EXPECT_EQ(status->offset, 15u);
  EXPECT_EQ(status->width, 1u);
}

// After "[FLASH ALARM]" opens section 3, "[FLASXYZ" still ends it because only "[FLAS" is
// compared. The uint1 below it is therefore read in section 4, which gives two records.
TEST(MenuGrammar, theSectionThreeHeaderIsMatchedByItsFirstFiveCharacters) {
  std::string t =
      G("version:x\n[FLASH]\n[FLASH]\n[FLASH ALARM]\n0x0201 告警 bit\n[FLASXYZ\n0x0401 设置 uint1\n"
        "[RAM]\nEND\n");
  Parsed p = Parse(t);
  ASSERT_TRUE(p.result.ok) << p.result.reason;
  EXPECT_EQ(p.store->Count(), 2);
  // Sections 1 and 2 end only at their full headers.
  Parsed q = Parse(G("version:x\n[FLAS\n0x0002 名称 uint1\n[FLASH]\n[FLASH ALARM]\n[FLASH]\n[RAM]\nEND\n"));
  EXPECT_FALSE(q.result.ok);  // line 2 "[FLAS" is skipped, so 0x0002 is read in section 2
}

// After the version line and the comment, "随便" stands where "[FLASH]" should be and is skipped.
// Section 1 is then empty, and 0x0101 is read directly in section 2.
TEST(MenuGrammar, aSecondLineThatIsNotFlashIsSkippedAndSectionOneIsEmpty) {
  Parsed ok = Parse(G("version:x\n;c\n随便\n0x0101 站号 uint4\n[FLASH ALARM]\n[FLASH]\n[RAM]\nEND\n"));
  ASSERT_TRUE(ok.result.ok) << ok.result.reason;
  EXPECT_EQ(ok.store->Count(), 1);
  // The listing gives each section its own terminating newline, so an empty first section starts
  // the listing with a bare newline.
  EXPECT_EQ(ok.listing.substr(0, 1), "\n") << "section 1 is listed empty";

  Parsed bad = Parse(G("version:x\n随便\n0x0002 厂商 uint1\n[FLASH]\n[FLASH ALARM]\n[FLASH]\n[RAM]\nEND\n"));
  EXPECT_FALSE(bad.result.ok);
  EXPECT_EQ(bad.result.line, 3);
  EXPECT_EQ(bad.result.reason.key, Msg::MenuIdOutside) << bad.result.reason;
}

// The check is case-sensitive and needs a first line beginning with "version". Comment lines and
// blank lines before that line are allowed, and an empty text fails.
TEST(MenuGrammar, theFirstLineMustBeginWithVersion) {
  EXPECT_FALSE(Parse(G("Version:x\n[FLASH]\n[FLASH]\n[FLASH ALARM]\n[FLASH]\n[RAM]\nEND\n")).result.ok);
  EXPECT_FALSE(Parse(G("[FLASH]\n[FLASH]\n[FLASH ALARM]\n[FLASH]\n[RAM]\nEND\n")).result.ok);
  EXPECT_TRUE(Parse(G("; 注释\n\nversion: 1.0\n[FLASH]\n[FLASH]\n[FLASH ALARM]\n[FLASH]\n[RAM]\nEND\n")).result.ok);
  EXPECT_FALSE(Parse("").result.ok);
}

// Without END the parse fails with MenuEndsEarly, even though all five headers are present.
TEST(MenuGrammar, theFileMustReachEndAndNothingAfterItIsRead) {
  Parsed cut = Parse(G("version:x\n[FLASH]\n[FLASH]\n[FLASH ALARM]\n[FLASH]\n[RAM]\n0x0501 温度 sint1\n"));
  EXPECT_FALSE(cut.result.ok);
  EXPECT_EQ(cut.result.reason.key, Msg::MenuEndsEarly) << cut.result.reason;
  // Reading stops at END, so neither the garbage line nor 3000 extra blank lines is seen, although
  // they would break the line limit.
  Parsed tail = Parse(Menu("", "", "", "", "") + "garbage line ~~~\n" + std::string(3000, '\n'));
  EXPECT_TRUE(tail.result.ok) << tail.result.reason;
  // "END" inside another section is just a bad definition line.
  EXPECT_FALSE(Parse(G("version:x\n[FLASH]\nEND\n")).result.ok);
}

TEST(MenuGrammar, nineteenNinetyNineLinesLoadAndTwoThousandDoNot) {
  auto withEndOnLine = [](int endLine) {
    std::string t = "version:x\n[FLASH]\n[FLASH]\n[FLASH ALARM]\n[FLASH]\n[RAM]\n";  // 6 lines
    for (int i = 7; i < endLine; ++i) t += "; filler\n";
    return t + "END\n";
  };
  Parsed ok = Parse(withEndOnLine(1999));
  EXPECT_TRUE(ok.result.ok) << ok.result.reason;
  // On success, result.line reports where END was found.
  EXPECT_EQ(ok.result.line, 1999);
  Parsed over = Parse(withEndOnLine(2000));
  EXPECT_FALSE(over.result.ok);
  EXPECT_EQ(over.result.line, 2000);
  EXPECT_EQ(over.result.reason.key, Msg::MenuTooManyLines);
  // The arguments are the offending line and the highest line allowed.
  EXPECT_EQ(over.result.reason.args, (std::vector<std::string>{"2000", "1999"}));
}

TEST(MenuGrammar, fourHundredRecordsFitAndOneMoreIsAGrammarError) {
  // Each of the four ranges spans 0x62 + 1 = 99 IDs, 396 in all; the 0x0600 range adds 4 to make
  // 400. These section-4 IDs may pass 0x05xx because section 4's bounds run up to 0x0FFF
  // exclusive.
  std::string four = "0x0401~0x0463 aa uint1\n0x0464~0x04C6 bb uint1\n0x04C7~0x0529 cc uint1\n0x052A~0x058C dd uint1\n";
  Parsed ok = Parse(Menu("", "", "", four + "0x0600~0x0603 ee uint1\n", ""));
  ASSERT_TRUE(ok.result.ok) << ok.result.reason;
  EXPECT_EQ(ok.store->Count(), 400);
  // One more definition in section 5 makes 401.
  Parsed over = Parse(Menu("", "", "", four + "0x0600~0x0603 ee uint1\n", "0x0501 ff uint1\n"));
  EXPECT_FALSE(over.result.ok);
  EXPECT_EQ(over.result.reason.key, Msg::MenuTooManyDefinitions) << over.result.reason;
}

TEST(MenuGrammar, fourThousandBytesOfTextFitAndOneMoreIsAGrammarError) {
  // 20 names of 199 bytes, each with its zero byte: exactly 4000.
  std::string lines;
  // The IDs 0x0410..0x0429 come from the decimal numbers 10..29 written after "0x04", and every
  // one is valid hex. Each name takes 199 bytes plus its zero, which is 200.
  for (int i = 0; i < 20; ++i) lines += "0x04" + std::to_string(10 + i) + " " + std::string(199, 'n') + " uint1\n";
  Parsed ok = Parse(Menu("", "", "", lines, ""));
  ASSERT_TRUE(ok.result.ok) << ok.result.reason;
  EXPECT_EQ(ok.store->Count(), 20);
  // The twentieth name starts at 19 × 200 = 3800.
  EXPECT_EQ(ok.store->records[19].TextOffset(), 19 * 200);
  // "xy" and its zero byte would take the pool to 4003 bytes.
  Parsed over = Parse(Menu("", "", "", lines, "0x0501 xy uint1\n"));
  EXPECT_FALSE(over.result.ok);
  EXPECT_EQ(over.result.reason.key, Msg::MenuTooMuchText) << over.result.reason;
}

// 396 strings of 199 bytes would need 78804 bytes of values, beyond what a 16-bit offset can
// address.
TEST(MenuGrammar, valuesBeyondSixteenBitOffsetsAreAGrammarError) {
  std::string lines =
      "0x0401~0x0463 ab string 199\n0x0464~0x04C6 cd string 199\n0x04C7~0x0529 ef string 199\n"
      "0x052A~0x058C gh string 199\n";
  Parsed p = Parse(Menu("", "", "", lines, ""));
  EXPECT_FALSE(p.result.ok);
  EXPECT_EQ(p.result.reason.key, Msg::MenuTooManyValueBytes) << p.result.reason;
}

TEST(MenuGrammar, aFormatListCountsGbkCharactersWhoseTrailByteIsABackslash) {
  // 0x95 0x5C is one two-byte character: its second byte is not a separator.
  std::string line = "0x0401 AB uint1 format(0-\x95\x5c\\1-b)\n";
  Parsed p = Parse(G("version:x\n[FLASH]\n[FLASH]\n[FLASH ALARM]\n[FLASH]\n") + line + "[RAM]\nEND\n");
  ASSERT_TRUE(p.result.ok) << p.result.reason;
  // A size of 2 shows the parser skips the trail byte of a two-byte character when counting
  // separators; a plain byte count would give 3.
  EXPECT_EQ(p.store->records[0].size, 2);
  EXPECT_EQ(SplitChoiceList(p.store->SecondTextGbk(0)).size(), 2u);
}

// 0x82 is the choice code 2 with the 0x80 unit bit. A unit before the list is dropped, but one
// after it survives and is stored apart from the list text.
TEST(MenuGrammar, aUnitAfterAFormatListFollowsTheList) {
  Parsed p = Parse(Menu("", "", "", "0x0401 名称 uint1 format(0-a\\1-b) sufix(dB)\n", ""));
  ASSERT_TRUE(p.result.ok) << p.result.reason;
  EXPECT_EQ(p.store->records[0].typeFlags, 0x82);
  EXPECT_EQ(p.store->SecondTextUtf8(0), "0-a\\1-b");
  EXPECT_EQ(p.store->UnitUtf8(0), "dB");
  EXPECT_EQ(p.store->ChoicesUtf8(0), (std::vector<std::string>{"0-a", "1-b"}));
}

TEST(MenuGrammar, anErrorLeavesTheListingOfTheSectionsBeforeIt) {
  Parsed p = Parse(Menu("0x0002 厂商 uint1\n", "0x0101 站号 uint9\n", "", "", ""));
  ASSERT_FALSE(p.result.ok);
  EXPECT_EQ(p.result.line, 5);
  EXPECT_EQ(p.listing, G("000\t0x0002\t0000\t0000\t01\t00\t\t;厂商\t\t\tuint1\n\n"));
}

// Parsing into a store that already holds a record resets it. The count becomes 0, the first
// record's ID is zeroed, and the first text byte is zero. An empty file lists five newlines, one
// per section.
TEST(MenuGrammar, parsingStartsFromAnEmptyStore) {
  Parsed p = Parse(Menu("0x0002 厂商 uint1\n", "", "", "", ""));
  ASSERT_TRUE(p.result.ok);
  std::string listing;
  ASSERT_TRUE(ParseMenuText(Menu("", "", "", "", ""), *p.store, listing).ok);
  EXPECT_EQ(p.store->Count(), 0);
  EXPECT_EQ(p.store->records[0].id, 0);
  EXPECT_EQ(p.store->text[0], 0);
  EXPECT_EQ(listing, "\n\n\n\n\n");
}

}  // namespace
