// The terminal's window: the console's form model shown with Qt.
//   omt                        runs the window
//   omt --screenshot FILE.png  renders the window after start-up into FILE.png and exits
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "console/model/main_form.h"
#include "gui/prompts.h"
#include "gui/window.h"

using namespace omt;

int main(int argc, char** argv) {
  std::optional<std::string> screenshot;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: omt [--screenshot FILE.png]\n");
      return 0;
    }
  }
  // A screenshot needs no screen: without a display, draw off-screen.
  if (screenshot && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  ui::MainForm form;
  gui::GuiPrompts prompts;
  form.prompts = &prompts;

  gui::Window window(form.Main);
  form.ShowModal = [&window](ui::Form& dialog) { gui::ShowModalForm(dialog, &window); };
  prompts.SetOwner(&window);
  window.BindTimer(form.STimer);
  window.show();

  int rc = 0;
  if (screenshot) {
    QTimer::singleShot(300, &window, [&] {
      window.FlushNow();
      QApplication::processEvents();
      if (!window.grab().save(QString::fromStdString(*screenshot), "PNG")) {
        std::fprintf(stderr, "omt: cannot write %s\n", screenshot->c_str());
        rc = 1;
      }
      QApplication::quit();
    });
  }
  const int loop = app.exec();
  return rc ? rc : loop;
}
