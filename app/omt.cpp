// The terminal's window: the console over the repeater layer, shown with Qt.
//   omt                        runs the window
//   omt --demo                 runs it against a simulated repeater on a pseudo-terminal
//   omt --screenshot FILE.png  renders the window after start-up into FILE.png and exits
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/demo_board.h"
#include "console/core.h"
#include "console/model/main_form.h"
#include "gui/prompts.h"
#include "gui/window.h"
#include "platform/data_folder.h"
#include "protocol/link.h"
#include "protocol/repeater.h"

#ifndef OMT_VERSION
#define OMT_VERSION "0"
#endif

using namespace omt;

namespace {

int Usage(FILE* to, int rc) {
  std::fprintf(to,
               "usage: omt [--demo [--demo-alarms SECONDS]] [--auto-read]\n"
               "           [--screenshot FILE.png [--size WIDTHxHEIGHT] [--screenshot-delay MS]] [--page N]\n"
               "           [-h | --help | --version]\n"
               "--auto-read presses AutomaticGetAll as soon as the window shows; --page N shows the N-th\n"
               "page (from 0) first.\n"
               "--demo runs against a simulated repeater inside the program, and offers a simulated GSM\n"
               "modem in front of it for the SMS link; --demo-alarms makes it raise and clear an alarm\n"
               "every SECONDS.\n"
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
      case ui::Buttons::YesNo: return ui::Answer::No;
      default: return ui::Answer::Cancel;
    }
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool Errors() const { return errors_.load(); }
  void NoteError() { errors_ = true; }

 private:
  std::mutex mu_;
  std::atomic<bool> errors_{false};
};

bool HasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM"); }

}  // namespace

int main(int argc, char** argv) {
  // Help and version need no screen; a screenshot without one draws off-screen.
  bool wantsShot = false, platformArg = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Usage(stdout, 0);
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("omt %s\n", OMT_VERSION);
      return 0;
    }
    wantsShot = wantsShot || std::strcmp(argv[i], "--screenshot") == 0;
    platformArg = platformArg || std::strcmp(argv[i], "-platform") == 0;
  }
  if (!HasDisplay() && !platformArg) {
    if (!wantsShot) {
      std::fprintf(stderr,
                   "omt: no display to open the window on (DISPLAY is not set).\n"
                   "Run it in a desktop session, under a virtual display (xvfb-run omt), or use omtctl.\n");
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }

  // Qt takes its own options (-platform, -style, ...) out of argv; the rest are ours.
  QApplication app(argc, argv);
  gui::InstallStyle();
  std::optional<std::string> screenshot;
  bool demo = false;
  bool autoRead = false;  // press AutomaticGetAll once the window shows
  int demoAlarms = 0;
  int shotDelayMs = -1;
  int page = -1;  // the page of the left page control to show first
  QSize shotSize;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--screenshot") == 0 && hasValue) {
      screenshot = argv[++i];
    } else if (std::strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else if (std::strcmp(argv[i], "--auto-read") == 0) {
      autoRead = true;
    } else if (std::strcmp(argv[i], "--demo-alarms") == 0 && hasValue) {
      demo = true;
      demoAlarms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--screenshot-delay") == 0 && hasValue) {
      shotDelayMs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--page") == 0 && hasValue) {
      page = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--size") == 0 && hasValue) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return Usage(stderr, 2);
      shotSize = QSize(w, h);
    } else {
      std::fprintf(stderr, "omt: unknown argument %s\n", argv[i]);
      return Usage(stderr, 2);
    }
  }

  ui::MainForm form;
  gui::GuiPrompts guiPrompts;
  UnattendedPrompts unattended;
  QWidget* owner = nullptr;  // the window, once it exists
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
  if (screenshot) settings = console::SettingsPaths{"", ""};
  std::error_code cwdError;
  const std::string cwd = std::filesystem::current_path(cwdError).string();
  console::Core core(form, console::Folders{folders.data, folders.work, cwd}, settings);
  auto& link = core.link;
  auto& repeater = core.repeater;
  auto& console = core.console;
  // Start-up runs before the window first shows; when the definitions cannot be loaded the
  // operator has been told and the program ends.
  if (!core.Start()) return 1;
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
    form.Memo1.Append("Demo: a simulated repeater answers on " + board->PortPath() + " as station " +
                      form.nStation.Text() + ". Press [AutomaticGetAll].");
    console.Note("Demo: a simulated repeater answers on " + board->PortPath());
    // The same board answers short messages through a simulated modem, after a network's delay.
    modem = app::StartDemoModem(*board, 2000);
    if (modem) {
      app::OfferDemoModem(form, link, *modem);
      for (const auto& line : app::DemoModemHint(*modem)) form.Memo1.Append(line);
    }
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
    if (page >= 0) form.PageControl1.SetActivePageIndex(page);
    window.show();
    if (autoRead) QTimer::singleShot(100, &window, [&] { console.AutoGetAllClick(); });
    if (screenshot) {
      // With --auto-read the picture waits for the read to finish and its last replies to show.
      auto shoot = std::make_shared<std::function<void()>>();
      *shoot = [&, shoot] {
        if (autoRead && shotDelayMs < 0 && (repeater.WorkerRunning() || link.WorkerBusy())) {
          QTimer::singleShot(200, &window, *shoot);
          return;
        }
        window.FlushNow();
        QApplication::processEvents();
        if (!window.grab().save(QString::fromStdString(*screenshot), "PNG")) {
          std::fprintf(stderr, "omt: cannot write %s\n", screenshot->c_str());
          rc = 1;
        } else {
          std::string rows;
          for (const ui::StringGrid* g :
               {&form.Eqip_Info, &form.WG_Info, &form.Alarm_Info, &form.RT_Alarm, &form.SET_Info, &form.RT_Info})
            rows += " " + g->Name() + "=" + std::to_string(g->RowCount() - 1);
          std::fprintf(stderr, "omt: wrote %s (%dx%d); rows:%s\n", screenshot->c_str(), window.width(), window.height(),
                       rows.c_str());
        }
        window.close();
      };
      QTimer::singleShot(shotDelayMs >= 0 ? shotDelayMs : autoRead ? 1500 : 300, &window, *shoot);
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
  if (screenshot && unattended.Errors() && !rc) rc = 1;
  return rc;
}
