// The terminal's window: the console over the repeater layer, shown with Qt.
//   omt                        runs the window
//   omt --demo                 runs it against a simulated repeater on a pseudo-terminal
//   omt --screenshot FILE.png  renders the window after start-up into FILE.png and exits
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/demo_board.h"
#include "app/version.h"
#include "console/core.h"
#include "console/model/main_form.h"
#include "gui/plot_panel.h"
#include "gui/prompts.h"
#include "gui/translation.h"
#include "gui/window.h"
#include "platform/data_folder.h"
#include "platform/ini.h"
#include "protocol/link.h"
#include "protocol/repeater.h"
#include "simulator/module_bus.h"

using namespace omt;

namespace {

int Usage(FILE* to, int rc) {
  std::fprintf(to,
               "usage: omt [--demo [--demo-alarms SECONDS]] [--auto-read]\n"
               "           [--screenshot FILE.png [--size WIDTHxHEIGHT] [--screenshot-delay MS]] [--page N]\n"
               "           [--compare FILE] [--plot] [--module-page N] [--download] [--lang en|zh]\n"
               "           [-h | --help | --version]\n"
               "--lang en shows the window in English, --lang zh in the system's own words (the default,\n"
               "whatever the locale); the settings' [Session] Language= is used without it, and the window's\n"
               "Language menu switches while it runs.\n"
               "--auto-read presses AutomaticGetAll as soon as the window shows; --page N shows the N-th\n"
               "page (from 0) first, the factory tools (5) included; --module-page N shows the factory\n"
               "page's module tab N (0 download, 1 test, 2 CDMA); with --demo the simulated module bus is\n"
               "then first on the port list.\n"
               "--compare FILE compares the values with a value file once the read is done; --plot then\n"
               "queries the readings every second and opens the plot panel (its picture with --screenshot).\n"
               "--download presses the firmware page's download button as soon as the window shows (with\n"
               "--demo: the shipped sample into the simulated board); a picture answers its go-ahead Yes.\n"
               "--demo runs against a simulated repeater inside the program (\"demo board\"), offers a\n"
               "simulated GSM modem in front of it for the SMS link (\"demo modem\") and RS-485 modules\n"
               "with a sample program (\"demo module bus\"); it keeps its settings in omt-demo.INI beside\n"
               "the real file; --demo-alarms makes it raise and clear an alarm every SECONDS.\n"
               "--screenshot draws the window into FILE.png and exits: after start-up, after the read\n"
               "with --auto-read, or MS milliseconds after start with --screenshot-delay. No dialog\n"
               "waits meanwhile: each is answered with its default and its text goes to standard\n"
               "error; the exit status is 1 when one of them reported an error.\n");
  return rc;
}

// For pictures taken without an operator: every question gets its default answer at once.
class UnattendedPrompts : public ui::Prompts {
 public:
  ui::Answer Ask(const std::string& text, const std::string& title, ui::Buttons buttons, ui::Icon icon) override {
    {
      std::lock_guard lock(mu_);
      std::fprintf(stderr, "omt: [%s] %s\n", title.c_str(), text.c_str());
    }
    if (icon == ui::Icon::Error) errors_ = true;
    switch (buttons) {
      case ui::Buttons::Ok: return ui::Answer::Ok;
      case ui::Buttons::YesNo: return yes ? ui::Answer::Yes : ui::Answer::No;
      default: return ui::Answer::Cancel;
    }
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool Errors() const { return errors_.load(); }
  bool yes = false;  // Yes/No questions are answered Yes (the download's go-ahead)
  void NoteError() { errors_ = true; }

 private:
  std::mutex mu_;
  std::atomic<bool> errors_{false};
};

bool HasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM"); }

struct Options {
  std::optional<std::string> screenshot;
  bool demo = false;
  bool autoRead = false;  // press AutomaticGetAll once the window shows
  bool download = false;  // press the firmware download once the window shows
  int demoAlarms = 0;
  int shotDelayMs = -1;
  int page = -1;        // the page of the left page control to show first
  int modulePage = -1;  // a module tab to show first: 0 download, 1 test, 2 CDMA
  std::optional<std::string> compareFile;
  std::optional<console::Language> language;  // --lang, over the settings
  bool plot = false;
  QSize shotSize;
  bool platformArg = false;  // Qt's -platform, which chooses the display
};

// Qt's own options, which QApplication takes out of the arguments later ("--style" as "-style").
int QtOptionValues(std::string_view arg) {
  if (arg.rfind("--", 0) == 0) arg.remove_prefix(1);
  if (arg.rfind("-qmljsdebugger=", 0) == 0 || arg.rfind("-style=", 0) == 0 || arg.rfind("-stylesheet=", 0) == 0)
    return 0;
  for (const char* o :
       {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
        "-qwindowtitle", "-session", "-style", "-stylesheet", "-display", "-geometry", "-title", "-name"})
    if (arg == o) return 1;
  for (const char* o : {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"})
    if (arg == o) return 0;
  return -1;
}

// Reads the arguments before anything needs a display; returns the exit status when the
// program ends here (help, version, a bad argument).
std::optional<int> ParseArguments(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") return Usage(stdout, 0);
    if (a == "--version") {
      std::printf("omt %s\n", app::VersionText().c_str());
      return 0;
    }
    if (const int values = QtOptionValues(a); values >= 0 && i + values < argc) {
      o.platformArg = o.platformArg || a == "-platform" || a == "--platform";
      i += values;
    } else if (a == "--screenshot" && hasValue) {
      o.screenshot = argv[++i];
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--auto-read") {
      o.autoRead = true;
    } else if (a == "--download") {
      o.download = true;
    } else if (a == "--demo-alarms" && hasValue) {
      o.demo = true;
      o.demoAlarms = std::atoi(argv[++i]);
    } else if (a == "--screenshot-delay" && hasValue) {
      o.shotDelayMs = std::atoi(argv[++i]);
    } else if (a == "--compare" && hasValue) {
      o.compareFile = argv[++i];
    } else if (a == "--plot") {
      o.plot = true;
    } else if (a == "--lang" && hasValue) {
      o.language = console::ParseLanguage(argv[++i]);
      if (!o.language) {
        std::fprintf(stderr, "omt: --lang takes en or zh, not %s\n", argv[i]);
        return Usage(stderr, 2);
      }
    } else if (a == "--page" && hasValue) {
      o.page = std::atoi(argv[++i]);
    } else if (a == "--module-page" && hasValue) {
      o.modulePage = std::atoi(argv[++i]);
    } else if (a == "--size" && hasValue) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return Usage(stderr, 2);
      o.shotSize = QSize(w, h);
    } else {
      std::fprintf(stderr, "omt: unknown argument %s\n", argv[i]);
      return Usage(stderr, 2);
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (const std::optional<int> end = ParseArguments(argc, argv, opt)) return *end;
  // A screenshot without a display draws off-screen.
  std::filesystem::path shotScreen;
  std::error_code screenError;
  if (!HasDisplay() && !opt.platformArg) {
    if (!opt.screenshot) {
      std::fprintf(stderr,
                   "omt: no display to open the window on (DISPLAY is not set).\n"
                   "Run it in a desktop session, under a virtual display (xvfb-run omt), or use omtctl.\n");
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's off-screen display is 800 x 600 unless told otherwise, and the window never opens
    // larger than its screen (less a frame): a picture of the size asked for needs a larger one.
    if (opt.shotSize.isValid()) {
      shotScreen = std::filesystem::temp_directory_path() / ("omt-screen-" + std::to_string(::getpid()) + ".json");
      std::ofstream out(shotScreen);
      out << R"({"screens": [{"name": "picture", "x": 0, "y": 0, "width": )"
          << std::max(opt.shotSize.width() + 100, 1920) << R"(, "height": )"
          << std::max(opt.shotSize.height() + 100, 1200) << R"(, "logicalDpi": 96}]})";
      if (out.flush()) qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + shotScreen.string()).c_str());
    }
  }

  // Qt takes its own options (-platform, -style, ...) out of argv.
  QApplication app(argc, argv);
  if (!shotScreen.empty()) std::filesystem::remove(shotScreen, screenError);
  gui::InstallStyle();
  const std::optional<std::string>& screenshot = opt.screenshot;
  const bool demo = opt.demo, autoRead = opt.autoRead, download = opt.download, plot = opt.plot;
  const int demoAlarms = opt.demoAlarms, shotDelayMs = opt.shotDelayMs, page = opt.page, modulePage = opt.modulePage;
  const std::optional<std::string>& compareFile = opt.compareFile;
  const QSize shotSize = opt.shotSize;

  ui::MainForm form;
  gui::GuiPrompts guiPrompts;
  UnattendedPrompts unattended;
  QWidget* owner = nullptr;  // the window, once it exists
  unattended.yes = download;
  if (screenshot) {
    form.prompts = &unattended;  // no ShowModal either: a dialog form is answered with Cancel
  } else {
    form.prompts = &guiPrompts;
    form.ShowModal = [&owner](ui::Form& dialog) { gui::ShowModalForm(dialog, owner); };
  }

  const platform::DataFolders folders = platform::DefaultDataFolders();
  if (!folders.Found()) {
    form.prompts->Ask(platform::NoDataFolderText(folders), form.Main.Caption(), ui::Buttons::Ok, ui::Icon::Error);
    return 1;
  }

  // A picture shows the window as a first run does, and leaves the settings file alone.
  std::optional<console::SettingsPaths> settings;
  const platform::SettingsLocation demoSettings = platform::DemoSettingsLocation(platform::DefaultSettingsLocation());
  if (screenshot) {
    settings = console::SettingsPaths{"", ""};
  } else if (demo) {
    // The demo's ports, images and serial counter never reach the real set-up.
    settings = console::SettingsPaths{demoSettings.readPath, demoSettings.writePath};
  }
  std::error_code cwdError;
  const std::string cwd = std::filesystem::current_path(cwdError).string();
  console::Core core(form, console::Folders{folders.data, folders.work, cwd}, settings);
  auto& link = core.link;
  auto& repeater = core.repeater;
  auto& console = core.console;
  // Start-up runs before the window first shows; when the definitions cannot be loaded the
  // operator has been told (in the command line's language: the settings are not read yet)
  // and the program ends.
  if (opt.language) console::SetLanguage(*opt.language);
  if (!core.Start()) return 1;
  // The settings chose a language at start-up; the command line wins over them.
  const std::vector<QString> translations = gui::TranslationFolders(folders.data);
  if (opt.language) console::SetLanguage(*opt.language);
  if (!gui::UseLanguage(console::CurrentLanguage(), translations)) console::SetLanguage(console::Language::Chinese);
  std::unique_ptr<sim::RepeaterSim> board;
  std::unique_ptr<sim::ModemSimLine> modem;
  if (demo) {
    std::string error;
    board = app::StartDemoBoard(folders.data, "EG_menu.txt", demoAlarms * 1000, &error);
    if (!board) {
      std::fprintf(stderr, "omt: demo board: %s\n", error.c_str());
      return 1;
    }
    app::OfferDemoBoard(form, link, *board);
    // The demo's own lines, raised like every other pane line so that the session log has them.
    auto say = [&link](std::string line) { link.Pane({Msg::DemoNote, {std::move(line)}}); };
    if (!screenshot) say("Demo: its settings are kept in " + demoSettings.writePath + ", apart from the real ones.");
    say(std::string("Demo: a simulated repeater answers on \"") + app::kDemoBoardPort + "\" (" + board->PortPath() +
        ") as station " + form.nStation.Text() + ". Press [AutomaticGetAll].");
    console.Note("Demo: a simulated repeater answers on " + board->PortPath());
    // The same board answers short messages through a simulated modem, after a network's delay.
    modem = app::StartDemoModem(*board, 2000);
    if (modem) {
      app::OfferDemoModem(form, link, *modem);
      for (const auto& line : app::DemoModemHint(*modem)) say(line);
    }
    // The firmware page starts with the image the board's boot loader takes.
    console.OpenImage(app::DemoImage(folders.data));
  }

  // The module bus is always there in the demo, with a program for its download page; with a
  // module tab asked for it comes first on the port list.
  std::unique_ptr<sim::ModuleBusSim> moduleBus;
  if (demo) {
    moduleBus = app::StartDemoModuleBus();
    if (moduleBus) {
      app::OfferDemoModuleBus(form, link, *moduleBus, modulePage >= 0);
      link.Pane({Msg::DemoNote,
                 {std::string("Demo: RS-485 modules answer on \"") + app::kDemoModuleBusPort + "\" (" +
                  moduleBus->PortPath() +
                  "): ATT 0x02 down-link 3, two-way ATT 0x0C up-link 1, traffic analyser 0x14 at 0."}});
      console.LoadModuleProgram(app::DemoModuleProgram(folders.data));
    }
    // Every page can be tried: the factory tools and module tabs show.
    console.ShowModuleTabs(true);
  }

  int rc = 0;
  {
    gui::Window window(form.Main);
    owner = &window;
    guiPrompts.SetOwner(&window);
    if (screenshot) {
      window.onError = [&unattended](const QString& text) {
        std::fprintf(stderr, "omt: %s\n", text.toLocal8Bit().constData());
        unattended.NoteError();
      };
      if (shotSize.isValid()) window.resize(shotSize);
    }
    window.BindTimer(form.STimer);
    if (auto* paneTabs = qobject_cast<QTabWidget*>(window.WidgetOf(form.PageControl2)))
      gui::AddLanguageMenu(paneTabs, translations, [&window, &console] {
        window.Retranslate();
        console.LanguageChanged();
      });
    // The plot panel: a window of its own over the core's samples, made at the first press.
    QPointer<gui::PlotPanel> plotPanel;
    core.recorder.showPlot = [&] {
      if (!plotPanel) {
        plotPanel = new gui::PlotPanel(core.recorder.Samples(), &window);
        plotPanel->setWindowFlag(Qt::Window);
        plotPanel->onOutcome = [&core](const std::string& said) { core.console.Report(said); };
      }
      plotPanel->show();
      plotPanel->raise();
    };
    if (page >= 0) {
      // Asked for by number, a page whose tab start-up hides (the factory tools) shows its tab.
      if (ui::TabSheet* sheet = form.PageControl1.Page(page)) sheet->SetTabVisible(true);
      form.PageControl1.SetActivePageIndex(page);
    }
    if (download) {
      form.TabSheet9.SetTabVisible(true);
      form.PageControl1.SetActivePageIndex(form.PageControl1.PageCount() - 1);
    }
    if (modulePage >= 0 && modulePage <= 2) {
      console.ShowModuleTabs(true);
      for (int i = 0; i < form.PageControl1.PageCount(); ++i)
        if (form.PageControl1.Page(i) == &form.TabSheet9) form.PageControl1.SetActivePageIndex(i);
      form.PageControl3.SetActivePageIndex(modulePage + 1);
    }
    window.show();
    if (autoRead) QTimer::singleShot(100, &window, [&] { console.AutoGetAllClick(); });
    if (download) QTimer::singleShot(100, &window, [&] { console.StDloadClick(); });
    // Once the read is through: the comparison, and the readings queried every second for the plot.
    if (autoRead && (compareFile || plot)) {
      auto afterRead = std::make_shared<std::function<void()>>();
      *afterRead = [&, afterRead] {
        if (repeater.WorkerRunning() || link.WorkerBusy() || form.RT_Info.Cell(0, 1).empty()) {
          QTimer::singleShot(200, &window, *afterRead);
          return;
        }
        if (compareFile) core.recorder.CompareWith(*compareFile);
        if (!plot) return;
        console.SelectAll(Grid::RtInfo, true);
        form.UpDown5.SetPosition(1);
        form.NoStopQry.SetChecked(true);
        console.NoStopQryClick();
        form.PlotReadings.Click();
        // Two readings ticked as soon as they have samples, so the panel shows lines at once.
        auto tick = std::make_shared<std::function<void()>>();
        *tick = [&, tick] {
          auto ids = core.recorder.Samples().Ids();
          std::sort(ids.begin(), ids.end());
          if (!plotPanel || ids.size() < 2) return void(QTimer::singleShot(500, &window, *tick));
          plotPanel->Refresh();
          plotPanel->SetTicked(ids[0], true);
          plotPanel->SetTicked(ids[1], true);
        };
        (*tick)();
      };
      QTimer::singleShot(1500, &window, *afterRead);
    }
    if (screenshot) {
      // With --auto-read the picture waits for the read to finish and its last replies to show.
      auto shoot = std::make_shared<std::function<void()>>();
      *shoot = [&, shoot] {
        if ((autoRead || download) && shotDelayMs < 0 &&
            (repeater.WorkerRunning() || link.WorkerBusy() || link.Workers().Running())) {
          QTimer::singleShot(200, &window, *shoot);
          return;
        }
        window.FlushNow();
        QApplication::processEvents();
        QWidget* shown = plot && plotPanel ? static_cast<QWidget*>(plotPanel) : &window;
        if (plot && plotPanel) plotPanel->Refresh();
        if (!shown->grab().save(QString::fromStdString(*screenshot), "PNG")) {
          std::fprintf(stderr, "omt: cannot write %s\n", screenshot->c_str());
          rc = 1;
        } else {
          std::string rows;
          for (const ui::StringGrid* g :
               {&form.Eqip_Info, &form.WG_Info, &form.Alarm_Info, &form.RT_Alarm, &form.SET_Info, &form.RT_Info})
            rows += " " + g->Name() + "=" + std::to_string(g->RowCount() - 1);
          std::fprintf(stderr, "omt: wrote %s (%dx%d); rows:%s\n", screenshot->c_str(), shown->width(), shown->height(),
                       rows.c_str());
          if (plot && plotPanel)
            std::fprintf(stderr, "omt: plotted %zu readings, %d alarm marks\n", plotPanel->Ticked().size(),
                         plotPanel->AlarmMarks());
        }
        window.close();
      };
      QTimer::singleShot(shotDelayMs >= 0 ? shotDelayMs : (autoRead || download) ? 1500 : 300, &window, *shoot);
      // A picture that cannot be taken still ends the program.
      QTimer::singleShot(120000, &window, [&] {
        std::fprintf(stderr, "omt: no picture after 120 s\n");
        rc = 1;
        window.close();
      });
    }
    const int loop = app.exec();
    if (!rc) rc = loop;
    owner = nullptr;
    core.recorder.showPlot = nullptr;
    guiPrompts.SetOwner(nullptr);
  }
  // Shut-down stops the receiver, lets a running worker end at its next step, closes the port
  // and writes the settings. A worker may still ask a question meanwhile; it gets Cancel, and
  // the GUI thread keeps taking questions so that it never waits on a worker that waits on it.
  guiPrompts.Close();
  console.hooks.whileWorkerEnds = [] { QApplication::processEvents(QEventLoop::AllEvents, 20); };
  if (!core.Shutdown() && !rc) rc = 1;
  if (modem) modem->Stop();
  if (board) board->Stop();
  if (moduleBus) moduleBus->Stop();
  if (screenshot && unattended.Errors() && !rc) rc = 1;
  return rc;
}
