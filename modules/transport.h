#pragma once
// The bytes the module tools need from a serial line. The port adapter and the fakes of the
// tests implement it; nothing here knows which one it talks to.
#include <cstddef>
#include <cstdint>
#include <span>

namespace omt::modules {

class ModuleTransport {
 public:
  virtual ~ModuleTransport() = default;
  // Throws away whatever waits to be sent or read.
  virtual void Purge() = 0;
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
  // Up to `max` bytes. Returns once `max` arrived, once `intervalMs` passed without a byte
  // after the first, or once `totalMs` passed; 0 when nothing came.
  virtual size_t Read(uint8_t* buf, size_t max, int intervalMs, int totalMs) = 0;
};

}  // namespace omt::modules
