#pragma once
// How omtctl speaks: its own lines on standard error (failures, usage errors, timings), the
// pane's chatter that --quiet drops, and colour only where a person reads a terminal.
#include <string>

namespace omt::ctl {

struct Manners {
  bool quiet = false;    // no frames, pane lines or progress on standard error
  bool verbose = false;  // timings on standard error
  bool colourOut = false, colourErr = false;
};
// Set once by main before any thread starts; read-only after.
Manners& Output();
// The stream is a terminal, NO_COLOR is unset or empty and TERM is not "dumb".
bool ColourWanted(int fd);

// "omtctl: WHY", red on a terminal.
void Failure(const std::string& why);
// "omtctl: WHY" and a pointer to the help (COMMAND's own when one is named); returns 2.
int UsageError(const std::string& why, const std::string& command = "");
// A pane line or a progress line: dropped with --quiet.
void Chatter(const std::string& line);
// "omtctl: LINE" with --verbose only.
void Timing(const std::string& line);
// A data line on standard output, yellow on a terminal when `warn`; ends with a line feed.
void DataLine(const std::string& line, bool warn);
// "1.42": seconds with `decimals` places.
std::string Seconds(long long ms, int decimals = 2);

}  // namespace omt::ctl
