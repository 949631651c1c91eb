// A module download for boot model 0x24 (7168 bytes, 56 blocks) over a pseudo-terminal against
// the module bus stand-in paced at 19200 baud both ways, next to the least time the exchange
// allows.
//
// Counters (seconds unless named otherwise):
//   line     every byte both ways at 19200 baud (10 bits a byte)
//   pauses   the pauses the download takes (20 ms after each accepted reply, 100 ms between
//            the two sends of each restart)
//   minimum  line + pauses
//   taken    the download's wall time
//   ratio    taken / minimum
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>

#include "modules/download.h"
#include "platform/byte_port.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "simulator/module_bus.h"

namespace {

using namespace omt;

void ModuleDownload24(benchmark::State& state) {
  constexpr int kBaud = 19200;
  modules::ProgramImage image;
  for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  image.loaded = true;
  sim::ModuleBus::Options o;
  o.baud = kBaud;
  o.modules = {{0x0C, true, 1, false, 0x24, false}};

  double line = 0, pauses = 0, taken = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sim::ModuleBusSim bus(o);
    platform::SerialPort serial;
    if (!bus.Start() || !serial.Open(bus.PortPath()) || !serial.SetBaud(kBaud)) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    platform::SerialBytePort port(serial);
    port.SetTimeouts(modules::kReadIntervalMs, modules::kPagesReadTotalMs);
    std::mutex mu;
    int sleptMs = 0;
    modules::ToolHooks hooks;
    hooks.ask = [](const omt::Message&, const omt::Message&) { return true; };
    hooks.beep = [](int, int) {};
    hooks.sleep = [&](int ms) {
      {
        std::lock_guard lock(mu);
        sleptMs += ms;
      }
      platform::SleepMs(ms);
    };
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const auto outcome = modules::DownloadProgram(port, {0x0C, 0x09}, image, hooks);
    const auto end = std::chrono::steady_clock::now();

    state.PauseTiming();
    if (outcome != modules::DownloadOutcome::Done) {
      state.SkipWithError("download failed");
      return;
    }
    // The last restart's bytes are still on their way once the download returns.
    platform::SleepMs(50);
    line += static_cast<double>(bus.Line().BytesIn() + bus.Line().BytesOut()) * 10.0 / kBaud;
    pauses += sleptMs / 1000.0;
    taken += std::chrono::duration<double>(end - start).count();
    ++runs;
    serial.Close();
    bus.Stop();
    state.ResumeTiming();
  }
  if (runs == 0) return;
  state.counters["line"] = line / runs;
  state.counters["pauses"] = pauses / runs;
  state.counters["minimum"] = (line + pauses) / runs;
  state.counters["taken"] = taken / runs;
  state.counters["ratio"] = taken / (line + pauses);
}

BENCHMARK(ModuleDownload24)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
