/*
 * Decides, from plain cell texts and a row's definition, what the parameter grids accept and how
 * they react to the operator. Typed text goes through one of the three *EditText functions. Each
 * one cuts the text to a byte budget with CutGbk, empties the cell when a character falls outside
 * the row's allowed set, and ticks or unticks the row. FieldRule puts those limits into words for
 * the operator. NewSettingEditable, DoubleClickAction and WgInfoEditMask decide how a new-setting
 * cell may be edited. Rows are recognised by their ID cell text, through CellIs or ReadId.
 */
#include "console/grid_rules.h"

#include <cctype>
#include <cstdio>

#include "console/texts.h"
#include "platform/text.h"
#include "vocabulary/hex.h"
#include "vocabulary/params.h"

namespace omt::console {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Wrapped so that it can be passed to AllOf as a plain bool(*)(char).
bool HexDigit(char c) { return IsHexDigit(c); }

// Returns true for an empty string, so a caller that needs at least one character has to check for
// emptiness itself.
bool AllOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// The default predicate for WgInfo rows whose type sets no character limit.
bool AnyChar(char) { return true; }

// Length of the UTF-8 sequence that starts with `lead`.
size_t Utf8Width(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // Continuation bytes and invalid leads land here and count as one byte, so CutGbk still moves
  // forward through broken text; for example lead 0xE4 masks to 0xE0 and gives 3.
  return 1;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The ID cell read as "0x%x": the number, or nothing when it does not start that way.
std::optional<unsigned long long> ReadId(std::string_view id) {
  // At least one hex digit must follow the prefix, so "0x" alone or "0xg" yields nothing; the
  // uppercase "0X" is also taken here, unlike CellIs.
  if (id.size() < 3 || id[0] != '0' || (id[1] != 'x' && id[1] != 'X') || !IsHexDigit(id[2])) return std::nullopt;
  return LeadingHexValue(id.substr(2));
}

// One or two decimal digits whose value is at most `max`.
bool SmallNumber(std::string_view t, int max) {
  // With max 90, "90" passes, "91" fails on value and "100" fails on length; the empty text fails.
  if (t.empty() || t.size() > 2 || !AllOf(t, IsDigit)) return false;
  int v = 0;
  for (char c : t) v = v * 10 + (c - '0');
  return v <= max;
}

bool DbmText(std::string_view t) {
  // The three-character limit lets "-99" through but refuses "-100" on length alone. Example: "-5"
  // gives digits "5", v becomes -5, which is in range; "61" fails on range.
  if (t.size() > 3) return false;
  if (t == "-") return true;  // typing in progress
  std::string_view digits = t.front() == '-' ? t.substr(1) : t;
  if (digits.empty() || !AllOf(digits, IsDigit)) return false;
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  if (t.front() == '-') v = -v;
  return v >= -99 && v <= 60;
}

// Allows only a digit, a digit and a dot, or digit-dot-digit, so "1", "1." and "1.5" are accepted
// while the operator types; "10.5" is refused on length.
bool TenthsText(std::string_view t) {
  switch (t.size()) {
    case 1: return IsDigit(t[0]);
    case 2: return IsDigit(t[0]) && t[1] == '.';
    case 3: return IsDigit(t[0]) && t[1] == '.' && IsDigit(t[2]);
    default: return false;
  }
}

// The unit cell is checked first, then the tenths row, then the ID's range. A row that matches
// none of these, or whose ID cell does not read as hex, takes any text. Example in the channel
// range: "65535" passes, "65536" fails on value, "123456" fails on length.
bool SetInfoAccepts(std::string_view t, std::string_view idCell, std::string_view unit) {
  if (unit == "℃") return SmallNumber(t, 90);
  if (unit == "dB") return SmallNumber(t, 50);
  if (unit == "dBm") return DbmText(t);
  if (CellIs(idCell, param::Tenths)) return TenthsText(t);
  auto id = ReadId(idCell);
  if (!id) return true;
  if (*id >= param::FirstChannel && *id <= param::LastChannel) {
    if (t.size() > 5 || !AllOf(t, IsDigit)) return false;
    unsigned long v = 0;
    for (char c : t) v = v * 10 + static_cast<unsigned long>(c - '0');
    return v < 65536;
  }
  // At most four hex digits; the empty text passes as well.
  if (*id == param::CellId) return t.size() <= 4 && AllOf(t, HexDigit);
  return true;
}

}  // namespace

bool IsTicked(std::string_view selectCell) { return !selectCell.empty(); }

// An empty select cell means unticked; toggling either puts in the tick mark or clears the cell.
std::string ToggledTick(std::string_view selectCell) { return selectCell.empty() ? std::string(kTick) : std::string(); }

// Only exactly kOn becomes kOff; any other text, including an empty cell, becomes kOn.
std::string ToggledOnOff(std::string_view cell) { return std::string(cell == kOn ? kOff : kOn); }

bool IsOnOffSwitch(const RowDef& def) {
  // compare(0, 5, ...) is a prefix test, so a longer unit that starts with "OnOff" also matches,
  // while a unit shorter than five characters never does.
  return def.typeCode == CodeOf(TypeCode::Bit) && def.hasUnit && def.unit.compare(0, 5, "OnOff") == 0;
}

// Walks one UTF-8 character at a time, charging 1 byte for ASCII and platform::GbkLength for a
// longer sequence, and stops before the first character that would exceed the budget. Example with
// maxBytes 3 and "a中b": 'a' costs 1 and "中" its GBK length; if that length is 2 the budget is
// spent and "b" is cut.
std::string CutGbk(std::string_view text, size_t maxBytes) {
  size_t used = 0, i = 0;
  while (i < text.size()) {
    // The min keeps a sequence that is truncated at the end of the text from reaching past it.
    size_t w = std::min(Utf8Width(static_cast<unsigned char>(text[i])), text.size() - i);
    size_t gbk = w == 1 ? 1 : platform::GbkLength(text.substr(i, w));
    if (used + gbk > maxBytes) break;
    used += gbk;
    i += w;
  }
  return std::string(text.substr(0, i));
}

// Empty text leaves both the cell and the tick alone. A Uint1 row keeps at most three GBK bytes,
// which must all be digits; any other row keeps 20 bytes. The untick test compares the current
// setting with the text as typed, before it is cut.
EditResult EqipInfoEditText(std::string_view typed, int typeCode, std::string_view current) {
  if (typed.empty()) return {std::string(typed), EditResult::Keep};
  EditResult r{std::string(typed), EditResult::Ticked};
  if (typeCode == CodeOf(TypeCode::Uint1)) {
    r.cell = CutGbk(typed, 3);
    // The cell is emptied but r.tick is still Ticked when it is returned.
    if (!AllOf(r.cell, IsDigit)) {
      r.cell.clear();
      return r;
    }
  } else {
    r.cell = CutGbk(typed, 20);
  }
  if (current == typed) r.tick = EditResult::Unticked;
  return r;
}

// The station row keeps eight bytes of hex digits. Other rows get a byte budget and an allowed
// character set from their type code. The row unticks when the final cell equals the current
// setting.
EditResult WgInfoEditText(std::string_view typed, std::string_view idCell, int typeCode, std::string_view current) {
  if (typed.empty()) return {std::string(typed), EditResult::Keep};
  EditResult r{std::string(typed), EditResult::Ticked};
  if (CellIs(idCell, param::Station)) {
    r.cell = CutGbk(typed, 8);
    if (!AllOf(r.cell, HexDigit)) r.cell.clear();
    // The station number is compared without regard to case, and with the text as typed.
    if (current == Upper(typed)) r.tick = EditResult::Unticked;
  } else {
    size_t keep = std::string_view::npos;
    bool (*allowed)(char) = AnyChar;
    switch (typeCode) {
      case CodeOf(TypeCode::Uint1): keep = 3, allowed = IsDigit; break;
      case CodeOf(TypeCode::Choice): keep = 1, allowed = IsDigit; break;
      case CodeOf(TypeCode::Uint2): keep = 5, allowed = IsDigit; break;
      case CodeOf(TypeCode::String): keep = 20; break;
      case CodeOf(TypeCode::Number): keep = 20, allowed = IsDigit; break;
      case CodeOf(TypeCode::Uint4):
        // An address whose fields are all blank is returned unticked at once, so it never ticks
        // the row.
        if (typed == kEmptyAddress) return {std::string(typed), EditResult::Unticked};
        break;
      default: break;
    }
    // Types with no budget, Uint4 and unlisted codes, keep the full typed text.
    if (keep != std::string_view::npos) r.cell = CutGbk(typed, keep);
    if (!AllOf(r.cell, allowed)) r.cell.clear();
  }
  // The comparison is made after cutting. For example, "1234" typed into a Uint1 row becomes "123"
  // and unticks when the current setting is "123".
  if (r.cell == current) r.tick = EditResult::Unticked;
  return r;
}

// Nothing is cut here: text that SetInfoAccepts refuses empties the cell, the row is still ticked,
// and the current setting plays no part.
EditResult SetInfoEditText(std::string_view typed, std::string_view idCell, std::string_view unitCell) {
  if (typed.empty()) return {std::string(typed), EditResult::Keep};
  EditResult r{std::string(typed), EditResult::Ticked};
  if (!SetInfoAccepts(typed, idCell, unitCell)) r.cell.clear();
  return r;
}

// For SetInfo the checks run in the same order as SetInfoAccepts. Unit rows wrap their rule in
// Msg::RuleWithUnit together with the unit text. An empty result stands for rows that take any
// text.
std::string FieldRule(Grid g, std::string_view idCell, int typeCode, std::string_view unitCell) {
  auto unit = [&](Msg rule) { return Text(Msg::RuleWithUnit, {Text(rule), std::string(unitCell)}); };
  switch (g) {
    case Grid::EqipInfo: return Text(typeCode == CodeOf(TypeCode::Uint1) ? Msg::RuleDigits3 : Msg::RuleText20);
    case Grid::WgInfo:
      if (CellIs(idCell, param::Station)) return Text(Msg::RuleHex8);
      switch (typeCode) {
        case CodeOf(TypeCode::Uint1): return Text(Msg::RuleDigits3);
        case CodeOf(TypeCode::Choice): return Text(Msg::RuleDigit1);
        case CodeOf(TypeCode::Uint2): return Text(Msg::RuleDigits5);
        case CodeOf(TypeCode::String): return Text(Msg::RuleText20);
        case CodeOf(TypeCode::Number): return Text(Msg::RuleDigits20);
        default: return {};
      }
    case Grid::SetInfo: {
      if (unitCell == "℃") return unit(Msg::RuleWhole0To90);
      if (unitCell == "dB") return unit(Msg::RuleWhole0To50);
      if (unitCell == "dBm") return unit(Msg::RuleWholeDbm);
      if (CellIs(idCell, param::Tenths)) return Text(Msg::RuleTenths);
      auto id = ReadId(idCell);
      if (id && *id >= param::FirstChannel && *id <= param::LastChannel) return Text(Msg::RuleBelow65536);
      if (id && *id == param::CellId) return Text(Msg::RuleHex4);
      return {};
    }
    default: return {};
  }
}

// EqipInfo follows the definition's noEdit flag. WgInfo closes the comm-mode and clock rows, which
// DoubleClickAction fills instead. SetInfo closes the slot-ratio row and the on/off switches.
// Every other grid stays closed.
bool NewSettingEditable(Grid g, std::string_view idCell, const std::optional<RowDef>& def) {
  switch (g) {
    case Grid::EqipInfo: return def && !def->noEdit;
    case Grid::WgInfo: return !CellIs(idCell, param::CommMode) && !CellIs(idCell, param::DateTime);
    case Grid::SetInfo: return !CellIs(idCell, param::SlotRatio) && def && !IsOnOffSwitch(*def);
    default: return false;
  }
}

std::string WgInfoEditMask(int col, std::string_view idCell) {
  // Only column 3 of the IP-address row gets the mask.
  return col == 3 && CellIs(idCell, param::IpAddress) ? std::string(kAddressMask) : std::string();
}

DblClickAction DoubleClickAction(Grid g, int col, int row, int rowCount, std::string_view idCell,
                                 const std::optional<RowDef>& def) {
  // Row 0 is the header, so it does nothing; so do rows past the end and clicks outside the
  // new-setting column.
  if (col != ColumnsOf(g).newSetting || row < 1 || row >= rowCount) return DblClickAction::None;
  switch (g) {
    case Grid::EqipInfo:
      if (CellIs(idCell, param::FactoryCode) || (def && def->typeCode == CodeOf(TypeCode::String)))
        return DblClickAction::CopyCurrent;
      break;
    case Grid::WgInfo:
      if (CellIs(idCell, param::CommMode)) return DblClickAction::CommModeDialog;
      if (CellIs(idCell, param::DateTime)) return DblClickAction::CurrentTime;
      break;
    // Every AlarmInfo data row toggles, with or without a definition.
    case Grid::AlarmInfo: return DblClickAction::ToggleOnOff;
    case Grid::SetInfo:
      if (CellIs(idCell, param::SlotRatio)) return DblClickAction::SlotRatioDialog;
      if (def && IsOnOffSwitch(*def)) return DblClickAction::ToggleOnOff;
      break;
    default: break;
  }
  return DblClickAction::None;
}

ui::CellStyle AlarmStatusStyle(int col, int row, std::string_view text) {
  ui::CellStyle s;
  // Only column 2 of data rows is styled; any other cell gets a default CellStyle.
  if (col != 2 || row < 1) return s;
  s.background = text.empty() || text == "0" ? ui::Rgb{0, 128, 0} : ui::Rgb{255, 0, 0};
  s.text = "";
  return s;
}

// Formats the id as "0x" followed by at least four lowercase hex digits (0x0101 gives "0x0101")
// and compares exactly, so "0X0101" and "0x101" do not match.
bool CellIs(std::string_view idCell, uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%.4x", id);
  return idCell == text;
}

bool IsEightHexDigits(std::string_view s) { return s.size() == 8 && AllOf(s, HexDigit); }

// Reads like an unsigned conversion: leading blanks, an optional sign, then at least one digit,
// with anything after the digits ignored. The value is checked after each digit, so a long number
// fails as soon as it passes 255. Examples: " 12abc" passes, "256" fails, "-3" fails, "-0" passes.
bool EquipmentNumberOk(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || !IsDigit(s[i])) return false;
  unsigned long v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    v = v * 10 + static_cast<unsigned long>(s[i] - '0');
    if (v > 255) return false;
  }
  // "%u" wraps a negative number round to a huge one; only -0 stays in range.
  return !negative || v == 0;
}

}  // namespace omt::console
