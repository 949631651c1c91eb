/*
 * Bridges the terminal's serial port to the download's BootPort interface.
 */
#include "loader/boot_port.h"

namespace omt::loader {

bool SerialBootPort::Write(std::span<const uint8_t> bytes) {
  // A short write counts as a failure.
  return port_.Write(bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}

}  // namespace omt::loader
