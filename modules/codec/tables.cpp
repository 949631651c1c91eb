/*
 * Holds the fixed type and command tables behind the combo boxes and looks entries up by index, by
 * code or by name. Indices are combo-box positions, so reordering a table changes what every
 * stored index selects.
 */
#include "modules/codec/tables.h"

#include <array>
#include <cstdio>

#include "modules/codec/frames.h"
#include "vocabulary/hex.h"
#include "vocabulary/window_text.h"

namespace omt::modules {

namespace {

// Listed in combo-box order, not by code; TypeIndexForCode returns the first entry with a given
// code.
constexpr std::array<ModuleType, 18> kTypes{{
    {OMT_TR("ATT模块"), 0x02},
    {OMT_TR("功放模块"), 0x08},
    {OMT_TR("LNA模块"), 0x09},
    {OMT_TR("双向ATT模块"), 0x0C},
    {OMT_TR("LNA/PA一体化模块"), 0x0E},
    {OMT_TR("单路DC-DC电源"), 0x30},
    {OMT_TR("双路DC-DC电源"), 0x31},
    {OMT_TR("485 AC-DC电源"), 0x32},
    {OMT_TR("TD功放模块"), 0x40},
    {OMT_TR("4选频模块"), 0x05},
    {OMT_TR("1.4G移频功放"), 0x10},
    {OMT_TR("变频器"), 0x12},
    {OMT_TR("选段器"), 0x13},
    {OMT_TR("话务量分析"), 0x14},
    {OMT_TR("CDMA一体化"), 0x20},
    {OMT_TR("CDMA带内移频"), 0x15},
    {OMT_TR("信号源"), 0xFE},
    {OMT_TR("DET模块"), 0x01},
}};

// The two RF items share 0x22 and differ only by name, so CommandIndexFor finds them by name
// alone.
constexpr std::array<ModuleCommand, 12> kCommands{{
    {OMT_TR("查询模块状态"), 0x11, CommandKind::Read},
    {OMT_TR("设置ATT"), 0x20, CommandKind::Set},
    {OMT_TR("设置频率"), 0x21, CommandKind::Set},
    {OMT_TR("KVB模块写地址码"), 0xE0, CommandKind::Set},
    {OMT_TR("关闭射频"), 0x22, CommandKind::Set},
    {OMT_TR("打开射频"), 0x22, CommandKind::Set},
    {OMT_TR("查询模块软件版本号"), 0x12, CommandKind::Read},
    {OMT_TR("读模块序列号"), 0xEA, CommandKind::Read},
    {OMT_TR("读TD控制信息"), 0x52, CommandKind::Read},
    {OMT_TR("BV模块写地址"), 0x10, CommandKind::Set},
    {OMT_TR("清话务统计"), 0x55, CommandKind::Set},
    {OMT_TR("读频率信息"), 0x33, CommandKind::Read},
}};

constexpr std::array<ModuleType, 2> kCdmaTypes{{
    {OMT_TR("选频模块"), 0x04},
    {OMT_TR("功放模块"), 0x08},
}};

// The same RF pair appears here, and reset is an ordinary Set entry sent without data.
constexpr std::array<ModuleCommand, 8> kCdmaCommands{{
    {OMT_TR("查询模块状态"), 0x11, CommandKind::Read},
    {OMT_TR("设置ATT"), 0x20, CommandKind::Set},
    {OMT_TR("设置频率"), 0x21, CommandKind::Set},
    {OMT_TR("设置ALC"), 0x23, CommandKind::Set},
    {OMT_TR("关闭射频"), 0x22, CommandKind::Set},
    {OMT_TR("打开射频"), 0x22, CommandKind::Set},
    {OMT_TR("查询模块软件版本号"), 0x12, CommandKind::Read},
    {OMT_TR("模块复位"), 0x88, CommandKind::Set},
}};

template <class T>
std::optional<T> At(std::span<const T> table, int index) {
  // Negative and too-large indices both give none rather than reading outside the array.
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return std::nullopt;
  return table[static_cast<size_t>(index)];
}

}  // namespace

std::span<const ModuleType> ModuleTypes() { return kTypes; }
std::span<const ModuleCommand> ModuleCommands() { return kCommands; }
std::span<const ModuleType> CdmaTypes() { return kCdmaTypes; }
std::span<const ModuleCommand> CdmaCommands() { return kCdmaCommands; }

std::string ItemText(const char* name, uint8_t code) {
  char buf[8];
  // A uint8_t prints as at most two digits, so " 0x", two digits and the terminator fit in eight
  // bytes; e.g. 0x02 gives " 0x02".
  std::snprintf(buf, sizeof buf, " 0x%.2x", code);
  return std::string(name) + buf;
}

std::optional<ModuleType> TypeAt(std::span<const ModuleType> table, int index) { return At(table, index); }
std::optional<ModuleCommand> CommandAt(std::span<const ModuleCommand> table, int index) { return At(table, index); }

std::optional<int> TypeIndexForCode(std::span<const ModuleType> table, uint8_t code) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].code == code) return static_cast<int>(i);
  return std::nullopt;
}

std::optional<int> CommandIndexFor(std::span<const ModuleCommand> table, std::string_view text) {
  for (size_t i = 0; i < table.size(); ++i)
    if (text == table[i].name) return static_cast<int>(i);
  std::string_view digits = text;
  // The prefix is stripped only when more than two characters are present, leaving at most two hex
  // digits to parse.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int code = 0;
  for (char c : digits) {
    const int v = HexDigitValue(c);
    if (v < 0) return std::nullopt;
    code = code * 16 + v;
  }
  std::optional<int> found;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].code != code) continue;
    // A second entry with the same code makes the text ambiguous: "22" matches both RF items and
    // gives none, while "0x11" gives index 0.
    if (found) return std::nullopt;
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace omt::modules
