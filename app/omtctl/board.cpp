// omtctl clock, omtctl runtime: the board's clock set from this machine's, and its total run time.
#include <cstdio>

#include "app/omtctl/cli.h"
#include "console/texts.h"
#include "loader/maintenance.h"

namespace omt::ctl {
namespace {

// The command's line as the pane words it; 1 when nothing answered.
int Answered(Cli& cli, const loader::BoardAnswer& r, const Message& line) {
  if (!r.answered()) return cli.DeviceFailure(kNoAnswer, "no answer from " + cli.Peer());
  std::printf("%s\n", console::Text(line).c_str());
  return kOk;
}

int Clock(Cli& cli) {
  const auto r = cli.core().console.AdjTimeClick();
  return Answered(cli, r, loader::ClockMessage(r.sent, r.answer));
}

int RunTime(Cli& cli) {
  const auto r = cli.core().console.TotalRTimeClick();
  return Answered(cli, r, loader::RunTimeMessage(r.answer));
}

const CommandRegistration kClock{
    {"clock", "  clock                         set the board's clock to this machine's local time\n", 74, &Clock}};
const CommandRegistration kRunTime{
    {"runtime", "  runtime                       read the board's total run time\n", 76, &RunTime}};

}  // namespace
}  // namespace omt::ctl
