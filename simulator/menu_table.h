#pragma once
// The simulated board's parameter table, made from a family's definitions with plausible values:
// what a freshly installed repeater of that family would report.
#include <string>
#include <vector>

#include "definitions/para_def.h"
#include "simulator/repeater_sim.h"

namespace omt::sim {

// Adds the parameters `ids` (as a model table lists them, alarm states included) or, when `ids`
// is empty, every defined parameter and an alarm state for each alarm enable.
void AddTableFromDefinitions(RepeaterBoard& board, const defs::ParaDefStore& store, uint32_t station, uint8_t equipment,
                             uint8_t equipmentType, const std::vector<uint16_t>& ids = {});
inline void AddTableFromDefinitions(RepeaterSim& sim, const defs::ParaDefStore& store, uint32_t station,
                                    uint8_t equipment, uint8_t equipmentType, const std::vector<uint16_t>& ids = {}) {
  AddTableFromDefinitions(sim.Board(), store, station, equipment, equipmentType, ids);
}

// The IDs a model table lists, in table order (empty when it cannot be read; then *error says why).
std::vector<uint16_t> ModelTableIds(const std::string& path, const defs::ParaDefStore& store,
                                    std::string* error = nullptr);

}  // namespace omt::sim
