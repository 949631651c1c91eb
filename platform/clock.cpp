/*
 * Wraps the standard clocks and sleep, and keeps one process-wide beep handler behind a mutex.
 */
#include "platform/clock.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace omt::platform {

void SleepMs(int ms) {
  // A zero or negative duration returns at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

LocalTime Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0; both become calendar values here.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

long long MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
std::mutex g_beepMu;
std::function<void(int, int)> g_beep;
}  // namespace

void SetBeepHandler(std::function<void(int, int)> handler) {
  std::lock_guard lock(g_beepMu);
  g_beep = std::move(handler);
}

void Beep(int frequencyHz, int durationMs) {
  std::function<void(int, int)> h;
  {
    std::lock_guard lock(g_beepMu);
    // The handler is copied under the lock and called outside it, so a slow sound never blocks
    // SetBeepHandler.
    h = g_beep;
  }
  if (h) {
    h(frequencyHz, durationMs);
  } else if (isatty(STDERR_FILENO)) {
    [[maybe_unused]] auto n = write(STDERR_FILENO, "\a", 1);
  }
}

}  // namespace omt::platform
