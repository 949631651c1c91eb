#pragma once
// The module tools over an open serial port. The port stays the caller's: opening, closing
// and who may use it meanwhile are decided elsewhere.
#include "modules/transport.h"
#include "platform/serial_port.h"

namespace omt::modules {

class SerialTransport : public ModuleTransport {
 public:
  explicit SerialTransport(platform::SerialPort& port) : port_(port) {}
  void Purge() override;
  bool Write(std::span<const uint8_t> bytes) override;
  // Sets the port's time-outs to these before reading; they stay set afterwards.
  size_t Read(uint8_t* buf, size_t max, int intervalMs, int totalMs) override;

 private:
  platform::SerialPort& port_;
};

}  // namespace omt::modules
