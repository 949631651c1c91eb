// omtctl listen: stay connected and print the repeater's reports, alarms and recoveries.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>

#include "app/omtctl/cli.h"
#include "platform/clock.h"

namespace omt::ctl {
namespace {

// The signal handler writes to a pipe the listening thread sleeps on, so that waiting for
// reports costs no wake-ups of its own.
std::atomic<bool> g_interrupted{false};
int g_signalPipe[2] = {-1, -1};
void OnSignal(int) {
  g_interrupted = true;
  const char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

bool Option(Options& o, const std::string& arg, const std::function<bool(std::string*)>& value, bool* bad) {
  if (arg == "--no-ack") {
    o.own["no-ack"] = "1";
    return true;
  }
  if (arg != "--seconds") return false;
  std::string s;
  *bad = !value(&s) || std::atoi(s.c_str()) <= 0;
  o.own["seconds"] = s;
  return true;
}

int Listen(Cli& cli) {
  auto& link = cli.core().link;
  if (!cli.EnsureList()) return cli.Fail(kNoAnswer, "the parameter list did not complete");
  cli.form().Alarm_ACK.SetChecked(!cli.opt().own.count("no-ack"));
  // A list from a model table has not opened the port yet.
  if (!link.OpenPort(9600, 50, 6000)) return cli.Fail(kNoAnswer, "cannot open " + cli.form().ComPort.Text());
  link.StartReceiver(LinkFrames);
  cli.listening = true;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return cli.Fail(kNoAnswer, "no pipe for signals");
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const auto seconds = cli.opt().own.find("seconds");
  const int limit = seconds == cli.opt().own.end() ? 0 : std::atoi(seconds->second.c_str());
  const long long end = limit > 0 ? platform::MonotonicMs() + limit * 1000LL : 0;
  while (!g_interrupted) {
    const long long left = end == 0 ? -1 : end - platform::MonotonicMs();
    if (end != 0 && left <= 0) break;
    pollfd p{g_signalPipe[0], POLLIN, 0};
    ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(std::min(left, 1000000LL)));
  }
  cli.listening = false;
  return kOk;
}

const CommandRegistration kListen{{"listen",
                                   "  listen [--seconds N] [--no-ack]\n"
                                   "                                stay connected and print reports, alarms and "
                                   "recoveries\n",
                                   60, &Listen, &Option, true, 6, true}};

}  // namespace
}  // namespace omt::ctl
