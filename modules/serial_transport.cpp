/*
 * Passes the module transport's calls to an open serial port, setting the port's time-outs before
 * each read.
 */
#include "modules/serial_transport.h"

namespace omt::modules {

void SerialTransport::Purge() { port_.Purge(true, true); }

bool SerialTransport::Write(std::span<const uint8_t> bytes) {
  return port_.Write(bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}

size_t SerialTransport::Read(uint8_t* buf, size_t max, int intervalMs, int totalMs) {
  port_.SetTimeouts(intervalMs, totalMs);
  const int n = port_.Read(buf, max);
  // A failed read's -1 is reported as 0, the same as nothing coming.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace omt::modules
