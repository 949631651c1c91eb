/*
 * Translates between integer baud rates and termios speed constants through a shared index into
 * kBaudRates and kSpeeds.
 */
#include "platform/line_rates.h"

#include <array>
#include <cstddef>

#include "vocabulary/baud.h"

namespace omt::platform {
namespace {

// In the order of kBaudRates.
constexpr std::array<speed_t, kBaudRates.size()> kSpeeds = {B1200,  B2400,  B4800,  B9600,
                                                            B19200, B38400, B57600, B115200};

}  // namespace

speed_t SpeedFor(int baud) {
  const int i = IndexForBaud(baud);
  // A negative index means the rate is not listed.
  return i < 0 ? B0 : kSpeeds[static_cast<size_t>(i)];
}

int BaudFor(speed_t speed) {
  for (size_t i = 0; i < kSpeeds.size(); ++i)
    if (kSpeeds[i] == speed) return kBaudRates[i];
  return 0;
}

}  // namespace omt::platform
