/*
 * Classifies grids and parameter IDs for comparing and applying snapshots; each test is a fixed
 * membership check.
 */
#include "records/grids.h"

namespace omt::records {

// Linear search by control name; an unknown name gives nullopt.
std::optional<Grid> GridFromName(std::string_view name) {
  for (Grid g : kGrids)
    if (GridName(g) == name) return g;
  return std::nullopt;
}

bool IsSettable(Grid g) {
  return g == Grid::EqipInfo || g == Grid::WgInfo || g == Grid::AlarmInfo || g == Grid::SetInfo;
}

bool HoldsReadings(Grid g) { return g == Grid::RtAlarm || g == Grid::RtInfo; }

bool IsIdentity(uint16_t id) { return id == param::Station || id == param::Equipment; }

bool IsClock(uint16_t id) { return id == param::DateTime || id == param::DeviceClock; }

}  // namespace omt::records
