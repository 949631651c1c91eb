#pragma once
// What the download needs from a serial line. The port adapter below and the in-memory line of
// the tests implement it; nothing in the download knows which one it talks to.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/serial_port.h"

namespace omt::loader {

class BootPort {
 public:
  virtual ~BootPort() = default;
  // True once every byte was handed to the line.
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
  // Up to `max` bytes with the time-outs last set: returns once `max` arrived, once the interval
  // passed after a byte, or once the total passed since the call. 0 when nothing came, -1 when
  // the line failed.
  virtual int Read(uint8_t* buf, size_t max) = 0;
  virtual void SetTimeouts(int intervalMs, int totalMs) = 0;
  // Throws away what waits to be sent and/or what was received and not yet read.
  virtual void Purge(bool transmit, bool receive) = 0;
  // Changes only the line rate; false when the line refused it.
  virtual bool SetBaud(int baud) = 0;
  virtual void RaiseDtrRts() = 0;
  // The device behind the line is gone (an unplugged adapter).
  virtual bool Lost() const = 0;
};

// An open serial port of the terminal. Opening and closing it stay with its owner.
class SerialBootPort : public BootPort {
 public:
  explicit SerialBootPort(platform::SerialPort& port) : port_(port) {}
  bool Write(std::span<const uint8_t> bytes) override;
  int Read(uint8_t* buf, size_t max) override { return port_.Read(buf, max); }
  void SetTimeouts(int intervalMs, int totalMs) override { port_.SetTimeouts(intervalMs, totalMs); }
  void Purge(bool transmit, bool receive) override { port_.Purge(transmit, receive); }
  bool SetBaud(int baud) override { return port_.SetBaud(baud); }
  void RaiseDtrRts() override { port_.RaiseDtrRts(); }
  bool Lost() const override { return port_.Vanished() || !port_.IsOpen(); }

 private:
  platform::SerialPort& port_;
};

}  // namespace omt::loader
