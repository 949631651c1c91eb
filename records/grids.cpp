#include "records/grids.h"

#include <array>

namespace omt::records {

namespace {
constexpr std::array<std::string_view, kGridCount> kNames = {"Eqip_Info", "WG_Info",  "Alarm_Info",
                                                             "RT_Alarm",  "SET_Info", "RT_Info"};
}  // namespace

std::string_view GridName(Grid g) {
  const auto i = static_cast<size_t>(g);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

std::optional<Grid> GridFromName(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Grid>(i);
  return std::nullopt;
}

bool IsSettable(Grid g) {
  return g == Grid::EqipInfo || g == Grid::WgInfo || g == Grid::AlarmInfo || g == Grid::SetInfo;
}

bool HoldsReadings(Grid g) { return g == Grid::RtAlarm || g == Grid::RtInfo; }

bool IsIdentity(uint16_t id) { return id == kStationNumberId || id == kEquipmentNumberId; }

bool IsClock(uint16_t id) { return id == kDeviceClockId || id == kSettingsClockId; }

}  // namespace omt::records
