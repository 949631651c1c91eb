#pragma once
// One behaviour behind a simulated serial line: the repeater board, its boot loader, a GSM modem,
// the RS-485 modules. A device only turns bytes in into bytes out on a clock; the line shell
// carries them over a pseudo-terminal with pacing, faults and recording.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace omt::sim {

using Bytes = std::vector<uint8_t>;

// The devices' clock: microseconds of the steady clock.
inline int64_t DeviceClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a device sends: one reply (or unsolicited message) at a time, so that faults can drop,
// hold or spoil a reply as a whole.
struct Message {
  Bytes bytes;
  int64_t dueUs = 0;      // not before this time on the device's clock
  bool faultable = true;  // the shell's reply faults apply (a board's text answers are left alone)
};

class Device {
 public:
  virtual ~Device() = default;
  // Bytes the terminal wrote, as they arrive at `nowUs`. Called from the shell's thread only.
  virtual void Feed(std::span<const uint8_t> bytes, int64_t nowUs) = 0;
  // Time passes; a device that says something on its own says it here.
  virtual void Tick(int64_t nowUs) = 0;
  // What the device has to send since the last call. May be called from the shell's thread while
  // other threads make the device speak (a test raising an alarm): devices guard their output.
  virtual std::vector<Message> TakeOutput() = 0;
  // The line rate the device listens and answers at; 0: the shell's own.
  virtual int Baud() const { return 0; }
  // A device that hands the line to another (a board entering its boot loader) names it once
  // here; the shell switches before the next byte. The owner keeps both devices alive.
  virtual Device* TakeSuccessor() { return nullptr; }
};

}  // namespace omt::sim
