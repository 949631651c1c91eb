#pragma once
// What the records add to the shared grids and parameter IDs: which grids take values from a file,
// which hold readings, and which parameters must not travel between units.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vocabulary/grids.h"
#include "vocabulary/params.h"

namespace omt::records {

using omt::Grid;
using omt::GridName;
using omt::kGridCount;

// Files carry the grid's control name as text so they stay readable if the order changes.
std::optional<Grid> GridFromName(std::string_view name);

// Grids with a SET button: only their rows can take a value from a file.
bool IsSettable(Grid g);
// Grids whose values move on their own (alarm states, real-time readings).
bool HoldsReadings(Grid g);

// The numbers that address a unit: copying them to another site would make it answer as the
// first one, so they move only when the operator asks.
bool IsIdentity(uint16_t id);
// Date and time rows: they differ every time they are read, so comparing them says nothing.
bool IsClock(uint16_t id);

}  // namespace omt::records
