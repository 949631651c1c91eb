#pragma once
// What the records need to know about the six parameter grids and the parameters with a fixed
// role, without pulling in the console or the definitions.
#include <cstdint>
#include <optional>
#include <string_view>

namespace omt::records {

// Same order and values as the console's grids and the list's pages, so a cast converts.
enum class Grid { EqipInfo = 0, WgInfo = 1, AlarmInfo = 2, RtAlarm = 3, SetInfo = 4, RtInfo = 5 };
inline constexpr int kGridCount = 6;

// The grid's control name; files carry it as text so they stay readable if the order changes.
std::string_view GridName(Grid g);
std::optional<Grid> GridFromName(std::string_view name);

// Grids with a SET button: only their rows can take a value from a file.
bool IsSettable(Grid g);
// Grids whose values move on their own (alarm states, real-time readings).
bool HoldsReadings(Grid g);

// Parameter IDs with a fixed role. Nothing in the lower layers names them, so they live here.
inline constexpr uint16_t kStationNumberId = 0x0101;
inline constexpr uint16_t kEquipmentNumberId = 0x0102;
inline constexpr uint16_t kDeviceClockId = 0x0150;  // management page; a set sends the PC's time
inline constexpr uint16_t kSettingsClockId = 0x0601;

// The numbers that address a unit: copying them to another site would make it answer as the
// first one, so they move only when the operator asks.
bool IsIdentity(uint16_t id);
// Date and time rows: they differ every time they are read, so comparing them says nothing.
bool IsClock(uint16_t id);

}  // namespace omt::records
