// A full automatic read (list, then every value) of the shipped GSM family against the simulated
// board, beside the time the bytes alone need on a 9600-baud line. The product's one-second pause
// after each packet dominates; the counters show by how much.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "definitions/load.h"
#include "platform/clock.h"
#include "protocol/repeater.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"

using namespace omt;

namespace {

void BM_AutomaticGetAll(benchmark::State& state) {
  const int pauseMs = static_cast<int>(state.range(0));
  auto dir = std::filesystem::temp_directory_path() / "omt-bench-getall";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::filesystem::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", dir / "EG_menu.txt",
                             std::filesystem::copy_options::overwrite_existing);
  defs::ParaDefStore store{};
  defs::ValueImage image;
  if (!defs::LoadDefinitions(dir, defs::kGsmFiles, store, image).ok()) {
    state.SkipWithError("definitions do not load");
    return;
  }
  auto ids = sim::ModelTableIds(std::string(OMT_SOURCE_DIR) + "/data/机型文件/光纤选频远机.txt", store);
  sim::RepeaterSim::Options o;
  o.baud = 9600;
  o.driftEveryMs = 0;
  sim::RepeaterSim board(o);
  sim::AddTableFromDefinitions(board, store, o.station, o.equipment, 13, ids);
  board.Start();
  double wireBytes = 0, packets = 0;
  for (auto _ : state) {
    ui::MainForm form;
    protocol::Link link(form);
    protocol::Repeater repeater(form, link);
    repeater.SetDefinitions(store);
    form.ComPort.SetItems({board.PortPath()});
    form.ComPort.SetItemIndex(0);
    form.nStation.SetText("0000ABCD");
    form.Eqip_ID.SetText("5");
    form.UseIDTab.SetChecked(true);
    link.SetSendWaitMs(pauseMs);
    size_t before = board.Frames().size();
    repeater.ListWorker(0);
    // Let the last replies come in at line speed.
    platform::SleepMs(300);
    link.ClosePort();
    auto frames = board.Frames();
    for (size_t i = before; i < frames.size(); ++i) {
      // Request and reply are about the same size; both cross the line.
      wireBytes += 2.0 * static_cast<double>(frames[i].frame.size() + 2);
      packets += 1;
    }
  }
  board.Stop();
  const double it = static_cast<double>(state.iterations());
  state.counters["packets"] = packets / it;
  state.counters["line_s_at_9600"] = wireBytes / it * 10.0 / 9600.0;
}
BENCHMARK(BM_AutomaticGetAll)->Arg(1000)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
