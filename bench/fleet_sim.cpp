// What a simulated fleet costs while a poller is not asking: for a few fleet sizes, the threads,
// the resident memory it adds and the processor time it takes idle (its boards drift, keep their
// clocks and raise alarms).
//   omt_fleet_sim_bench [SECONDS [N...]]   (default 5 seconds; 20, 100 and 200 boards)
// Memory a size freed is reused by the next, so one size a run gives the truest figure.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "definitions/line_reader.h"
#include "definitions/menu_parser.h"
#include "simulator/fleet_sim.h"
#include "simulator/menu_table.h"

namespace {

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<size_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::atoi(argv[i])));
  if (sizes.empty()) sizes = {20, 100, 200};
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: omt_fleet_sim_bench [SECONDS [N...]]\n");
    return 2;
  }
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
  auto reader = omt::defs::LineReader::Open(OMT_SOURCE_DIR "/data/EG_menu.txt");
  if (!reader) return 1;
  omt::defs::ParaDefStore store{};
  std::string listing;
  if (!omt::defs::ParseMenu(*reader, store, listing).ok) return 1;
  const auto ids = omt::sim::ModelTableIds(OMT_SOURCE_DIR "/data/机型文件/光纤选频远机.txt", store);

  std::printf("%8s %8s %14s %14s %16s\n", "boards", "threads", "added (MB)", "per board (KB)", "idle CPU (%)");
  for (size_t n : sizes) {
    const long before = ResidentKb();
    omt::sim::FleetSim::Options o;
    o.boards = n;
    o.alarmEveryMs = 20000;
    omt::sim::FleetSim fleet(o, [&](omt::sim::RepeaterBoard& b, uint32_t station, uint8_t equipment) {
      omt::sim::AddTableFromDefinitions(b, store, station, equipment, 13, ids);
    });
    std::string why;
    if (!fleet.Start(&why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    const double cpu = CpuSeconds();
    ::sleep(static_cast<unsigned>(seconds));
    const double used = CpuSeconds() - cpu;
    const long added = ResidentKb() - before;
    std::printf("%8zu %8zu %14.1f %14.1f %16.1f\n", n, Threads(), static_cast<double>(added) / 1024.0,
                static_cast<double>(added) / static_cast<double>(n), 100.0 * used / seconds);
    fleet.Stop();
  }
  return 0;
}
