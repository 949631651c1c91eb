#pragma once
// Runs the real omtctl program for the tests of this folder.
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

}  // namespace omt::cli_test
