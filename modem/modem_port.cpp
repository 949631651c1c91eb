/*
 * Passes each ModemPort call on to the serial port it wraps.
 */
#include "modem/modem_port.h"

#include "platform/serial_port.h"

namespace omt::modem {

void SerialModemPort::SetTimeouts(int intervalMs, int totalMs) { port_.SetTimeouts(intervalMs, totalMs); }

int SerialModemPort::Read(uint8_t* buf, size_t max) { return port_.Read(buf, max); }

bool SerialModemPort::Write(const uint8_t* data, size_t count) {
  // Only a write of every byte counts as success.
  return port_.Write(data, count) == static_cast<int>(count);
}

void SerialModemPort::PurgeInput() { port_.Purge(false, true); }

}  // namespace omt::modem
