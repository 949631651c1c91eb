// omtctl module and cdma against the module bus that --demo starts.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The outcome of one run: exit status, -1 if omtctl did not exit normally, and stdout.
struct Run {
  int status = -1;
  std::string out;
};

Run Omtctl(const std::string& args) {
  // stderr is discarded, so these tests only check stdout and the exit status.
  const std::string cmd = std::string("cd '") + OMT_BIN_DIR + "' && ./omtctl " + args + " 2>/dev/null";
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  // pclose returns a wait status; only a normal exit yields a code.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(OmtctlModules, readPrintsRequestTabReplyAndSilenceExitsOne) {
  const auto ok = Omtctl("--demo module read --type 02 --addr 3");
  EXPECT_EQ(ok.status, 0);
  // A prefix check: the request frame, a tab, then the start of the reply.
  EXPECT_EQ(ok.out.rfind("7e 02 03 11 00 00 0c ab 7f \t7e 02 03 11 00 ", 0), 0u) << ok.out;

  const auto nobody = Omtctl("--demo module read --type 02 --addr 3 --up");
  EXPECT_EQ(nobody.status, 1);
  EXPECT_EQ(nobody.out, "7e 02 0b 11 00 00 cf 2e 7f \t\n");

  const auto cdma = Omtctl("--demo cdma read --type 08");
  EXPECT_EQ(cdma.status, 0);
  EXPECT_EQ(cdma.out.rfind("53 08 00 11 00 00 6c 54 \t53 08 00 11 ", 0), 0u) << cdma.out;
}

TEST(OmtctlModules, valuesOutsideTheirRangeAreRefusedBeforeTheLineIsUsed) {
  for (const char* args :
       {"module set --cmd 设置ATT --att-up 32", "module read --addr 8", "module set --wr-addr -1 --cmd 10",
        "cdma set --cmd 设置ALC --alc 12", "cdma read --addr 5", "module read --type 77", "module read --cmd 设置ATT",
        "module set --cmd 22", "module read --function 1G"}) {
    SCOPED_TRACE(args);
    // Exit 2 with empty stdout shows each value was refused during parsing, before any frame was
    // sent.
    const auto r = Omtctl(std::string("--demo ") + args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
