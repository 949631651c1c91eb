// The terminal's window: the console over the repeater layer, shown with Qt.
//   omt                        runs the window
//   omt --demo                 runs it against a simulated repeater on a pseudo-terminal
//   omt --screenshot FILE.png  renders the window after start-up into FILE.png and exits
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/demo_board.h"
#include "console/console.h"
#include "console/model/main_form.h"
#include "gui/prompts.h"
#include "gui/window.h"
#include "protocol/link.h"
#include "protocol/repeater.h"

using namespace omt;

namespace {

int Usage(FILE* to, int rc) {
  std::fprintf(to,
               "usage: omt [--demo [--demo-alarms SECONDS]] [--auto-read] [--screenshot FILE.png]\n"
               "--auto-read presses AutomaticGetAll as soon as the window shows.\n"
               "--demo runs against a simulated repeater inside the program; --demo-alarms makes it\n"
               "raise and clear an alarm every SECONDS.\n");
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // A screenshot needs no screen: without a display, draw off-screen.
  bool wantsShot = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return Usage(stdout, 0);
    wantsShot = wantsShot || std::strcmp(argv[i], "--screenshot") == 0;
  }
  if (wantsShot && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  // Qt takes its own options (-platform, -style, ...) out of argv; the rest are ours.
  QApplication app(argc, argv);
  gui::InstallStyle();
  std::optional<std::string> screenshot;
  bool demo = false;
  bool autoRead = false;  // press AutomaticGetAll once the window shows
  int demoAlarms = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (std::strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else if (std::strcmp(argv[i], "--auto-read") == 0) {
      autoRead = true;
    } else if (std::strcmp(argv[i], "--demo-alarms") == 0 && i + 1 < argc) {
      demo = true;
      demoAlarms = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "omt: unknown argument %s\n", argv[i]);
      return Usage(stderr, 2);
    }
  }

  ui::MainForm form;
  gui::GuiPrompts prompts;
  form.prompts = &prompts;
  QWidget* owner = nullptr;  // the window, once it exists
  form.ShowModal = [&owner](ui::Form& dialog) { gui::ShowModalForm(dialog, owner); };

  protocol::Link link{form};
  protocol::Repeater repeater{form, link};
  console::Console console(form, link);
  console.AttachRepeater(repeater);
  // Start-up runs before the window first shows; when the definitions cannot be loaded the
  // operator has been told and the program ends.
  if (!console.FormCreate()) return 1;
  std::unique_ptr<sim::RepeaterSim> board;
  if (demo) {
    std::string error;
    board = app::StartDemoBoard("EG_menu.txt", demoAlarms * 1000, &error);
    if (!board) {
      std::fprintf(stderr, "omt: demo board: %s\n", error.c_str());
      return 1;
    }
    app::OfferDemoBoard(form, *board);
    form.Memo1.Append("Demo: a simulated repeater answers on " + board->PortPath() +
                      " as station " + form.nStation.Text() + ". Press [AutomaticGetAll].");
  }

  int rc = 0;
  {
    gui::Window window(form.Main);
    owner = &window;
    prompts.SetOwner(&window);
    window.BindTimer(form.STimer);
    window.show();
    if (autoRead) QTimer::singleShot(100, &window, [&] { console.AutoGetAllClick(); });
    if (screenshot) {
      // With --auto-read the picture waits for the read to finish and its last replies to show.
      auto shoot = std::make_shared<std::function<void()>>();
      *shoot = [&, shoot] {
        if (autoRead && (repeater.WorkerRunning() || link.WorkerBusy.load())) {
          QTimer::singleShot(200, &window, *shoot);
          return;
        }
        window.FlushNow();
        QApplication::processEvents();
        if (!window.grab().save(QString::fromStdString(*screenshot), "PNG")) {
          std::fprintf(stderr, "omt: cannot write %s\n", screenshot->c_str());
          rc = 1;
        }
        window.close();
      };
      QTimer::singleShot(autoRead ? 1500 : 300, &window, *shoot);
    }
    const int loop = app.exec();
    if (!rc) rc = loop;
    owner = nullptr;
    prompts.SetOwner(nullptr);
  }
  // Shut-down stops the receiver, lets a running worker end at its next step, closes the port
  // and writes the settings. A worker may still ask a question meanwhile; it gets Cancel, and
  // the GUI thread keeps taking questions so that it never waits on a worker that waits on it.
  prompts.Close();
  console.hooks.whileWorkerEnds = [] { QApplication::processEvents(QEventLoop::AllEvents, 20); };
  if (!console.FormDestroy() && !rc) rc = 1;
  link.ClosePort();
  if (board) board->Stop();
  return rc;
}
