#pragma once
// The rules of the six parameter grids as pure functions of plain values, so that the rows'
// parameter definitions can be passed in by whoever holds them. Texts are UTF-8; lengths are
// counted in bytes of the GBK form and never split a two-byte character.
#include <optional>
#include <string>
#include <string_view>

#include "console/model/controls.h"
#include "vocabulary/grids.h"

namespace omt::console {

inline constexpr std::string_view kTick = "√";
inline constexpr std::string_view kOn = "On";
inline constexpr std::string_view kOff = "    Off";
// The text an IP-address cell reads while all its fields are blank.
inline constexpr std::string_view kEmptyAddress = "   .   .   .   ";
inline constexpr std::string_view kAddressMask = "!000\\.000\\.000\\.000";
// Put into the clock row's new-setting cell: the set transaction sends the PC's time.
inline constexpr std::string_view kCurrentTime = "...(当前时间)";

// What the rules need of a row's parameter definition.
struct RowDef {
  int typeCode = -1;  // 0 bit, 1 uint1, 2 choice, 3 uint2, 4 sint1, 5 string, 6 number, 8 uint4, 9 sint2
  bool noEdit = false;
  bool hasUnit = false;  // bit 7 of the type flags
  std::string unit;
};

bool IsTicked(std::string_view selectCell);  // any text counts
std::string ToggledTick(std::string_view selectCell);
std::string ToggledOnOff(std::string_view cell);
bool IsOnOffSwitch(const RowDef& def);

// First `maxBytes` bytes of the GBK form of `text`, as UTF-8, without splitting a character.
std::string CutGbk(std::string_view text, size_t maxBytes);

// Result of typed text in a new-setting cell: what the cell holds afterwards and the tick.
struct EditResult {
  enum Tick { Keep, Ticked, Unticked };
  std::string cell;
  Tick tick = Keep;
  bool operator==(const EditResult&) const = default;
};

// `typed`: the editor's text; `current`: the current-setting cell; `idCell`: the ID cell.
EditResult EqipInfoEditText(std::string_view typed, int typeCode, std::string_view current);
// `typeCode` is consulted only for rows other than the station number 0x0101.
EditResult WgInfoEditText(std::string_view typed, std::string_view idCell, int typeCode, std::string_view current);
EditResult SetInfoEditText(std::string_view typed, std::string_view idCell, std::string_view unitCell);

// What a row's new-setting cell accepts, in words ("whole numbers from 0 to 50"), for telling the
// operator why typed text was refused or cut; "" where any text is taken.
std::string FieldRule(Grid g, std::string_view idCell, int typeCode, std::string_view unitCell);

// Whether selecting a new-setting cell lets the operator type into it. `def` is needed for
// Eqip_Info (noEdit) and SET_Info (on/off switches); without it those cells stay closed.
bool NewSettingEditable(Grid g, std::string_view idCell, const std::optional<RowDef>& def);

// Edit mask of a WG_Info cell ("" for none).
std::string WgInfoEditMask(int col, std::string_view idCell);

enum class DblClickAction { None, CopyCurrent, CommModeDialog, CurrentTime, ToggleOnOff, SlotRatioDialog };
// For a double click on (col, row); only the new-setting column of a data row acts. `def` may
// be absent: then only the rules that go by the ID cell apply.
DblClickAction DoubleClickAction(Grid g, int col, int row, int rowCount, std::string_view idCell,
                                 const std::optional<RowDef>& def);

// RT_Alarm's status column is a colour swatch: green for "" or "0", red otherwise, no text.
ui::CellStyle AlarmStatusStyle(int col, int row, std::string_view text);

// Whether an ID cell is the one the rows are built with for this parameter ("0x%.4x").
bool CellIs(std::string_view idCell, uint16_t id);

bool IsEightHexDigits(std::string_view s);
// Equipment number: reads as an unsigned decimal number (leading blanks and trailing text
// allowed, as a "%u" conversion reads) no greater than 255.
bool EquipmentNumberOk(std::string_view s);

}  // namespace omt::console
