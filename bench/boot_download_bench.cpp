// The firmware download against the boot-loader stand-in over an in-memory line paced at
// 57600 baud: a full 128 KB LPC2366 image and a full 64 KB LPC2134 image. The line keeps its own
// clock, so the time the download takes on it is exact; the "wall" variants also hold that clock
// to the real one.
//
// Counters (seconds unless named otherwise):
//   line     every byte both ways at the rate it was sent (10 bits a byte)
//   pauses   the pauses the download takes between its steps
//   minimum  line + pauses: nothing faster is possible without changing the exchange
//   taken    the download's time on the line's clock
//   ratio    taken / minimum
//   idle     reads that waited out a time-out after the last byte (the replies shorter than asked)
//   payload  image bytes per second as a fraction of the raw line rate (5760 bytes/s)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "loader/arm_download.h"
#include "loader/arm_page.h"
#include "simulator/boot_loader_sim.h"
#include "tests/loader/boot_wire.h"

namespace {

using namespace omt;
using namespace omt::loader;

// A shipped sample with every block the chip receives filled and flagged.
std::unique_ptr<FirmwareImage> FullSample(const std::string& chip) {
  auto image = std::make_unique<FirmwareImage>();
  const std::string path = std::string(OMT_SOURCE_DIR) + "/data/firmware/demo-" + chip + ".Bin";
  if (!OpenImageFile(*image, path, platform::LocalTime{2026, 1, 1, 0, 0, 0, 4}).ok) return nullptr;
  const size_t blocks = image->PartId() == kSmallChipPartId ? kBlockCount / 2 : kBlockCount;
  for (size_t b = 0; b < blocks; ++b) {
    if (image->blockUsed[b]) continue;
    for (size_t i = 0; i < kBlockSize; ++i) image->bytes[b * kBlockSize + i] = static_cast<uint8_t>(b * 13 + i * 7);
    image->blockUsed[b] = true;
  }
  return image;
}

void Download(benchmark::State& state, const std::string& chip, bool wall) {
  const auto sample = FullSample(chip);
  if (!sample) {
    state.SkipWithError("sample image missing");
    return;
  }
  const sim::StandInChip* standIn = &sim::kStandInChips[2];
  for (const auto& c : sim::kStandInChips)
    if (chip == c.name) standIn = &c;
  DownloadPage page;
  page.nNewST = "00C0FFEE";
  page.PrdctSN_2 = "041";
  const BootConstants constants;
  size_t payload = 0;
  for (size_t b = 0; b < kBlockCount; ++b) payload += sample->blockUsed[b] ? kBlockSize : 0;

  double line = 0, pauses = 0, taken = 0, idle = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto image = std::make_unique<FirmwareImage>(*sample);
    sim::BootLoaderSim::Options o;
    o.chip = standIn;
    sim::BootLoaderSim board(o);
    test::BootWire wire(board, wall);
    DownloadHooks hooks;
    hooks.ask = [](const omt::Message&, const omt::Message&) { return true; };
    hooks.beep = [](int, int) {};  // the speaker does not hold the worker up
    hooks.sleep = [&](int ms) { wire.Sleep(ms); };
    hooks.openPort = [&] {
      wire.SetBaud(kNormalBaud);
      wire.SetTimeouts(kOpenTimeouts.intervalMs, kOpenTimeouts.totalMs);
      return true;
    };
    state.ResumeTiming();
    const DownloadOutcome out = RunDownload(*image, wire, page, constants, hooks);
    state.PauseTiming();
    if (out.result != DownloadResult::Done) state.SkipWithError("the download did not succeed");
    line = static_cast<double>(wire.lineNs) / 1e9;
    pauses = static_cast<double>(wire.sleptNs) / 1e9;
    taken = static_cast<double>(wire.NowNs()) / 1e9;
    idle = static_cast<double>(wire.idleReadNs) / 1e9;
    state.ResumeTiming();
  }
  const double minimum = line + pauses;
  state.counters["line"] = line;
  state.counters["pauses"] = pauses;
  state.counters["minimum"] = minimum;
  state.counters["taken"] = taken;
  state.counters["ratio"] = taken / minimum;
  state.counters["idle"] = idle;
  state.counters["payload"] = static_cast<double>(payload) / taken / (57600.0 / 10);
  state.counters["image_bytes"] = static_cast<double>(payload);
}

void BM_DownloadFullLpc2366(benchmark::State& state) { Download(state, "LPC2366", false); }
void BM_DownloadFullLpc2134(benchmark::State& state) { Download(state, "LPC2134", false); }
BENCHMARK(BM_DownloadFullLpc2366)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadFullLpc2134)->Unit(benchmark::kMillisecond);

// Held to the wall clock: one run each, about 25 s and 13 s.
void BM_DownloadFullLpc2366Wall(benchmark::State& state) { Download(state, "LPC2366", true); }
void BM_DownloadFullLpc2134Wall(benchmark::State& state) { Download(state, "LPC2134", true); }
BENCHMARK(BM_DownloadFullLpc2366Wall)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DownloadFullLpc2134Wall)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
