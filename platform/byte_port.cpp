/*
 * Forwards each BytePort call to the serial port it wraps. ReadWithin is one read under time-outs
 * of its own, and SerialBytePort reports a port as lost in two cases.
 */
#include "platform/byte_port.h"

#include "platform/serial_port.h"

namespace omt::platform {

size_t ReadWithin(BytePort& port, uint8_t* buf, size_t max, int intervalMs, int totalMs) {
  port.SetTimeouts(intervalMs, totalMs);
  const int n = port.Read(buf, max);
  // A line failure (-1) comes back as 0, so callers cannot tell it from silence.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool SerialBytePort::Write(std::span<const uint8_t> bytes) {
  return port_.Write(bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}
int SerialBytePort::Read(uint8_t* buf, size_t max) { return port_.Read(buf, max); }
void SerialBytePort::SetTimeouts(int intervalMs, int totalMs) { port_.SetTimeouts(intervalMs, totalMs); }
void SerialBytePort::Purge(bool transmit, bool receive) { port_.Purge(transmit, receive); }
bool SerialBytePort::SetBaud(int baud) { return port_.SetBaud(baud); }
void SerialBytePort::RaiseDtrRts() { port_.RaiseDtrRts(); }
// A port that was closed counts as lost, as well as one whose device vanished.
bool SerialBytePort::Lost() const { return port_.Vanished() || !port_.IsOpen(); }

}  // namespace omt::platform
