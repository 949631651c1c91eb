// CPU time of the running SMS link while the modem has nothing to say: the receive poll, the
// slot countdown and the scan, with the product's real pauses and read time-outs. The modem
// answers "OK" to the set-up and is silent afterwards. Only the link thread's own CPU time
// counts; the counter gives it per minute of running.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "modem/modem_link.h"
#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/serial_port.h"

using namespace omt;

namespace {

long long ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Answers each command line with "OK"; otherwise a read waits out its total time-out, as a
// port with a silent device on it does.
class QuietPort : public platform::BytePort {
 public:
  void SetTimeouts(int, int totalMs) override { totalMs_ = totalMs; }
  int Read(uint8_t* buf, size_t max) override {
    if (pending_.empty()) {
      platform::SleepMs(totalMs_);
      return 0;
    }
    const size_t n = std::min(max, pending_.size());
    std::copy_n(pending_.begin(), n, buf);
    pending_.erase(0, n);
    return static_cast<int>(n);
  }
  bool Write(std::span<const uint8_t> bytes) override {
    const uint8_t* data = bytes.data();
    const size_t count = bytes.size();
    if (count > 0 && data[count - 1] == '\n') pending_ += "\r\nOK\r\n";
    return true;
  }
  void Purge(bool, bool) override {}

 private:
  std::string pending_;
  int totalMs_ = 10;
};

struct Measure {
  std::atomic<long long> cpuNs{0};
  std::atomic<long long> pauses{0};
  std::atomic<bool> setUp{false};
};

modem::LinkHooks Hooks(Measure& m) {
  modem::LinkHooks h;
  h.pane = [&m](const std::string& l) {
    if (l == "短信Modem初始化结束") m.setUp = true;
  };
  h.phone = [] { return std::string("13800138000"); };
  h.sleep = [&m](int ms) {
    m.cpuNs = ThreadCpuNs();
    ++m.pauses;
    platform::SleepMs(ms);
  };
  return h;
}

void RunIdle(benchmark::State& state, platform::BytePort& port) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    codec::SlotTable slots;
    std::atomic<LinkMode> linkMode{LinkStopped};
    std::atomic<uint16_t> maxLen{220};
    Measure m;
    modem::ModemLink link(port, slots, linkMode, maxLen, Hooks(m));
    link.Start();
    const long long deadline = platform::MonotonicMs() + 30000;
    while (!m.setUp && platform::MonotonicMs() < deadline) platform::SleepMs(10);
    if (!m.setUp) {
      link.Stop();
      state.SkipWithError("the modem was not set up");
      return;
    }
    platform::SleepMs(200);
    const long long cpu0 = m.cpuNs, pauses0 = m.pauses, t0 = platform::MonotonicMs();
    platform::SleepMs(seconds * 1000);
    const long long cpu1 = m.cpuNs, pauses1 = m.pauses, t1 = platform::MonotonicMs();
    link.Stop();
    link.Join();
    const double wallS = (t1 - t0) / 1000.0;
    state.SetIterationTime(wallS);
    state.counters["cpu_ms_per_min"] = (cpu1 - cpu0) / 1e6 / wallS * 60.0;
    state.counters["pauses_per_s"] = (pauses1 - pauses0) / wallS;
  }
}

void BM_ModemIdle_QuietPort(benchmark::State& state) {
  QuietPort port;
  RunIdle(state, port);
}

// The same over a real serial port: a pseudo-terminal whose other end answers the set-up.
void BM_ModemIdle_Pty(benchmark::State& state) {
  platform::Pty pty;
  platform::SerialPort serial;
  if (!pty.Ok() || !serial.Open(pty.SlavePath()) || !serial.SetBaud(9600)) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::atomic<bool> running{true};
  std::thread modemSide([&] {
    while (running) {
      auto in = pty.Read(20);
      if (std::find(in.begin(), in.end(), '\n') != in.end()) pty.Write(std::string("\r\nOK\r\n"));
    }
  });
  platform::SerialBytePort port(serial);
  RunIdle(state, port);
  running = false;
  modemSide.join();
}

BENCHMARK(BM_ModemIdle_QuietPort)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ModemIdle_Pty)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
