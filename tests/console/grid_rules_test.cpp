/*
 * Checks the console's grid-editing rules with table-driven cases, each table row feeding one call
 * and comparing the whole result. The cases cover how text typed into a page's new-setting cell is
 * cut, emptied or kept, and whether the row's tick changes. They also cover which cells open for
 * typing or react to a double click, how on/off and tick cells flip, and how alarm status cells
 * are coloured. The last cases cover the small number and GBK-cut helpers. PrintTo gives
 * EditResult a readable form, so a failed comparison shows the cell text and the tick by name.
 */
#include <gtest/gtest.h>

#include "console/grid_rules.h"

using namespace omt::console;
using omt::Grid;

namespace {

// One-letter aliases keep each case on one line: K leaves the row's tick as it was, T ticks it and
// U unticks it.
constexpr EditResult::Tick K = EditResult::Keep, T = EditResult::Ticked, U = EditResult::Unticked;

}  // namespace

namespace omt::console {
// gtest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// EditResult; a failure then prints, for example, {"123", ticked}.
void PrintTo(const EditResult& r, std::ostream* os) {
  *os << "{\"" << r.cell << "\", "
      << (r.tick == EditResult::Keep     ? "keep"
          : r.tick == EditResult::Ticked ? "ticked"
                                         : "unticked")
      << "}";
}
}  // namespace omt::console

// The tick follows the text after a bad character has emptied it but before the length cut: "1234"
// against a current "123" shows "123" yet stays ticked, while "a" against "a" is emptied first, so
// "" differs from "a" and ticks.
TEST(GridRules, eqipInfoTypedTextIsCutCheckedAndComparedWithTheCurrentValue) {
  // One call's input (row type, typed text, current value) and the cell text and tick it must
  // produce.
  struct Case {
    int type;
    const char* typed;
    const char* current;
    const char* cell;
    EditResult::Tick tick;
  } cases[] = {
      {1, "1", "", "1", T},
      {1, "12", "12", "12", U},      // same as the current value
      {1, "12a", "", "", T},         // a letter empties the cell, the tick stays
      {1, "1234", "", "123", T},     // the fourth digit is cut off
      {1, "1234", "123", "123", T},  // compared as typed, so still ticked
      {1, "a", "a", "", T},          // emptied before any comparison
      {5, "name", "", "name", T},
      {5, "xxxxxxxxxxxxxxxxxxxxxxxxx", "", "xxxxxxxxxxxxxxxxxxxx", T},
      {5, "中文字符串一二三四五六", "", "中文字符串一二三四五", T},  // 20 GBK bytes, no half character
      {5, "ab", "ab", "ab", U},
      {-1, "", "x", "", K},
  };
  // The message names the type and the typed text, since the table rows carry no name of their
  // own.
  for (auto& c : cases) {
    EXPECT_EQ(EqipInfoEditText(c.typed, c.type, c.current), (EditResult{c.cell, c.tick}))
        << "type " << c.type << " typed '" << c.typed << "'";
  }
}

// Row 0x0101 of type 8 takes up to eight hex digits compared without regard to case, and a bad
// character empties the cell. The result then compares "" with the current value, so "12g" against
// "" unticks. Type 1 takes up to three digits, type 2 one digit, type 3 five digits, type 6 digits
// only, and types 5 and 9 keep the text. Row 0x0130 compares the dotted address as shown, and its
// blank mask counts as empty.
TEST(GridRules, wgInfoTypedTextFollowsTheRowsIdOrType) {
  // The row id and type pick the rule; the rest matches the equipment-info cases.
  struct Case {
    const char* id;
    int type;
    const char* typed;
    const char* current;
    const char* cell;
    EditResult::Tick tick;
  } cases[] = {
      {"0x0101", 8, "12ab", "", "12ab", T},
      {"0x0101", 8, "1234abcd", "1234ABCD", "1234abcd", U},   // case does not matter
      {"0x0101", 8, "1234abcde", "1234ABCD", "1234abcd", T},  // ninth character cut, ticked again
      {"0x0101", 8, "12g", "", "", U},                        // emptied, equals the empty current
      {"0x0101", 8, "12g", "0000", "", T},
      {"0x0120", 1, "255", "", "255", T},
      {"0x0120", 1, "2555", "", "255", T},
      {"0x0120", 1, "25x", "1", "", T},
      {"0x0120", 1, "25x", "", "", U},  // emptied, and then equal to the empty current value
      {"0x0121", 2, "7", "", "7", T},
      {"0x0121", 2, "78", "7", "7", U},  // cut to one digit, equals current
      {"0x0122", 3, "65535", "", "65535", T},
      {"0x0122", 3, "655351", "", "65535", T},
      {"0x0123", 5, "any text", "", "any text", T},
      {"0x0124", 6, "13800138000", "", "13800138000", T},
      {"0x0124", 6, "1380013800x", "0", "", T},
      {"0x0130", 8, "   .   .   .   ", "", "   .   .   .   ", U},  // the empty address mask
      {"0x0130", 8, "192.168.  1.  1", "192.168.  1.  1", "192.168.  1.  1", U},
      {"0x0130", 8, "10 .   .   .   ", "", "10 .   .   .   ", T},
      {"0x0125", 9, "-12", "", "-12", T},
      {"0x0126", 0, "", "1", "", K},
  };
  // A failure names the row id, which decides the rule as much as the type does.
  for (auto& c : cases) {
    EXPECT_EQ(WgInfoEditText(c.typed, c.id, c.type, c.current), (EditResult{c.cell, c.tick}))
        << c.id << " typed '" << c.typed << "'";
  }
}

// The unit is checked before the id: ℃ takes 0 to 90, dB 0 to 50 and dBm -99 to 60, where a lone
// "-" passes so a negative number can be typed. Without a unit, 0x0450 takes one digit with an
// optional single decimal and 0x0410 to 0x042f take numbers up to 65535. 0x0452 takes up to four
// hex digits, while other ids, and an id that does not parse, take anything.
TEST(GridRules, setInfoChecksByUnitThenById) {
  struct Case {
    const char* id;
    const char* unit;
    const char* typed;
    bool kept;
  } cases[] = {
      {"0x0400", "℃", "90", true},      {"0x0400", "℃", "91", false},
      {"0x0400", "℃", "100", false},    {"0x0400", "℃", "-1", false},
      {"0x0401", "dB", "50", true},     {"0x0401", "dB", "51", false},
      {"0x0401", "dB", "0", true},      {"0x0402", "dBm", "-", true},
      {"0x0402", "dBm", "-1", true},    {"0x0402", "dBm", "-10", true},
      {"0x0402", "dBm", "60", true},    {"0x0402", "dBm", "-99", true},
      {"0x0402", "dBm", "-100", false}, {"0x0402", "dBm", "61", false},
      {"0x0402", "dBm", "5-", false},   {"0x0402", "dBm", "--", false},
      {"0x0450", "", "5", true},        {"0x0450", "", "5.", true},
      {"0x0450", "", "5.5", true},      {"0x0450", "", "55", false},
      {"0x0450", "", ".5", false},      {"0x0450", "", "5.55", false},
      {"0x0410", "", "65535", true},    {"0x042f", "", "65536", false},
      {"0x0420", "", "123456", false},  {"0x0420", "", "12a", false},
      {"0x0430", "", "12a", true},  // outside the range: anything
      {"0x0452", "", "beef", true},     {"0x0452", "", "beefe", false},
      {"0x0452", "", "xy", false},      {"0x0450", "dB", "51", false},  // the unit rule comes first
      {"bad", "", "anything", true},
  };
  for (auto& c : cases) {
    EditResult r = SetInfoEditText(c.typed, c.id, c.unit);
    // A refused entry empties the whole cell rather than keeping a cut part of it.
    EXPECT_EQ(r.cell, c.kept ? c.typed : "") << c.id << " " << c.unit << " '" << c.typed << "'";
    EXPECT_EQ(r.tick, T) << c.id << " '" << c.typed << "'";  // never unticks on its own
  }
  // Only empty typed text leaves the tick as it was, even on a unit row.
  EXPECT_EQ(SetInfoEditText("", "0x0401", "dB").tick, K);
}

// The RowDef cases are named by what they hold: a true second field closes the cell, and a true
// third field with unit "OnOff" and first field 0 marks a switch. On equipment info a row with no
// definition stays closed, while wg-info row 0x0101 opens without one. Rows 0x0140, 0x0150 and
// 0x0610, and switch rows, stay closed, since the double-click cases below give them a dialog, the
// time or a toggle instead.
TEST(GridRules, newSettingCellsOpenForTypingOnlyWhereTheRowAllowsIt) {
  RowDef plain{1, false, false, ""};
  RowDef locked{1, true, false, ""};
  RowDef onOff{0, false, true, "OnOff"};
  RowDef bitNoUnit{0, false, false, "OnOff"};
  EXPECT_TRUE(NewSettingEditable(Grid::EqipInfo, "0x0004", plain));
  EXPECT_FALSE(NewSettingEditable(Grid::EqipInfo, "0x0004", locked));
  EXPECT_FALSE(NewSettingEditable(Grid::EqipInfo, "0x0004", std::nullopt));
  EXPECT_TRUE(NewSettingEditable(Grid::WgInfo, "0x0101", std::nullopt));
  EXPECT_FALSE(NewSettingEditable(Grid::WgInfo, "0x0140", plain));
  EXPECT_FALSE(NewSettingEditable(Grid::WgInfo, "0x0150", plain));
  EXPECT_TRUE(NewSettingEditable(Grid::SetInfo, "0x0401", plain));
  EXPECT_TRUE(NewSettingEditable(Grid::SetInfo, "0x0401", bitNoUnit));
  EXPECT_FALSE(NewSettingEditable(Grid::SetInfo, "0x0401", onOff));
  EXPECT_FALSE(NewSettingEditable(Grid::SetInfo, "0x0610", plain));
  for (Grid g : {Grid::AlarmInfo, Grid::RtAlarm, Grid::RtInfo}) EXPECT_FALSE(NewSettingEditable(g, "0x0201", plain));
  // Only type 3 on row 0x0130 gets an edit mask; another type or id gets an empty mask.
  EXPECT_EQ(WgInfoEditMask(3, "0x0130"), "!000\\.000\\.000\\.000");
  EXPECT_EQ(WgInfoEditMask(2, "0x0130"), "");
  EXPECT_EQ(WgInfoEditMask(3, "0x0131"), "");
}

// The row count passed is 5, so rows 1 to 4 are data: row 0 is the title and row 5 lies past the
// end. On equipment info 0x0002 copies the current value whatever its definition, but 0x0004 does
// so only for a type-5 row. An alarm row toggles in column 3 without any definition. A unit that
// starts with "OnOff" but goes on, as "OnOff开关", still counts as a switch.
TEST(GridRules, doubleClickActionsTable) {
  RowDef str{5, false, false, ""};
  RowDef onOff{0, false, true, "OnOff开关"};
  RowDef num{1, false, false, ""};
  using A = DblClickAction;
  struct Case {
    Grid g;
    int col, row;
    const char* id;
    std::optional<RowDef> def;
    A action;
  } cases[] = {
      {Grid::EqipInfo, 3, 1, "0x0002", num, A::CopyCurrent},
      {Grid::EqipInfo, 3, 1, "0x0002", std::nullopt, A::CopyCurrent},
      {Grid::EqipInfo, 3, 2, "0x0004", str, A::CopyCurrent},
      {Grid::EqipInfo, 3, 2, "0x0004", num, A::None},
      {Grid::EqipInfo, 2, 1, "0x0002", num, A::None},  // outside the new-setting column
      {Grid::EqipInfo, 3, 0, "0x0002", num, A::None},  // the title row
      {Grid::EqipInfo, 3, 5, "0x0002", num, A::None},  // below the last row
      {Grid::WgInfo, 3, 1, "0x0140", num, A::CommModeDialog},
      {Grid::WgInfo, 3, 1, "0x0150", num, A::CurrentTime},
      {Grid::WgInfo, 3, 1, "0x0101", num, A::None},
      {Grid::AlarmInfo, 3, 4, "0x0201", std::nullopt, A::ToggleOnOff},
      {Grid::AlarmInfo, 5, 4, "0x0201", std::nullopt, A::None},
      {Grid::SetInfo, 3, 1, "0x0610", num, A::SlotRatioDialog},
      {Grid::SetInfo, 3, 1, "0x0401", onOff, A::ToggleOnOff},
      {Grid::SetInfo, 3, 1, "0x0401", num, A::None},
      {Grid::RtAlarm, 3, 1, "0x0301", num, A::None},
      {Grid::RtInfo, 3, 1, "0x0501", num, A::None},
  };
  for (auto& c : cases)
    EXPECT_EQ(DoubleClickAction(c.g, c.col, c.row, 5, c.id, c.def), c.action)
        << static_cast<int>(c.g) << " " << c.col << "," << c.row << " " << c.id;
}

// "On" turns into "    Off" with four leading spaces, and anything else, the bare "Off" and the
// empty string included, turns into "On". Any non-empty cell counts as ticked and clears on
// toggle.
TEST(GridRules, onOffTogglesTicksAndSwitchRows) {
  EXPECT_EQ(ToggledOnOff("On"), "    Off");
  EXPECT_EQ(ToggledOnOff("    Off"), "On");
  EXPECT_EQ(ToggledOnOff(""), "On");
  EXPECT_EQ(ToggledOnOff("Off"), "On");
  EXPECT_EQ(ToggledTick(""), "√");
  EXPECT_EQ(ToggledTick("√"), "");
  EXPECT_EQ(ToggledTick("x"), "");
  EXPECT_TRUE(IsTicked("x"));
  EXPECT_TRUE(IsOnOffSwitch({0, false, true, "OnOff"}));
  EXPECT_FALSE(IsOnOffSwitch({0, false, true, "OnOf"}));
  EXPECT_FALSE(IsOnOffSwitch({0, false, false, "OnOff"}));
  EXPECT_FALSE(IsOnOffSwitch({1, false, true, "OnOff"}));
}

// In column 2 of a data row, an empty cell or "0" is green and any other text, "00" included, is
// red. The text is set to empty, so only the colour shows. Another column gets no background, and
// the title row's text is left unset, so its heading stays.
TEST(GridRules, alarmStatusCellsArePlainColourSwatches) {
  using omt::ui::Rgb;
  for (const char* green : {"", "0"}) {
    auto s = AlarmStatusStyle(2, 1, green);
    EXPECT_EQ(s.background, (Rgb{0, 128, 0})) << green;
    EXPECT_EQ(s.text, "");
  }
  for (const char* red : {"1", "x", "00"}) {
    auto s = AlarmStatusStyle(2, 3, red);
    EXPECT_EQ(s.background, (Rgb{255, 0, 0})) << red;
    EXPECT_EQ(s.text, "");
  }
  EXPECT_FALSE(AlarmStatusStyle(1, 1, "1").background.has_value());
  EXPECT_FALSE(AlarmStatusStyle(2, 0, "Alarm Status").text.has_value());
}

// Exactly eight hex digits of either case pass. An equipment number reads a leading whole number,
// which may have a space or sign before it and letters after it, and must fall from 0 to 255. So
// "-0" and "12ab" pass, while "-1", "256" and the overflowing "99999999999" do not.
TEST(GridRules, numberFieldChecks) {
  for (const char* ok : {"00000000", "1234abCD", "FFFFFFFF"}) EXPECT_TRUE(IsEightHexDigits(ok)) << ok;
  for (const char* bad : {"1234567", "123456789", "1234567G", ""}) EXPECT_FALSE(IsEightHexDigits(bad)) << bad;
  for (const char* ok : {"255", "0", " 7", "12ab", "-0", "+3"}) EXPECT_TRUE(EquipmentNumberOk(ok)) << ok;
  for (const char* bad : {"256", "abc", "", "-1", "99999999999"}) EXPECT_FALSE(EquipmentNumberOk(bad)) << bad;
}

// The limit counts GBK bytes, and a two-byte character that would cross it is dropped whole: in
// "a中b" at 2 bytes, 中 would need bytes 2 and 3, so only "a" is left.
TEST(GridRules, cutKeepsWholeCharacters) {
  EXPECT_EQ(CutGbk("abc", 2), "ab");
  EXPECT_EQ(CutGbk("a中b", 2), "a");
  EXPECT_EQ(CutGbk("a中b", 3), "a中");
  EXPECT_EQ(CutGbk("√x", 2), "√");  // the tick is two bytes in GBK
}
