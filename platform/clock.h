#pragma once
#include <functional>

namespace omt::platform {

void SleepMs(int ms);

struct LocalTime {
  int year, month, day, hour, minute, second, weekday;  // month 1..12, weekday 0 = Sunday
};
LocalTime Now();

// Milliseconds from a steady clock, for time-outs.
long long MonotonicMs();

// Audible signal. The window installs its own sound; without one the terminal bell is used.
void Beep(int frequencyHz, int durationMs);
void SetBeepHandler(std::function<void(int, int)> handler);

}  // namespace omt::platform
