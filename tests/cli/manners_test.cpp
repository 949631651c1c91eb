// omtctl as a script and a person meet it: short usage errors, --quiet and --verbose, failures that
// name their cause and the port, and colour only on a terminal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "simulator/repeater_sim.h"
#include "tests/cli/omtctl_run.h"

namespace {

using omt::cli_test::Omtctl;
using omt::cli_test::OmtctlOnTerminal;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

bool HasEscape(const std::string& s) { return s.find('\033') != std::string::npos; }

const char* const kRed = "\033[31m";
const char* const kYellow = "\033[33m";

}  // namespace

// Whatever was wrong on the command line: one line naming it, one line pointing to the help (the
// command's own for what belongs to the command), exit 2, nothing on standard output.
TEST(OmtctlManners, aUsageErrorIsOneLineAndAPointerToTheHelp) {
  const char* const all = "Try 'omtctl --help'.";
  struct Case {
    const char* args;
    const char* named;    // what the first line must name
    const char* pointer;  // the second line, whole
  } cases[] = {
      {"--bogus list", "--bogus", all},
      {"nosuchcommand --seconds 3", "\"nosuchcommand\"", all},
      {"", "no command", all},
      {"--demo get --port", "--port", all},
      {"--demo --station XYZ get", "--station", all},
      {"--demo --equipment 256 get", "--equipment", all},
      {"--port a --demo get", "exclude", all},
      {"--demo --sms 13800138000 station", "SMS", all},
      {"--demo get 0xZZ", "0xZZ", "Try 'omtctl get --help'."},
      {"--demo set 0x0440", "0x0440", "Try 'omtctl set --help'."},
      {"--demo listen --seconds 0", "--seconds", "Try 'omtctl listen --help'."},
      {"--demo watch --interval", "--interval", "Try 'omtctl watch --help'."},
      {"--demo save", "FILE", "Try 'omtctl save --help'."},
      {"--demo image", "file", "Try 'omtctl image --help'."},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --op 3", "--op", "Try 'omtctl flash --help'."},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field nNewST", "NAME=VALUE", "Try 'omtctl flash --help'."},
      {"--demo module read --addr 8", "--addr", "Try 'omtctl module --help'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = Omtctl(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind("omtctl: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], c.pointer);
  }
}

TEST(OmtctlManners, helpIsTheWholeUsageOrTheCommandsOwnOnStandardOutput) {
  const auto all = Omtctl("--help");
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.out.rfind("usage: omtctl ", 0), 0u) << all.out;
  for (const char* command : {"  get ", "  listen ", "  flash ", "--quiet", "--verbose", "NO_COLOR"})
    EXPECT_NE(all.out.find(command), std::string::npos) << command;

  const auto listen = Omtctl("listen --help");
  EXPECT_EQ(listen.status, 0);
  EXPECT_EQ(listen.err, "");
  EXPECT_NE(listen.out.find("  listen [--seconds N]"), std::string::npos) << listen.out;
  EXPECT_EQ(listen.out.find("  get "), std::string::npos) << listen.out;
  EXPECT_LT(Lines(listen.out).size(), Lines(all.out).size());
}

// --quiet leaves the frames and the pane's lines out; a failure still says why in one line.
// Without it the same command shows its frames, so the check can fail.
TEST(OmtctlManners, quietKeepsTheFramesOffStandardError) {
  const auto loud = Omtctl("--demo get 0x0101");
  EXPECT_EQ(loud.status, 0);
  EXPECT_NE(loud.err.find("Send:"), std::string::npos) << loud.err;
  EXPECT_NE(loud.err.find("Rec :"), std::string::npos) << loud.err;

  const auto quiet = Omtctl("--demo --quiet get 0x0101");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, loud.out);

  const auto failed = Omtctl("--quiet --port /dev/omt-no-such-port get");
  EXPECT_EQ(failed.status, 1);
  const auto lines = Lines(failed.err);
  ASSERT_EQ(lines.size(), 1u) << failed.err;
  EXPECT_NE(lines[0].find("/dev/omt-no-such-port"), std::string::npos) << lines[0];
}

// --verbose: each answer's time after its request, each round of watch, and the whole run.
TEST(OmtctlManners, verboseTellsHowLongExchangesRoundsAndTheRunTook) {
  const std::regex answer(R"(omtctl: answer in \d+\.\d{3} s)");
  const std::regex took(R"((^|\n)omtctl: took \d+\.\d{2} s\n$)");
  const auto get = Omtctl("--demo --verbose get 0x0101 0x0130");
  EXPECT_EQ(get.status, 0);
  EXPECT_TRUE(std::regex_search(get.err, answer)) << get.err;
  EXPECT_TRUE(std::regex_search(get.err, took)) << get.err;
  EXPECT_NE(get.err.find("Send:"), std::string::npos) << get.err;

  // With --quiet only the timings are left.
  const auto watch = Omtctl("--demo --quiet --verbose watch 0x0501 --interval 1 --seconds 2");
  EXPECT_EQ(watch.status, 0);
  EXPECT_EQ(watch.err.find("Send:"), std::string::npos) << watch.err;
  EXPECT_TRUE(std::regex_search(watch.err, std::regex(R"(omtctl: round 1 took \d+\.\d{2} s)"))) << watch.err;
  EXPECT_TRUE(std::regex_search(watch.err, std::regex(R"(omtctl: round 2 took \d+\.\d{2} s)"))) << watch.err;
  EXPECT_TRUE(std::regex_search(watch.err, took)) << watch.err;

  const auto plain = Omtctl("--demo get 0x0101");
  EXPECT_EQ(plain.err.find("took"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("answer in"), std::string::npos) << plain.err;
}

// Failures red and refused rows yellow on a terminal; never in a pipe, never with NO_COLOR set to
// anything; an empty NO_COLOR is no request.
TEST(OmtctlManners, colourOnlyOnATerminalAndNotWithNoColor) {
  const std::string fails = "--port /dev/omt-no-such-port get";
  const std::string refuses = "--demo set 0x0440=12 0x0441=45";
  struct Case {
    std::string args;
    bool outTerm, errTerm;
    std::string env;
    const char* colour;  // expected on the terminal, or nullptr for none anywhere
  } cases[] = {
      {fails, true, true, "", kRed},
      {fails, false, true, "", kRed},
      {fails, true, true, "NO_COLOR=1", nullptr},
      {fails, true, true, "NO_COLOR=", kRed},
      {fails, true, true, "TERM=dumb", nullptr},
      {fails, true, false, "", nullptr},  // standard error, where the failure goes, is a file
      {refuses, true, false, "", kYellow},
      {refuses, false, true, "", nullptr},  // the rows go to a file
      {refuses, true, true, "NO_COLOR=yes", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " out " + (c.outTerm ? "terminal" : "file") + ", err " + (c.errTerm ? "terminal" : "file") +
                 " " + c.env);
    const auto r = OmtctlOnTerminal(c.args, c.outTerm, c.errTerm, c.env);
    const std::string& terminal = c.outTerm ? r.out : r.err;
    const std::string& file = c.outTerm ? r.err : r.out;
    if (c.colour) {
      EXPECT_NE(terminal.find(c.colour), std::string::npos) << terminal;
    } else {
      EXPECT_FALSE(HasEscape(terminal)) << terminal;
    }
    if (!(c.outTerm && c.errTerm)) {
      EXPECT_FALSE(HasEscape(file)) << file;
    }
  }
  // The refused row alone is yellow; the data of both rows reads as in a pipe.
  const auto rows = Lines(OmtctlOnTerminal(refuses, true, false).out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(HasEscape(rows[0])) << rows[0];
  EXPECT_EQ(rows[1].rfind(kYellow, 0), 0u) << rows[1];
  EXPECT_NE(rows[1].find("0x0441\tSET_Info\t"), std::string::npos) << rows[1];
  EXPECT_FALSE(HasEscape(Omtctl(refuses).out));
}

// The last line of a failure names the port and what the terminal knows of why.
TEST(OmtctlManners, aFailureNamesThePortAndItsCause) {
  omt::sim::RepeaterSim board;
  board.AddDefaultTable();
  ASSERT_TRUE(board.Start());
  const std::string port = board.PortPath();
  const std::string unit = "--station 0000ABCD --equipment 5 ";
  const std::string locked = ::testing::TempDir() + "omtctl_locked_" + std::to_string(::getpid());
  std::ofstream(locked) << "";
  ::chmod(locked.c_str(), 0);

  struct Case {
    std::string args;
    std::string port;
    const char* cause;
    std::function<void()> before;
  } cases[] = {
      {"--port /dev/omt-no-such-port get", "/dev/omt-no-such-port", "no such device", nullptr},
      {"--port /dev/null --model 13 get 0x0101", "/dev/null", "not a serial port", nullptr},
      {"--port " + locked + " get", locked, "permission denied", nullptr},
      {"--port " + port + " --station 00000001 --equipment 5 get", port, "no answer", nullptr},
      {"--port " + port + " " + unit + "--model 13 get 0x0101", port, "no answer", [&] { board.silent = true; }},
      {"--port " + port + " " + unit + "station", port, "no answer", [&] { board.silent = true; }},
      {"--port " + port + " " + unit + "set 0x0440=12", port, "refused the set (code 3)",
       [&] { board.refuseNextSet = 3; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    if (c.port == locked && ::geteuid() == 0) {
      std::printf("skipped: %s (root opens a file whatever its mode)\n", c.args.c_str());
      continue;
    }
    board.silent = false;
    if (c.before) c.before();
    const auto r = Omtctl(c.args);
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("omtctl: ", 0), 0u) << r.err;
    EXPECT_NE(lines.back().find(c.port), std::string::npos) << r.err;
    EXPECT_NE(lines.back().find(c.cause), std::string::npos) << r.err;
  }
  board.silent = false;

  // Another program holds the line.
  const int held = ::open(port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto busy = Omtctl("--port " + port + " " + unit + "get 0x0101");
  ::close(held);
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(Lines(busy.err).back().find("cannot open " + port + ": busy"), std::string::npos) << busy.err;
  std::filesystem::remove(locked);
}

// The hint names the device's own group, and only to someone outside it.
TEST(OmtctlManners, noPermissionAsksAboutTheDevicesGroup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens a device whatever its mode";
  const std::string locked = ::testing::TempDir() + "omtctl_mode0_" + std::to_string(::getpid());
  std::ofstream(locked) << "";
  ::chmod(locked.c_str(), 0);
  const auto r = Omtctl("--port " + locked + " get");
  std::filesystem::remove(locked);
  EXPECT_EQ(r.status, 1);
  // The file's group is this user's own: asking would mislead.
  EXPECT_EQ(r.err.find("group?"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot open " + locked + ": permission denied"), std::string::npos) << r.err;
}
