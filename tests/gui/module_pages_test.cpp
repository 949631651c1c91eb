// The module download as the operator sees it: the window goes grey while the worker runs, the
// address and the progress bar move, and the window comes back at the end.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "console/console.h"
#include "gui/window.h"
#include "simulator/module_bus.h"
#include "tests/support/core_rig.h"

using namespace omt;
namespace fs = std::filesystem;

namespace {

// The family's definitions come from the built programs' folder.
class ModulePagesWindow : public omt::testing::CoreRig {
 protected:
  ModulePagesWindow() : CoreRig("omt_gui_modules", console::Folders{OMT_BIN_DIR, "", ""}) {}
};

}  // namespace

TEST_F(ModulePagesWindow, downloadGreysTheWindowMovesTheProgressAndGivesTheWindowBack) {
  // 3840 bytes of program in 240 records, then the end record.
  std::string text;
  char line[64];
  for (int at = 0; at < 3840; at += 16) {
    unsigned sum = 16 + (at >> 8) + (at & 0xFF);
    std::snprintf(line, sizeof line, ":10%.4X00", at);
    text += line;
    for (int i = 0; i < 16; ++i) {
      text += "A5";
      sum += 0xA5;
    }
    std::snprintf(line, sizeof line, "%.2X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  std::ofstream(dir / "m.hex") << text << ":00000001FF\n";

  sim::ModuleBus::Options o;
  o.modules = {{0x02, false, 3, false, 0x1E, false}};
  sim::ModuleBusSim bus(o);
  ASSERT_TRUE(bus.Start());
  {
    ASSERT_TRUE(con->FormCreate());
    con->ShowModuleTabs(true);
    form.ComPort.SetItems({bus.PortPath()});
    form.ComPort.SetItemIndex(0);
    form.M485_UpDn.SetPosition(3);
    con->LoadModuleProgram((dir / "m.hex").string());
    prompts.QueueAnswer(ui::Answer::Yes);

    gui::Window w(form.Main);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* pages = static_cast<QTabWidget*>(w.WidgetOf(form.PageControl3));
    pages->setCurrentWidget(w.WidgetOf(form.TabSheet2));
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(w.WidgetOf(form.TabSheet2))));

    std::atomic<bool> greyed{false};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { greyed = greyed || !w.isEnabled(); });
    watch.start(5);
    static_cast<QPushButton*>(w.WidgetOf(form.M485_Dload))->click();
    auto* bar = static_cast<QProgressBar*>(w.WidgetOf(form.ProgressBar));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !link.Workers().Running() && bar->value() == 100 && w.isEnabled(); }, 20000));
    watch.stop();
    EXPECT_TRUE(greyed);
    EXPECT_EQ(static_cast<QLineEdit*>(w.WidgetOf(form.Dsp_DlAddr))->text(), "0f00");
    link.Workers().Wait();
  }
  bus.Stop();
}
