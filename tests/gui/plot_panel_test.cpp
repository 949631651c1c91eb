// The plot panel over the real core: continuous queries against the simulated board fill the
// samples, and the ticked readings' lines carry exactly those samples.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "console/core.h"
#include "console/requests.h"
#include "definitions/load.h"
#include "gui/plot_panel.h"
#include "gui/window.h"
#include "platform/clock.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"
#include "tests/support/core_rig.h"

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

// The core in a folder of its own with the shipped menu and model tables.
class PlotPanelOnCore : public omt::testing::CoreRig {
 protected:
  PlotPanelOnCore() : CoreRig("omt_gui_plot") { CopyFromBin({"EG_menu.txt", "机型文件"}); }
};

}  // namespace

TEST_F(PlotPanelOnCore, continuousQueriesAgainstTheBoardShowUpAsTheTickedReadingsLines) {
  {
    ASSERT_TRUE(core->Start());
    link.SetSendWaitMs(60);
    const defs::ParaDefStore store = LoadStore(dir);
    sim::RepeaterSim::Options o = Quiet();
    o.driftEveryMs = 200;  // readings move between rounds
    StartBoard(store, sim::ModelTableIds((dir / "机型文件" / "光纤选频远机.txt").string(), store), o);
    form.nStation.SetText("0000ABCD");
    form.Eqip_ID.SetText("5");

    gui::Window window(form.Main);
    bool opened = false;
    core->recorder.showPlot = [&] { opened = true; };
    ASSERT_EQ(core->recorder.ReadAll(), "");
    ASSERT_GT(form.RT_Info.RowCount(), 2);

    // The operator ticks the readings, sets one second and switches the continuous query on.
    core->console.SelectAll(Grid::RtInfo, true);
    form.UpDown5.SetPosition(1);
    ASSERT_TRUE(form.NoStopQry.Enabled());
    form.NoStopQry.SetChecked(true);
    form.PlotReadings.Click();
    EXPECT_TRUE(opened);

    gui::PlotPanel panel(core->recorder.Samples());
    auto& samples = core->recorder.Samples();
    ASSERT_TRUE(Pump(
        *core, [&] { return samples.Ids().size() > 1 && samples.Count(samples.Ids()[0]) >= 3; }, 15000));
    form.NoStopQry.SetChecked(false);
    Pump(
        *core, [&] { return !repeater.WorkerRunning(); }, 3000);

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
    core->console.SelectAll(Grid::RtAlarm, true);
    repeater.QueryWorker(omt::console::QueryFromForm(form, link, repeater, Grid::RtAlarm));
    Pump(
        *core, [] { return false; }, 300);
    panel.Refresh();
    EXPECT_EQ(panel.AlarmMarks(), 0);
    const auto alarmId = static_cast<uint16_t>(std::stoul(form.RT_Alarm.Cell(0, 1), nullptr, 16));
    board->SetAlarm(alarmId, true, false);
    core->console.SelectAll(Grid::RtAlarm, true);
    repeater.QueryWorker(omt::console::QueryFromForm(form, link, repeater, Grid::RtAlarm));
    ASSERT_TRUE(Pump(
        *core, [&] { return samples.Alarms(0, samples.NowMs()).size() == 1; }, 3000));
    panel.Refresh();
    EXPECT_EQ(panel.AlarmMarks(), 1);

    panel.SetTicked(id, false);
    EXPECT_EQ(panel.PointsOf(id), 0);
    panel.SetSpan(std::chrono::hours(48));
    EXPECT_EQ(panel.Span(), records::kMaxPlotWindow);

    const fs::path csv = dir / "readings.csv";
    EXPECT_EQ(panel.ExportCsv(QString::fromStdString(csv.string())).toStdString(), "");
    EXPECT_TRUE(fs::file_size(csv) > 0);
    repeater.WaitWorker();
    core->Shutdown();
  }
}

// Readings of two units: each unit has its axis with round ticks, the time axis ticks at round
// clock times, the legend names every reading whole, and an export says where it went.
TEST(PlotPanel, eachUnitHasItsAxisTicksAreRoundTheLegendIsWholeAndAnExportSaysWhere) {
  int64_t clock = 1000000;
  records::SampleStoreOptions o;
  o.steadyMs = [&] { return clock; };
  records::SampleStore samples(o);
  const std::string longName = "下行输出功率电平 (the board's long reading name)";
  samples.Name(0x0501, longName, "dBm");
  samples.Name(0x0502, "上行输入功率", "dBm");
  samples.Name(0x0503, "功放温度", "℃");
  for (int i = 0; i < 40; ++i, clock += 7000) {
    samples.AddAt(0x0501, clock, std::to_string(-63.4 + i * 0.5));
    samples.AddAt(0x0502, clock, "-41.7");
    samples.AddAt(0x0503, clock, std::to_string(23.1 + (i % 9) * 0.1));
  }
  gui::PlotPanel panel(samples);
  panel.resize(700, 420);  // narrower than the names in one row
  panel.show();
  panel.Refresh();
  for (uint16_t id : {0x0501, 0x0502, 0x0503}) panel.SetTicked(id, true);

  const auto axes = panel.ValueAxes();
  ASSERT_EQ(axes.size(), 2u);
  for (const auto& a : axes) {
    SCOPED_TRACE(a.title.toStdString());
    const double steps = (a.max - a.min) / a.step;
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    EXPECT_NEAR(a.min / a.step, std::round(a.min / a.step), 1e-9);  // ends on a multiple of the step
    const double m = a.step / std::pow(10.0, std::floor(std::log10(a.step) + 1e-9));
    EXPECT_TRUE(std::fabs(m - 1) < 1e-9 || std::fabs(m - 2) < 1e-9 || std::fabs(m - 5) < 1e-9) << a.step;
  }
  const auto dbm = std::find_if(axes.begin(), axes.end(), [](const auto& a) { return a.title == "dBm"; });
  const auto deg = std::find_if(axes.begin(), axes.end(), [](const auto& a) { return a.title == "℃"; });
  ASSERT_NE(dbm, axes.end());
  ASSERT_NE(deg, axes.end());
  EXPECT_NE(dbm->left, deg->left);  // one each side
  EXPECT_LE(dbm->min, -63.4);
  EXPECT_GE(dbm->max, -41.7);
  EXPECT_LE(deg->max - deg->min, 2.0);  // the temperature's own scale, not the power's

  // Time ticks on whole multiples of a round step of the local clock.
  const qint64 step = panel.TimeStep();
  ASSERT_GT(step, 0);
  const qint64 offset = QDateTime::fromMSecsSinceEpoch(panel.TimeFrom()).offsetFromUtc() * 1000LL;
  EXPECT_EQ((panel.TimeFrom() + offset) % step, 0);
  EXPECT_EQ((panel.TimeTo() - panel.TimeFrom()) % step, 0);

  const QString legend = panel.LegendText();
  for (const std::string& whole :
       {records::ColumnTitle(0x0501, longName, "dBm"), records::ColumnTitle(0x0503, "功放温度", "℃")})
    EXPECT_TRUE(legend.contains(QString::fromStdString(whole))) << legend.toStdString();

  const fs::path csv = fs::temp_directory_path() / ("omt_plot_export_" + std::to_string(::getpid()) + ".csv");
  EXPECT_EQ(panel.ExportTo(QString::fromStdString(csv.string())).toStdString(), "");
  EXPECT_TRUE(panel.Note().contains(QString::fromStdString(csv.string()))) << panel.Note().toStdString();
  EXPECT_TRUE(panel.Note().startsWith("CSV written")) << panel.Note().toStdString();
  fs::remove(csv);
  EXPECT_NE(panel.ExportTo("/nonexistent-folder/x.csv").toStdString(), "");
  EXPECT_TRUE(panel.Note().startsWith("CSV not written")) << panel.Note().toStdString();
}
