#pragma once
// Local date and time texts shared by the record files, the session log and the exports.
#include <chrono>
#include <string>

namespace omt::records {

using WallClock = std::chrono::system_clock;

std::string LocalDate(WallClock::time_point t);        // "2026-05-01"
std::string LocalDateTime(WallClock::time_point t);    // "2026-05-01 14:03:22"
std::string LocalDateTimeMs(WallClock::time_point t);  // "2026-05-01 14:03:22.047"

}  // namespace omt::records
