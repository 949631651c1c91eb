// omtctl listen: stay connected and print the repeater's reports, alarms and recoveries.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/omtctl/cli.h"
#include "app/omtctl/number.h"
#include "platform/clock.h"
#include "platform/net_address.h"
#include "protocol/events.h"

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

// Set by the receive thread when the port goes; the listening thread is woken through the pipe.
std::atomic<bool> g_portLost{false};

// An adapter's device node comes back when it is plugged in again; a serial server when it
// accepts a connection again. Either is looked for quietly, without an open that fills the log.
bool PortIsBack(const std::string& port) {
  if (!platform::IsNetworkPortName(port)) return ::access(port.c_str(), R_OK | W_OK) == 0;
  const auto address = platform::ParseNetAddress(port);
  if (!address) return false;
  const int fd = platform::ConnectTcp(address->host, address->port, 400, nullptr);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool Option(Options& o, const std::string& arg, const std::function<bool(std::string*)>& value, bool* bad) {
  if (arg == "--no-ack" || arg == "--reconnect") {
    o.own[arg.substr(2)] = "1";
    return true;
  }
  if (arg != "--seconds") return false;
  std::string s;
  *bad = !value(&s) || !ReadNumber(s, 1, kMostSeconds);
  o.own["seconds"] = s;
  return true;
}

int Listen(Cli& cli) {
  auto& link = cli.core().link;
  if (!cli.EnsureList()) return cli.ListFailure();
  cli.core().repeater.SetAlarmAcknowledge(!cli.opt().own.count("no-ack"));
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return cli.Fail(kNoAnswer, "no pipe for signals");
  const int lossWatch = link.Events().Subscribe([](const protocol::Event& e) {
    if (!std::holds_alternative<protocol::PortLost>(e)) return;
    g_portLost = true;
    const char c = 0;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
  });
  // A list from a model table has not opened the port yet.
  if (!link.OpenPort(9600, 50, 6000)) {
    link.Events().Unsubscribe(lossWatch);
    return cli.DeviceFailure(kNoAnswer, "cannot open " + cli.core().link.PortName());
  }
  link.StartReceiver(LinkFrames);
  cli.listening = true;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const bool reconnect = cli.opt().own.count("reconnect") > 0;
  const std::string port = cli.core().link.PortName();
  const auto seconds = cli.opt().own.find("seconds");
  const long long limit = seconds == cli.opt().own.end() ? 0 : *ReadNumber(seconds->second, 1, kMostSeconds);
  const long long end = limit > 0 ? platform::MonotonicMs() + limit * 1000LL : 0;
  int rc = kOk;
  bool waiting = false;  // the port is gone and we wait for the device to come back
  while (!g_interrupted) {
    const long long left = end == 0 ? -1 : end - platform::MonotonicMs();
    if (end != 0 && left <= 0) break;
    if (g_portLost.exchange(false)) {
      if (!reconnect) {
        rc = cli.Fail(kNoAnswer, port + " was lost");
        break;
      }
      std::fprintf(stderr, "omtctl: %s was lost; waiting for it to come back\n", port.c_str());
      waiting = true;
    }
    // Until the port is back, look for it twice a second rather than fill the log with failed opens.
    if (waiting && PortIsBack(port) && link.OpenPort(9600, 50, 6000)) {
      link.StartReceiver(LinkFrames);
      waiting = false;
      std::fprintf(stderr, "omtctl: %s is back; listening again\n", port.c_str());
    }
    long long wait = waiting ? 500 : left < 0 ? -1 : std::min(left, 1000000LL);
    if (left >= 0) wait = std::min(wait < 0 ? left : wait, left);
    pollfd p{g_signalPipe[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait)) > 0) {
      char drain[16];
      while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
      }
    }
  }
  link.Events().Unsubscribe(lossWatch);
  cli.listening = false;
  return rc;
}

const CommandRegistration kListen{{"listen",
                                   "  listen [--seconds N] [--no-ack] [--reconnect]\n"
                                   "                                stay connected and print reports, alarms and "
                                   "recoveries;\n"
                                   "                                a lost port ends it (exit 1) unless "
                                   "--reconnect waits for it\n",
                                   60, &Listen, &Option, true, 6, true}};

}  // namespace
}  // namespace omt::ctl
