#pragma once
// Polling helpers for tests that wait on other threads or on the simulated board.
#include <functional>
#include <string>

#include "console/model/controls.h"
#include "platform/clock.h"

namespace omt::testing {

// True as soon as `pred` holds; false when it still does not after `ms`.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 10000) {
  const long long end = platform::MonotonicMs() + ms;
  while (platform::MonotonicMs() < end) {
    if (pred()) return true;
    platform::SleepMs(5);
  }
  return pred();
}

inline bool MemoHas(const ui::Memo& m, const std::string& part) {
  for (auto& l : m.Lines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace omt::testing
