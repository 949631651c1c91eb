// A full read over tcp:// beside the same read over the board's pseudo-terminal, at 9600 baud on
// the simulator's line, and the CPU an idle `omtctl listen` costs over a TCP connection.
//   omt_net_bench [ROUNDS [SECONDS]]     (default 5 reads each way, 60 s of listening)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "definitions/load.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "simulator/menu_table.h"
#include "simulator/net_server.h"
#include "simulator/repeater_sim.h"

using namespace omt;

namespace {

pid_t Spawn(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// Wall seconds and CPU seconds of one run; a failed run is reported and ends the bench.
struct Use {
  double wall = 0, cpu = 0;
};
Use Run(const std::vector<std::string>& argv) {
  const long long start = platform::MonotonicMs();
  rusage u{};
  int status = 0;
  ::wait4(Spawn(argv), &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "omt_net_bench: %s ... %s ended with status %d\n", argv[0].c_str(), argv.back().c_str(),
                 status);
    std::exit(1);
  }
  return {static_cast<double>(platform::MonotonicMs() - start) / 1000.0,
          static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (rounds <= 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: omt_net_bench [ROUNDS [SECONDS]]\n");
    return 2;
  }
  const std::string omtctl = (std::filesystem::path(platform::SelfPath("")).parent_path() / "omtctl").string();
  const platform::DataFolders folders = platform::DefaultDataFolders();
  if (!folders.Found()) {
    std::fprintf(stderr, "omt_net_bench: %s\n", platform::NoDataFolderText(folders).c_str());
    return 1;
  }
  // The demo's board: the shipped menu and model, its line paced at 9600 baud.
  defs::ParaDefStore store{};
  defs::ValueImage image;
  const auto loaded = defs::LoadDefinitions(folders.data, defs::kGsmFiles, store, image);
  if (!loaded.ok()) {
    std::fprintf(stderr, "omt_net_bench: the definitions in %s did not load\n", folders.data.c_str());
    return 1;
  }
  sim::RepeaterSim::Options o;
  o.baud = 9600;
  o.driftEveryMs = 0;
  o.alarmEveryMs = 0;
  sim::RepeaterSim board(o);
  sim::AddTableFromDefinitions(board, store, o.station, o.equipment, 13,
                               sim::ModelTableIds(folders.data + "/机型文件/光纤选频远机.txt", store));
  sim::NetServer server(board.Line());
  std::string why;
  if (!board.Start() || !server.Start("tcp://127.0.0.1:0", &why)) {
    std::fprintf(stderr, "omt_net_bench: cannot serve the board: %s\n", why.c_str());
    return 1;
  }
  // Fetch the list and read every parameter, each packet sent once the last was answered.
  auto read = [&](const std::string& port) {
    return Run({omtctl, "--port", port, "--station", "0000ABCD", "--equipment", "5", "--fast", "get"});
  };
  std::vector<double> pty, tcp;
  for (int i = 0; i < rounds; ++i) {  // alternated, so a busy moment of the machine hits both
    pty.push_back(read(board.PortPath()).wall);
    tcp.push_back(read(server.Address()).wall);
  }
  const double p = Median(pty), t = Median(tcp);
  std::printf("full read at 9600 baud, median of %d\n", rounds);
  std::printf("%-22s %8.3f s\n", "pseudo-terminal", p);
  std::printf("%-22s %8.3f s\n", "tcp:// on loopback", t);
  std::printf("%-22s %8.3f\n", "ratio tcp / pty", t / p);

  // A model table gives the list, so nothing has to answer; the connection then stays silent.
  const Use idle =
      Run({omtctl, "--port", server.Address(), "--model", "13", "listen", "--seconds", std::to_string(seconds)});
  std::printf("idle listen over tcp:// for %.1f s: %.3f s CPU, %.3f %% of one core\n", idle.wall, idle.cpu,
              100.0 * idle.cpu / idle.wall);
  server.Stop();
  board.Stop();
  return 0;
}
