/*
 * Turns a system-clock time into local calendar texts: Local splits the time into a broken-down
 * local time plus milliseconds, and each formatter prints zero-padded fields from that split.
 */
#include "records/time_text.h"

#include <cstdio>
#include <ctime>

namespace omt::records {

namespace {

struct Split {
  std::tm tm{};
  int ms = 0;
};

Split Local(WallClock::time_point t) {
  using namespace std::chrono;
  // Floor, so a time before 1970 still has its milliseconds in 0..999.
  const auto ms = floor<milliseconds>(t.time_since_epoch()).count();
  // Integer division truncates toward zero, so for ms = -1 this gives secs 0 and rest -1; the next
  // line turns that into secs -1 and rest 999, one millisecond before 1970.
  long long secs = ms / 1000;
  long long rest = ms % 1000;
  if (rest < 0) rest += 1000, --secs;
  Split s;
  const std::time_t tt = static_cast<std::time_t>(secs);
  localtime_r(&tt, &s.tm);
  s.ms = static_cast<int>(rest);
  return s;
}

}  // namespace

std::string LocalDate(WallClock::time_point t) {
  const Split s = Local(t);
  char buf[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", s.tm.tm_year + 1900, s.tm.tm_mon + 1, s.tm.tm_mday);
  return buf;
}

std::string LocalDateTime(WallClock::time_point t) {
  const Split s = Local(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", s.tm.tm_year + 1900, s.tm.tm_mon + 1, s.tm.tm_mday,
                s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
  return buf;
}

std::string LocalDateTimeMs(WallClock::time_point t) {
  const Split s = Local(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", s.tm.tm_year + 1900, s.tm.tm_mon + 1,
                s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec, s.ms);
  return buf;
}

}  // namespace omt::records
