// Costs the record keeping puts on the threads that feed it: a sample from the decoder, a pane
// line from the receive thread, a day's window for the plot, a full snapshot read back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "records/samples.h"
#include "records/session_log.h"
#include "records/snapshot.h"

using namespace omt::records;

namespace {

void BM_SampleAddToFullRings(benchmark::State& state) {
  std::atomic<int64_t> now{0};
  SampleStore store({.steadyMs = [&] { return now.load(); }});
  // Forty readings, each ring already holding a full day.
  for (int s = 0; s < static_cast<int>(kDefaultSampleCapacity); ++s) {
    now = s * 1000;
    for (uint16_t id = 0x0501; id < 0x0501 + 40; ++id) store.Add(id, "-12.5");
  }
  uint16_t id = 0x0501;
  for (auto _ : state) {
    now += 25;
    benchmark::DoNotOptimize(store.Add(id, "-12.4"));
    id = id == 0x0501 + 39 ? 0x0501 : id + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleAddToFullRings);

void BM_SampleWindowOfADay(benchmark::State& state) {
  std::atomic<int64_t> now{0};
  SampleStore store({.steadyMs = [&] { return now.load(); }});
  for (int s = 0; s < 24 * 3600; ++s) {
    now = s * 1000;
    store.Add(0x0501, std::to_string(s % 300 / 10.0).substr(0, 4));
  }
  for (auto _ : state) {
    auto w = store.Window(0x0501, kMaxPlotWindow);
    benchmark::DoNotOptimize(w.data());
  }
  state.SetItemsProcessed(state.iterations() * 24 * 3600);
}
BENCHMARK(BM_SampleWindowOfADay)->Unit(benchmark::kMillisecond);

// What Append costs the caller while the writer thread does the disk work.
void BM_SessionLogAppend(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("omt_bench_log_" + std::to_string(::getpid()));
  {
    SessionLog log({.folder = dir.string()});
    const std::string line = "Rec : 7E 01 01 CD AB 00 00 01 80 00 02 80 01 00 05 01 01 CD AB 00 00 9A 3F 7E";
    // Bursts of a thousand lines, the writer catching up between them, so no line is dropped
    // and every Append takes the queuing path.
    for (auto _ : state) {
      for (int i = 0; i < 1000; ++i) log.Append(line);
      state.PauseTiming();
      log.Flush();
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SessionLogAppend);

void BM_SnapshotParseFullList(benchmark::State& state) {
  Snapshot s;
  s.header = {"0000ABCD", "1", "GSM", "list read from the repeater", "2026-05-01 14:03:22"};
  for (uint16_t i = 0; i < 160; ++i)
    s.rows.push_back({static_cast<uint16_t>(0x0400 + i), Grid::SetInfo, "下行衰减" + std::to_string(i), "30", "dB"});
  const std::string text = *FormatSnapshot(s);
  for (auto _ : state) {
    auto r = ParseSnapshot(text);
    benchmark::DoNotOptimize(r.snapshot->rows.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SnapshotParseFullList);

}  // namespace
