/*
 * Prints omtctl's own lines: failures and usage errors on standard error, chatter and timings
 * there too when the quiet and verbose settings allow, and data lines on standard output. Each
 * routine reads the one Manners that Output() returns, which main fills from the command line and
 * the colour test. Colour wraps a line in an escape code and a reset, red for failures and yellow
 * for warned data.
 */
#include "app/omtctl/output.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace omt::ctl {
namespace {

constexpr const char* kRed = "\033[31m";
constexpr const char* kYellow = "\033[33m";
constexpr const char* kReset = "\033[0m";

}  // namespace

// A function-local static, made on first call; every caller shares the same settings.
Manners& Output() {
  static Manners m;
  return m;
}

bool ColourWanted(int fd) {
  // Any non-empty NO_COLOR turns colour off, as the common convention has it.
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour && *noColour) return false;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  return ::isatty(fd) != 0;
}

void Failure(const std::string& why) {
  if (Output().colourErr)
    std::fprintf(stderr, "%somtctl: %s%s\n", kRed, why.c_str(), kReset);
  else
    std::fprintf(stderr, "omtctl: %s\n", why.c_str());
}

int UsageError(const std::string& why, const std::string& command) {
  Failure(why);
  // With command "module" this prints "Try 'omtctl module --help'."; with none, "Try 'omtctl
  // --help'.".
  std::fprintf(stderr, "Try 'omtctl %s%s--help'.\n", command.c_str(), command.empty() ? "" : " ");
  return 2;
}

void Chatter(const std::string& line) {
  if (!Output().quiet) std::fprintf(stderr, "%s\n", line.c_str());
}

void Timing(const std::string& line) {
  if (Output().verbose) std::fprintf(stderr, "omtctl: %s\n", line.c_str());
}

void DataLine(const std::string& line, bool warn) {
  if (warn && Output().colourOut)
    std::printf("%s%s%s\n", kYellow, line.c_str(), kReset);
  else
    std::printf("%s\n", line.c_str());
}

std::string Seconds(long long ms, int decimals) {
  char buf[32];
  // E.g. 1420 ms with 2 decimals gives "1.42".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(ms) / 1000.0);
  return buf;
}

}  // namespace omt::ctl
