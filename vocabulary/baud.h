#pragma once
// The line rates the terminal offers: the items of the Modify_BPS radio group, in order.
#include <array>
#include <cstddef>

namespace omt {

inline constexpr std::array<int, 8> kBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr int kDefaultBaudIndex = 3;  // 9600

// The rate of a Modify_BPS item; an index outside the list gives the last, 115200.
constexpr int BaudForIndex(int index) {
  return index >= 0 && index < static_cast<int>(kBaudRates.size()) - 1 ? kBaudRates[static_cast<std::size_t>(index)]
                                                                       : kBaudRates.back();
}
// The item of a rate, or -1 for one the list does not hold.
constexpr int IndexForBaud(int baud) {
  for (std::size_t i = 0; i < kBaudRates.size(); ++i)
    if (kBaudRates[i] == baud) return static_cast<int>(i);
  return -1;
}

}  // namespace omt
