#pragma once
// The terminal's line rates as termios speeds, both ways.
#include <termios.h>

namespace omt::platform {

// B0 for a rate the terminal does not offer.
speed_t SpeedFor(int baud);
// 0 for a speed that is not one of the terminal's rates.
int BaudFor(speed_t speed);

}  // namespace omt::platform
