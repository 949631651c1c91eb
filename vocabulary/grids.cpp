/*
 * Maps each grid to its control name and column layout, and maps a parameter ID to the grid that
 * shows it. GridOfId first strips error-code bits with IdOf. It then checks ID ranges from the
 * lowest up, so the real-time test runs only for IDs of 0x0400 and above.
 */
#include "vocabulary/grids.h"

#include "vocabulary/params.h"

namespace omt {

std::string_view GridName(Grid g) {
  static constexpr std::string_view kNames[kGridCount] = {"Eqip_Info", "WG_Info",  "Alarm_Info",
                                                          "RT_Alarm",  "SET_Info", "RT_Info"};
  const int i = GridIndex(g);
  // A value outside the six grids gives an empty name rather than reading past the table.
  return i >= 0 && i < kGridCount ? kNames[i] : std::string_view();
}

GridColumns ColumnsOf(Grid g) {
  switch (g) {
    case Grid::SetInfo: return {0, 1, 2, 3, 4, 5, 6};
    case Grid::RtAlarm: return {0, 1, 2, -1, -1, 3, 4};
    case Grid::RtInfo: return {0, 1, 2, -1, 3, 4, 5};
    case Grid::EqipInfo:
    case Grid::WgInfo:
    case Grid::AlarmInfo: break;
  }
  // EqipInfo, WgInfo and AlarmInfo share this layout, which has no unit column.
  return {0, 1, 2, 3, -1, 4, 5};
}

Grid GridOfId(uint16_t id) {
  id = IdOf(id);
  if (id < 0x0100) return Grid::EqipInfo;
  if (id < 0x0200) return Grid::WgInfo;
  if (id < 0x0300) return Grid::AlarmInfo;
  if (id < 0x0400) return Grid::RtAlarm;
  if (IsRealtimeId(id)) return Grid::RtInfo;
  return Grid::SetInfo;
}

}  // namespace omt
