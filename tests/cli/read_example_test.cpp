// The example program: the core driven without a window, against a simulated board.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/repeater_sim.h"

namespace {

// Exit code and standard output split into lines; status stays -1 when popen fails or the child
// did not end through a normal exit.
struct Ran {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the example from the build's bin directory with `args` pasted into the shell command as
// they are; stdin is /dev/null and stderr is thrown away, so only stdout reaches the lines, and
// `timeout` stops a run that hangs.
Ran Example(const std::string& args) {
  const std::string cmd = "cd '" OMT_BIN_DIR "' && timeout 120 ./omt-read-example " + args + " </dev/null 2>/dev/null";
  Ran r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  // pclose gives a wait status, not the exit code; WEXITSTATUS takes out the 0 to 255 code.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string s; std::getline(in, s, '\t');) f.push_back(s);
  // getline yields no field after a trailing tab, so "0x0101\tX\t" would give two fields; this
  // adds the empty third one. An empty line gives no fields at all.
  if (!line.empty() && line.back() == '\t') f.push_back("");
  return f;
}

}  // namespace

TEST(ReadExample, printsTheStationEveryListedValueAndSetsOne) {
  omt::sim::RepeaterSim::Options o;
  o.driftEveryMs = 0;
  omt::sim::RepeaterSim board(o);
  board.AddDefaultTable();
  ASSERT_TRUE(board.Start());

  // Expected output: the station line first, one row per listed parameter, and the result of the
  // --set last.
  const auto r = Example("--port " + board.PortPath() + " --set 0x0440=12");
  ASSERT_EQ(r.status, 0);
  ASSERT_GE(r.lines.size(), 3u);
  char station[32];
  // Eight upper-case hex digits, a tab, then the equipment in decimal; for example station 0xABCD
  // and equipment 5 give "0000ABCD\t5".
  std::snprintf(station, sizeof station, "%.8X\t%u", o.station, static_cast<unsigned>(o.equipment));
  EXPECT_EQ(r.lines.front(), station);
  // One line per listed parameter, each answered; the board's own station among them.
  size_t params = 0;
  bool stationRow = false, attenuation = false;
  // Skips the first line (station) and the last line (set result), so every line between them must
  // be a three-field parameter row.
  for (size_t i = 1; i + 1 < r.lines.size(); ++i) {
    const auto f = Fields(r.lines[i]);
    ASSERT_EQ(f.size(), 3u) << r.lines[i];
    EXPECT_EQ(f[0].rfind("0x", 0), 0u) << r.lines[i];
    ++params;
    // Row 0x0101's value must equal the hex station, the first eight characters of the station
    // line.
    if (f[0] == "0x0101") stationRow = f[1] == std::string(station).substr(0, 8);
    if (f[0] == "0x0440") attenuation = f[2] == "dB";
  }
  EXPECT_EQ(params, board.ParamCount());
  EXPECT_TRUE(stationRow);
  EXPECT_TRUE(attenuation);
  EXPECT_EQ(r.lines.back(), "0x0440\tSetting OK.");

  // A set the board refuses is said, and the exit code tells.
  board.refuseNextSet = 3;
  const auto refused = Example("--port " + board.PortPath() + " --set 0x0440=14");
  EXPECT_EQ(refused.status, 1);
  ASSERT_FALSE(refused.lines.empty());
  EXPECT_EQ(refused.lines.back(), "0x0440\trefused");
}

TEST(ReadExample, aSilentLineOrABadArgumentIsNotSuccess) {
  omt::sim::RepeaterSim board;
  board.AddDefaultTable();
  ASSERT_TRUE(board.Start());
  // A line that never answers gives no stdout and exit 1; a --set without "=value", or no
  // arguments at all, gives exit 2.
  board.Line().silent = true;
  const auto silent = Example("--port " + board.PortPath());
  EXPECT_EQ(silent.status, 1);
  EXPECT_TRUE(silent.lines.empty());
  EXPECT_EQ(Example("--port " + board.PortPath() + " --set 0x0440").status, 2);
  EXPECT_EQ(Example("").status, 2);
}
