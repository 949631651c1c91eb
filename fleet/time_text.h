#pragma once
// UTC times as the stores and the program write and read them: ISO 8601 with milliseconds.
#include <optional>
#include <string>
#include <string_view>

#include "fleet/store.h"

namespace omt::fleet {

// "2026-12-13T08:00:00.000Z"; text order is time order.
std::string TimeText(TimeMs ms);
// "2026-12-13", "2026-12-13T08:00", "...:00", "...:00.5", with "Z" or nothing (UTC either way),
// and a blank in place of the "T".
std::optional<TimeMs> ParseTimeText(std::string_view text);
TimeMs NowMs();

}  // namespace omt::fleet
