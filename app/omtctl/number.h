#pragma once
// Numbers on omtctl's command line, read one way by every option: a wrong unit or a wrapped time
// is worse than a refusal.
#include <limits>
#include <optional>
#include <string_view>

namespace omt::ctl {

// The longest --seconds or --interval: a time in seconds that stays an int.
inline constexpr long long kMostSeconds = 2147483647;

// The whole text as a decimal number from `min` to `max`: digits only, with a leading '-' only
// when `min` is below zero. No blanks, '+', base prefix, point or exponent; nullopt for anything
// else and for a number outside the range, however long.
inline std::optional<long long> ReadNumber(std::string_view s, long long min, long long max) {
  bool negative = false;
  if (min < 0 && !s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Past both bounds already, or about to overflow: no more digits can bring it back.
    if (v > (max > -min ? max : -min) || v > (std::numeric_limits<long long>::max() - 9) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < min || v > max) return std::nullopt;
  return v;
}

}  // namespace omt::ctl
