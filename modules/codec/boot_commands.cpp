/*
 * Maps a boot loader model code to its program area; any other code yields none.
 */
#include "modules/codec/boot_commands.h"

namespace omt::modules {

std::optional<ProgramArea> AreaForModel(uint8_t model) {
  switch (model) {
    case 0x1E: return ProgramArea{0x1E, 3840, 0x0F00};
    case 0x24: return ProgramArea{0x24, 7168, 0x1F00};
    default: return std::nullopt;
  }
}

}  // namespace omt::modules
