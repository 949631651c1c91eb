// The plot panel over the real core: continuous queries against the simulated board fill the
// samples, and the ticked readings' lines carry exactly those samples.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "console/core.h"
#include "definitions/load.h"
#include "gui/plot_panel.h"
#include "gui/window.h"
#include "platform/clock.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"

using namespace omt;
namespace fs = std::filesystem;

namespace {

// Runs the window's event loop and the console timer until `pred` holds or `ms` pass.
bool Pump(console::Core& core, const std::function<bool()>& pred, int ms) {
  const long long end = platform::MonotonicMs() + ms;
  while (platform::MonotonicMs() < end) {
    if (pred()) return true;
    core.console.STimerTimer();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::SleepMs(20);
  }
  return pred();
}

}  // namespace

TEST(PlotPanel, continuousQueriesAgainstTheBoardShowUpAsTheTickedReadingsLines) {
  const fs::path dir = fs::temp_directory_path() / ("omt_gui_plot_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", dir / "EG_menu.txt");
  {
    ui::MainForm form;
    ui::ScriptedPrompts prompts;
    form.prompts = &prompts;
    console::Core core(form, console::Folders{dir.string(), dir.string(), dir.string()},
                       console::SettingsPaths{"", ""});
    ASSERT_TRUE(core.Start());
    core.link.SetSendWaitMs(60);
    defs::ParaDefStore store{};
    defs::ValueImage image;
    ASSERT_TRUE(defs::LoadDefinitions(dir, defs::kGsmFiles, store, image).ok());
    sim::RepeaterSim::Options o;
    o.driftEveryMs = 200;  // readings move between rounds
    sim::RepeaterSim board(o);
    sim::AddTableFromDefinitions(
        board, store, o.station, o.equipment, 13,
        sim::ModelTableIds((fs::path(OMT_SOURCE_DIR) / "data" / "机型文件" / "光纤选频远机.txt").string(), store));
    ASSERT_TRUE(board.Start());
    form.ComPort.SetItems({board.PortPath()});
    form.ComPort.SetItemIndex(0);
    form.nStation.SetText("0000ABCD");
    form.Eqip_ID.SetText("5");

    gui::Window window(form.Main);
    bool opened = false;
    core.recorder.showPlot = [&] { opened = true; };
    ASSERT_EQ(core.recorder.ReadAll(), "");
    ASSERT_GT(form.RT_Info.RowCount(), 2);

    // The operator ticks the readings, sets one second and switches the continuous query on.
    core.console.SelectAll(Grid::RtInfo, true);
    form.UpDown5.SetPosition(1);
    ASSERT_TRUE(form.NoStopQry.Enabled());
    form.NoStopQry.SetChecked(true);
    form.PlotReadings.Click();
    EXPECT_TRUE(opened);

    gui::PlotPanel panel(core.recorder.Samples());
    auto& samples = core.recorder.Samples();
    ASSERT_TRUE(Pump(
        core, [&] { return samples.Ids().size() > 1 && samples.Count(samples.Ids()[0]) >= 3; }, 15000));
    form.NoStopQry.SetChecked(false);
    Pump(
        core, [&] { return !core.repeater.WorkerRunning(); }, 3000);

    auto ids = samples.Ids();
    std::sort(ids.begin(), ids.end());
    const uint16_t id = ids[0];
    panel.Refresh();
    panel.SetTicked(id, true);
    const auto readings = samples.Window(id, records::kMinPlotWindow);
    ASSERT_GE(readings.size(), 3u);
    std::vector<double> expected;
    for (const auto& r : readings)
      if (!std::isnan(r.value)) expected.push_back(r.value);
    EXPECT_EQ(panel.ValuesOf(id), expected);
    EXPECT_EQ(panel.AxisTitle().toStdString(), samples.UnitOf(id));
    // The name and unit came from the grid's row.
    EXPECT_FALSE(samples.NameOf(id).empty());

    // An alarm the board raises is marked on the time axis once its state is queried; the
    // first look at alarms that are all normal marks nothing.
    panel.SetTicked(id, true);
    core.console.SelectAll(Grid::RtAlarm, true);
    core.repeater.QueryWorker(Grid::RtAlarm);
    Pump(
        core, [] { return false; }, 300);
    panel.Refresh();
    EXPECT_EQ(panel.AlarmMarks(), 0);
    const auto alarmId = static_cast<uint16_t>(std::stoul(form.RT_Alarm.Cell(0, 1), nullptr, 16));
    board.SetAlarm(alarmId, true, false);
    core.console.SelectAll(Grid::RtAlarm, true);
    core.repeater.QueryWorker(Grid::RtAlarm);
    ASSERT_TRUE(Pump(
        core, [&] { return samples.Alarms(0, samples.NowMs()).size() == 1; }, 3000));
    panel.Refresh();
    EXPECT_EQ(panel.AlarmMarks(), 1);

    panel.SetTicked(id, false);
    EXPECT_EQ(panel.PointsOf(id), 0);
    panel.SetSpan(std::chrono::hours(48));
    EXPECT_EQ(panel.Span(), records::kMaxPlotWindow);

    const fs::path csv = dir / "readings.csv";
    EXPECT_EQ(panel.ExportCsv(QString::fromStdString(csv.string())).toStdString(), "");
    EXPECT_TRUE(fs::file_size(csv) > 0);
    core.repeater.WaitWorker();
    core.Shutdown();
    board.Stop();
  }
  fs::remove_all(dir);
}
