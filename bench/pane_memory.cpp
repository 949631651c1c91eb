// Memory of the window while the message pane takes hours of continuous query and alarm lines:
// the real form and window (off-screen), lines appended as a query round every second and an
// alarm report every minute would add them, the window updated as often as it is on screen.
// Prints the process's resident size every simulated 15 minutes; it stays flat once the pane
// holds as many lines as it keeps.
//   omt_pane_bench [HOURS]     (default 2)
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console/model/main_form.h"
#include "gui/window.h"

namespace {

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

std::string HexLine(const char* head, int bytes, int seed) {
  static const char kDigits[] = "0123456789abcdef";
  std::string line = head;
  for (int i = 0; i < bytes; ++i) {
    const int v = (seed * 31 + i * 7) & 0xFF;
    line += kDigits[v >> 4];
    line += kDigits[v & 15];
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 2;
  if (!(hours > 0)) {
    std::fprintf(stderr, "usage: omt_pane_bench [HOURS]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qargc = 1;
  char name[] = "omt_pane_bench";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  omt::ui::MainForm form;
  omt::gui::Window window(form.Main);
  window.show();
  window.FlushNow();

  std::printf("%-10s %10s %12s %14s\n", "simulated", "lines", "pane keeps", "resident (MB)");
  const long seconds = static_cast<long>(hours * 3600);
  long lines = 0;
  for (long s = 1; s <= seconds; ++s) {
    // One round of the readings: each packet sent and its answer, as the traffic log shows them.
    for (int packet = 0; packet < 3; ++packet) {
      form.Memo1.Append(HexLine("Send:", 24, static_cast<int>(s) + packet));
      form.Memo1.Append(HexLine("Rec :", 60, static_cast<int>(s) - packet));
      lines += 2;
    }
    if (s % 60 == 0) {
      form.Memo1.Append("告警: 0x0301 下行输出功率过载告警 1");
      form.Memo1.Append(HexLine("Rec :", 40, static_cast<int>(s)));
      lines += 2;
    }
    if (s % 5 == 0) {
      window.FlushNow();
      QCoreApplication::processEvents();
    }
    if (s % 900 == 0)
      std::printf("%6ld min %10ld %12zu %14.1f\n", s / 60, lines, form.Memo1.Lines().size(), ResidentKb() / 1024.0);
  }
  return 0;
}
