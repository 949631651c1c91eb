#pragma once
// What the device said, kept by the core: the parameter list and whether it is whole, each
// parameter's last value with its shown text, unit, result and time, the alarm states, the
// station reading and the board's clock and run-time answers. A snapshot is a copy, safe to read
// on any thread while the workers and the decoder go on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/events.h"
#include "protocol/outcome.h"
#include "vocabulary/grids.h"

namespace omt::protocol {

struct ParamState {
  uint16_t id = 0;
  Grid grid = Grid::EqipInfo;
  int row = 0;           // where the window shows it (1 is the first data row)
  std::string name;      // as listed
  std::string unit;      // as the grid's unit column shows it ("" where it shows none)
  std::string value;     // the last value decoded ("" before any)
  std::string shown;     // the value as shown now: "" from a query until its answer
  std::string result;    // the result column: a set's status, or a reading's fault
  unsigned code = 0;     // the device's code with the last answer
  unsigned answers = 0;  // answers applied since the list was taken
  long long timeMs = 0;  // wall-clock time of the last answer (ms since the epoch), 0 before any
};

struct DeviceSnapshot {
  bool listWhole = false;
  std::vector<ParamState> params;  // in list order
  std::optional<StationRead> station;
  std::optional<ClockSet> clock;
  std::optional<RunTimeRead> runTime;
  std::optional<Outcome> lastOutcome;

  const ParamState* Find(uint16_t id) const {
    for (const auto& p : params)
      if (p.id == id) return &p;
    return nullptr;
  }
  // The alarm states (the real-time alarm page): on when the device last said 1.
  std::vector<std::pair<uint16_t, bool>> Alarms() const {
    std::vector<std::pair<uint16_t, bool>> out;
    for (const auto& p : params)
      if (p.grid == Grid::RtAlarm) out.emplace_back(p.id, p.value == "1");
    return out;
  }
};

// A row's value as its grid shows it: a reading with a fault code shows its marks instead.
std::string ShownText(const RowResult& r);

}  // namespace omt::protocol
