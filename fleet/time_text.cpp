/*
 * Converts between milliseconds since 1970 UTC and ISO 8601 text. TimeText formats through
 * gmtime_r, and ParseTimeText checks fixed character positions with Digits and counts whole days
 * with DaysFromCivil. Parts missing from a shorter text count as zero, and NowMs reads the system
 * clock.
 */
#include "fleet/time_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace omt::fleet {

namespace {

// Reads exactly n decimal digits starting at `at`; false, with *out untouched, when the text is
// too short or holds a non-digit there.
bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March so the leap day falls last; 1970-01-01 gives y=1969, era 4, yoe
  // 369, doy 306, doe 135080, and 584388+135080-719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

std::string TimeText(TimeMs ms) {
  // Rounds toward negative infinity so milli stays 0..999: ms=-1 gives secs=-1 and milli=999.
  const time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int milli = static_cast<int>(ms - static_cast<TimeMs>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
  return buf;
}

std::optional<TimeMs> ParseTimeText(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, milli = 0;
  if (!Digits(s, 0, 4, &y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, &mo) || s[7] != '-' ||
      !Digits(s, 8, 2, &d))
    return std::nullopt;
  size_t at = 10;
  if (at < s.size() && (s[at] == 'T' || s[at] == ' ')) {
    if (!Digits(s, at + 1, 2, &h) || at + 3 >= s.size() || s[at + 3] != ':' || !Digits(s, at + 4, 2, &mi))
      return std::nullopt;
    at += 6;
    if (at < s.size() && s[at] == ':') {
      if (!Digits(s, at + 1, 2, &sec)) return std::nullopt;
      at += 3;
      if (at < s.size() && s[at] == '.') {
        size_t n = 0;
        // Fraction digits weigh 100, 10, 1, and later ones add nothing once scale is 0: ".5" gives
        // 500 and ".12345" gives 123.
        int scale = 100;
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++n) {
          milli += (s[at] - '0') * scale;
          scale /= 10;
        }
        if (n == 0) return std::nullopt;
      }
    }
  }
  if (at < s.size() && s[at] == 'Z') ++at;
  if (at != s.size()) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  // For example, "1970-01-02T00:00" is day 1, giving 86400000.
  return ((DaysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * 60000LL + sec * 1000LL + milli;
}

TimeMs NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace omt::fleet
