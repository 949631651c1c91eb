// omtctl clock, omtctl runtime: the board's clock set from this machine's, and its total run time.
#include <cstdio>

#include "app/omtctl/cli.h"

namespace omt::ctl {
namespace {

// Runs a button of the firmware page and prints the pane lines it added; 1 when nothing answered.
int PaneLinesOf(Cli& cli, void (console::Console::*click)(), const char* answered) {
  auto& memo = cli.form().Memo1;
  const size_t before = memo.LineCount();
  (cli.core().console.*click)();
  bool ok = false;
  for (const std::string& line : memo.LinesFrom(before)) {
    if (line.find(answered) == std::string::npos) continue;
    std::printf("%s\n", line.c_str());
    ok = true;
  }
  return ok ? kOk : cli.Fail(kNoAnswer, "the board did not answer");
}

// The clock line ends in "\t\t" and the answer once one came.
int Clock(Cli& cli) { return PaneLinesOf(cli, &console::Console::AdjTimeClick, "\t\t"); }
int RunTime(Cli& cli) { return PaneLinesOf(cli, &console::Console::TotalRTimeClick, "运行时间: "); }

const CommandRegistration kClock{
    {"clock", "  clock                         set the board's clock to this machine's local time\n", 74, &Clock}};
const CommandRegistration kRunTime{
    {"runtime", "  runtime                       read the board's total run time\n", 76, &RunTime}};

}  // namespace
}  // namespace omt::ctl
