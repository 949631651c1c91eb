// CPU time of `omtctl listen` on a silent line, beside `cat` reading a silent pseudo-terminal:
// what the terminal costs while it waits for reports that do not come.
//   omt_idle_bench [SECONDS]     (default 60)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/pty.h"

using namespace omt;

namespace {

pid_t Spawn(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: omt_idle_bench [SECONDS]\n");
    return 2;
  }
  const std::string omtctl = (std::filesystem::path(platform::SelfPath("")).parent_path() / "omtctl").string();
  platform::Pty forOmtctl, forCat;
  if (!forOmtctl.Ok() || !forCat.Ok()) {
    std::fprintf(stderr, "omt_idle_bench: no pseudo-terminal\n");
    return 1;
  }
  // A model table gives the list, so nothing has to answer; the line then stays silent.
  const long long start = platform::MonotonicMs();
  pid_t ctl =
      Spawn({omtctl, "--port", forOmtctl.SlavePath(), "--model", "13", "listen", "--seconds", std::to_string(seconds)});
  pid_t cat = Spawn({"/bin/cat", forCat.SlavePath()});
  rusage ctlUse{}, catUse{};
  int status = 0;
  ::wait4(ctl, &status, 0, &ctlUse);
  const double wall = static_cast<double>(platform::MonotonicMs() - start) / 1000.0;
  ::kill(cat, SIGTERM);
  ::wait4(cat, nullptr, 0, &catUse);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "omt_idle_bench: omtctl listen ended with status %d\n", status);
    return 1;
  }
  const double ctlCpu = CpuSeconds(ctlUse), catCpu = CpuSeconds(catUse);
  std::printf("silent line for %.1f s (wall)\n", wall);
  std::printf("%-16s %8.3f s CPU  %6.3f %% of one core\n", "omtctl listen", ctlCpu, 100.0 * ctlCpu / wall);
  std::printf("%-16s %8.3f s CPU  %6.3f %% of one core\n", "cat", catCpu, 100.0 * catCpu / wall);
  return 0;
}
