#pragma once
// The serial line to the GSM modem as the SMS link uses it. The real port and the test lines
// implement it; the link never knows which one it drives.
#include <cstddef>
#include <cstdint>

namespace omt::platform {
class SerialPort;
}

namespace omt::modem {

class ModemPort {
 public:
  virtual ~ModemPort() = default;
  // Time-outs of the following reads: a gap between bytes and a total for the whole read.
  virtual void SetTimeouts(int intervalMs, int totalMs) = 0;
  // Up to `max` bytes; returns once `max` came, the gap passed after a byte, or the total
  // passed. 0 when nothing came, -1 when the line failed.
  virtual int Read(uint8_t* buf, size_t max) = 0;
  virtual bool Write(const uint8_t* data, size_t count) = 0;
  // Throws away whatever arrived and was not read yet.
  virtual void PurgeInput() = 0;
};

// The link over an open serial port. Opening and closing stay with the port's owner.
class SerialModemPort : public ModemPort {
 public:
  explicit SerialModemPort(platform::SerialPort& port) : port_(port) {}
  void SetTimeouts(int intervalMs, int totalMs) override;
  int Read(uint8_t* buf, size_t max) override;
  bool Write(const uint8_t* data, size_t count) override;
  void PurgeInput() override;

 private:
  platform::SerialPort& port_;
};

}  // namespace omt::modem
