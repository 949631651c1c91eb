#pragma once
#include <string>
#include <vector>

namespace omt::platform {

// Serial devices that exist and can be opened now, in natural order, at most `max`, followed by
// the configured extra names (pseudo-terminals, socat links) that open as well, and the network
// addresses among them (not connected to: a serial server serves one client).
std::vector<std::string> ListSerialPorts(const std::vector<std::string>& extra, size_t max = 12);

}  // namespace omt::platform
