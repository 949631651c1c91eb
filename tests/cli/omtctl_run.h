#pragma once
// Runs the real omtctl program for the tests of this folder.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace omt::cli_test {

struct Run {
  int status = -1;
  std::string out, err;
};

// Runs omtctl in `folder` (the build's program folder unless given), with no terminal on its
// standard input, and a time limit so a program that waits forever fails.
inline Run Omtctl(const std::string& args, const std::string& folder = OMT_BIN_DIR) {
  namespace fs = std::filesystem;
  const fs::path errFile = fs::temp_directory_path() / ("omtctl_err_" + std::to_string(::getpid()));
  const std::string cmd = "cd '" + folder + "' && timeout 120 '" OMT_BIN_DIR "/omtctl' " + args + " </dev/null 2>'" +
                          errFile.string() + "'";
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(errFile, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  std::error_code ec;
  fs::remove(errFile, ec);
  return r;
}

// Runs omtctl with a terminal on standard output, standard error or both, as a person would;
// a stream not on the terminal goes to a file. `env` is added to its environment ("NAME=VALUE").
// Both on the terminal: `out` and `err` each hold everything the terminal showed.
inline Run OmtctlOnTerminal(const std::string& args, bool outOnTerminal, bool errOnTerminal,
                            const std::string& env = "") {
  namespace fs = std::filesystem;
  const fs::path otherFile = fs::temp_directory_path() / ("omtctl_other_" + std::to_string(::getpid()));
  const std::string other = "'" + otherFile.string() + "'";
  const std::string cmd = "cd '" OMT_BIN_DIR "' && exec env -u NO_COLOR TERM=xterm " + env +
                          " timeout 120 '" OMT_BIN_DIR "/omtctl' " + args + " </dev/null" +
                          (outOnTerminal ? "" : " >" + other) + (errOnTerminal ? "" : " 2>" + other);
  Run r;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    ::close(slave);
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  std::string shown;
  char buf[4096];
  // Ends with an error once the last holder of the terminal's other side has closed it.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
  ::close(master);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  // The terminal turns each line feed into a carriage return and a line feed.
  std::erase(shown, '\r');
  std::ifstream in(otherFile, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  r.out = outOnTerminal ? shown : s.str();
  r.err = errOnTerminal ? shown : s.str();
  std::error_code ec;
  fs::remove(otherFile, ec);
  return r;
}

}  // namespace omt::cli_test
