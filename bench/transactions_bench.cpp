// A full read (the parameter list, then every value) of the shipped GSM family (the demo board's
// model 13) against the
// simulated board pacing its replies at 9600 baud: with the fixed one-second pause after each
// packet, and with fast reads that send the next packet once the previous one is answered.
// Counters: the packets, the seconds the bytes need on the line (each way and in all), and the
// read's own duration.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "console/grid_view.h"
#include "console/link_view.h"
#include "console/requests.h"
#include "definitions/load.h"
#include "platform/clock.h"
#include "protocol/repeater.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"

using namespace omt;

namespace {

constexpr int kBaud = 9600;

void BM_FullRead(benchmark::State& state) {
  const bool fast = state.range(0) != 0;
  auto dir = std::filesystem::temp_directory_path() / "omt-bench-fullread";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::filesystem::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", dir / "EG_menu.txt",
                             std::filesystem::copy_options::overwrite_existing);
  defs::ParaDefStore store{};
  defs::ValueImage image;
  if (!defs::LoadDefinitions(dir, defs::kGsmFiles, store, image).ok()) {
    state.SkipWithError("definitions do not load");
    return;
  }
  sim::RepeaterSim::Options o;
  o.baud = kBaud;
  o.driftEveryMs = 0;
  sim::RepeaterSim board(o);
  // The demo's board: model 13's table. (Every parameter of the family at once would pass the
  // list's 160 entries.)
  sim::AddTableFromDefinitions(
      board, store, o.station, o.equipment, 13,
      sim::ModelTableIds(std::string(OMT_SOURCE_DIR) + "/data/机型文件/光纤选频远机.txt", store));
  board.Start();
  double bytesIn = 0, bytesOut = 0, packets = 0, seconds = 0, rows = 0;
  for (auto _ : state) {
    ui::MainForm form;
    protocol::Link link;
    omt::console::LinkView linkView{form, link};
    protocol::Repeater repeater{link};
    omt::console::GridView repeaterView{form, repeater, link.Events()};
    repeater.SetDefinitions(store);
    form.ComPort.SetItems({board.PortPath()});
    form.ComPort.SetItemIndex(0);
    form.nStation.SetText("0000ABCD");
    form.Eqip_ID.SetText("5");
    form.UseIDTab.SetChecked(true);
    link.SetFastRead(fast);
    const size_t frames = board.Frames().size(), in = board.BytesIn(), out = board.BytesOut();
    const long long start = platform::MonotonicMs();
    repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListAndValues));
    // The read is over once the last reply has been decoded.
    const size_t total = repeater.ListCount();
    auto answered = [&] {
      for (size_t i = 0; i < total; ++i)
        if (repeater.AnswerCount(i) == 0) return false;
      return true;
    };
    while (!answered() && platform::MonotonicMs() - start < 60000) platform::SleepMs(1);
    seconds += static_cast<double>(platform::MonotonicMs() - start) / 1000.0;
    link.ClosePort();
    if (!answered()) {
      state.SkipWithError("not every parameter was answered");
    }
    rows += static_cast<double>(total);
    packets += static_cast<double>(board.Frames().size() - frames);
    bytesIn += static_cast<double>(board.BytesIn() - in);
    bytesOut += static_cast<double>(board.BytesOut() - out);
  }
  board.Stop();
  const double it = static_cast<double>(state.iterations());
  const double bit = 10.0 / kBaud;  // start bit, eight data bits, stop bit
  state.counters["rows"] = rows / it;
  state.counters["packets"] = packets / it;
  state.counters["read_s"] = seconds / it;
  state.counters["line_replies_s"] = bytesOut / it * bit;
  state.counters["line_both_ways_s"] = (bytesIn + bytesOut) / it * bit;
}
BENCHMARK(BM_FullRead)->ArgName("fast")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
