#pragma once
// The six parameter grids and their columns. The parameter list keeps its entries grid by grid
// in this order, and the query and set workers take a grid's number as their page number.
#include <array>
#include <cstdint>
#include <string_view>

namespace omt {

enum class Grid { EqipInfo = 0, WgInfo = 1, AlarmInfo = 2, RtAlarm = 3, SetInfo = 4, RtInfo = 5 };
inline constexpr int kGridCount = 6;
inline constexpr std::array<Grid, kGridCount> kGrids = {Grid::EqipInfo, Grid::WgInfo,  Grid::AlarmInfo,
                                                        Grid::RtAlarm,  Grid::SetInfo, Grid::RtInfo};

constexpr int GridIndex(Grid g) { return static_cast<int>(g); }
// The grid of a page number; false for a number outside 0..5.
constexpr bool GridFromIndex(int index, Grid* g) {
  if (index < 0 || index >= kGridCount) return false;
  *g = static_cast<Grid>(index);
  return true;
}

// The control name of a grid: "Eqip_Info", "WG_Info", ...
std::string_view GridName(Grid g);

// Columns of a grid: parameter ID, name, current value, new setting (-1: the grid sets nothing),
// unit (-1: none), memo (the per-object result) and select (the tick).
struct GridColumns {
  int id = 0, name = 1, current = 2, newSetting = 3, unit = -1, memo = 4, select = 5;
};
GridColumns ColumnsOf(Grid g);

// The grid that shows a parameter (error-code bits of the identifier ignored).
Grid GridOfId(uint16_t id);

}  // namespace omt
