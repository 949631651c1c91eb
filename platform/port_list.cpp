/*
 * Builds the list of usable serial port names. Entries of /sys/class/tty that have a device link
 * are sorted naturally, probed as /dev nodes and kept if they open, up to `max`. Configured extra
 * names are then checked and appended, and they do not count toward `max`.
 */
#include "platform/port_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/net_address.h"
#include "platform/serial_port.h"

namespace omt::platform {
namespace {

// "ttyS10" sorts after "ttyS2".
bool NaturalLess(const std::string& a, const std::string& b) {
  // Runs of digits compare by value, other characters byte by byte; when one name is a prefix of
  // the other, the shorter sorts first.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t i2 = i, j2 = j;
      while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
      while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
      unsigned long x = std::stoul(a.substr(i, i2 - i)), y = std::stoul(b.substr(j, j2 - j));
      if (x != y) return x < y;
      i = i2;
      j = j2;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

// Legacy 8250 nodes exist whether or not a UART is behind them.
bool HasUart(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct ss{};
  // Only a successful TIOCGSERIAL that reports PORT_UNKNOWN excludes the node; a failed ioctl
  // still counts as a UART.
  bool ok = ::ioctl(fd, TIOCGSERIAL, &ss) != 0 || ss.type != PORT_UNKNOWN;
  ::close(fd);
  return ok;
}

bool Opens(const std::string& path) {
  SerialPort port;
  return port.Open(path);
}

}  // namespace

std::vector<std::string> ListSerialPorts(const std::vector<std::string>& extra, size_t max) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir("/sys/class/tty")) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st {};
      if (::stat(("/sys/class/tty/" + n + "/device").c_str(), &st) != 0) continue;
      names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<std::string> out;
  for (const auto& n : names) {
    if (out.size() >= max) break;
    std::string path = "/dev/" + n;
    if (n.rfind("ttyS", 0) == 0 && !HasUart(path)) continue;
    if (Opens(path)) out.push_back(path);
  }
  for (const auto& x : extra) {
    // Empty names and names already listed are skipped, so a repeated extra appears once.
    if (x.empty() || std::find(out.begin(), out.end(), x) != out.end()) continue;
    // Connecting to a serial server just to list it would take its one client's place.
    if (IsNetworkPortName(x) ? ParseNetAddress(x).has_value() : Opens(x)) out.push_back(x);
  }
  return out;
}

}  // namespace omt::platform
