// CPU time of the running SMS link while the modem has nothing to say: the receive poll, the
// slot countdown and the scan, with the product's real pauses and read time-outs. The modem
// answers "OK" to the set-up and is silent afterwards. Only the link thread's own CPU time
// counts; the counter gives it per minute of running.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "console/link_view.h"
#include "console/model/main_form.h"
#include "modem/modem_link.h"
#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/serial_port.h"
#include "protocol/link.h"
#include "simulator/modem_device.h"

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
  Measure() {
    sub = events.Subscribe([this](const protocol::Event& e) {
      auto* n = std::get_if<protocol::Notice>(&e);
      if (n && n->message.key == Msg::SmsSetUpDone) setUp = true;
    });
  }
  ~Measure() { events.Unsubscribe(sub); }
  std::atomic<long long> cpuNs{0};
  std::atomic<long long> pauses{0};
  std::atomic<bool> setUp{false};
  protocol::EventBus events;
  int sub = 0;
};

modem::LinkHooks Hooks(Measure& m) {
  modem::LinkHooks h;
  h.events = &m.events;
  h.sleep = [&m](int ms) {
    m.cpuNs = ThreadCpuNs();
    ++m.pauses;
    platform::SleepMs(ms);
  };
  return h;
}

// What the link thread runs over: its port, slots and flags, and where its thread comes from.
struct Over {
  platform::BytePort& port;
  codec::SendSlots& slots;
  std::atomic<LinkMode>& linkMode;
  std::atomic<uint16_t>& maxLen;
  modem::Launcher launcher;
};

void RunIdleOver(benchmark::State& state, Over over);

void RunIdle(benchmark::State& state, platform::BytePort& port) {
  codec::SlotTable slots;
  std::atomic<LinkMode> linkMode{LinkStopped};
  std::atomic<uint16_t> maxLen{220};
  RunIdleOver(state, Over{port, slots, linkMode, maxLen, {}});
}

void RunIdleOver(benchmark::State& state, Over over) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Measure m;
    modem::ModemLink link(over.port, over.slots, over.linkMode, over.maxLen, Hooks(m), over.launcher);
    link.SetRequest({"13800138000"});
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

// The terminal's own path: the link's port while LinkMode is LinkSms, the runner's link lane,
// and the modem stand-in on its simulated line, silent once it has answered the set-up.
void BM_ModemIdle_Link(benchmark::State& state) {
  sim::ModemSimLine modem(sim::ModemSim::Options{});
  ui::MainForm form;
  protocol::Link link;
  omt::console::LinkView linkView{form, link};
  if (!modem.Start()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  form.ComPort.SetItems({modem.PortPath()});
  form.ComPort.SetItemIndex(0);
  if (!link.OpenPort(9600, 40, 500)) {
    state.SkipWithError("the port did not open");
    return;
  }
  auto& workers = link.Workers();
  modem::Launcher launcher;
  launcher.start = [&workers](std::function<void()> body) {
    return workers.Start(protocol::WorkerKind::SmsLink, std::move(body), protocol::WorkerRunner::Lane::Link);
  };
  launcher.wait = [&workers] { workers.Wait(protocol::WorkerRunner::Lane::Link); };
  RunIdleOver(state, Over{link.SmsPort(), link.SmsSlots(), link.LinkMode, link.MaxPacketLength, launcher});
  link.ClosePort();
  modem.Stop();
}

BENCHMARK(BM_ModemIdle_QuietPort)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ModemIdle_Pty)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ModemIdle_Link)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
