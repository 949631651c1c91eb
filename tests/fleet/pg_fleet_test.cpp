// omt-fleet run against a PostgreSQL database over a fleet from omt-sim --boards: two pollers
// sharing a round without a site polled twice, a poller killed mid-round whose sites the other
// takes over once its leases have run out with no half-written poll left behind, and a server
// stopped mid-run whose polls wait on disk and are written once it is back.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/fleet/fleet_rig.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;
using omt::testing::PgCluster;
using omt::testing::Slurp;
using omt::testing::WaitFor;

namespace {

// A program of ours in the background, its output in files; SIGKILLed at the end if still there.
struct Process {
  pid_t pid = -1;
  Process() = default;
  Process(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
      // From the program folder, where the data folder is.
      if (::chdir(OMT_BIN_DIR) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  Process(Process&& o) noexcept : pid(std::exchange(o.pid, -1)) {}
  Process& operator=(Process&& o) noexcept {
    std::swap(pid, o.pid);
    return *this;
  }
  ~Process() { Kill(); }
  void Kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // Its exit status once it ended within `ms`; -1 otherwise.
  int Wait(int ms) {
    int st = 0;
    if (pid <= 0 || !WaitFor([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, ms)) return -1;
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  int Terminate() {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    return Wait(15000);
  }
};

class PgFleet : public omt::testing::PgSuite {
 protected:
  void SetUp() override {
    PgSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir = fs::temp_directory_path() / ("pg_fleet_" + std::to_string(::getpid()) + "_" + std::to_string(number));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Starts omt-sim with `boards` boards (all slow with `slow`) and writes the sites file for them.
  void Fleet(int boards, int interval, bool slow = false) {
    const fs::path out = dir / "sim.out";
    std::vector<std::string> args = {OMT_BIN_DIR "/omt-sim", "--boards", std::to_string(boards), "--alarm-every", "0"};
    for (int k = 0; slow && k < boards; ++k) args.insert(args.end(), {"--slow", std::to_string(k)});
    sim = Process(args, out, dir / "sim.err");
    ASSERT_TRUE(WaitFor([&] { return Slurp(out).find("ready:") != std::string::npos; }, 20000))
        << Slurp(dir / "sim.err");
    std::ofstream sites(dir / "sites.csv");
    sites << "name,port,station,equipment,interval,params\n";
    const std::regex board(R"(board (\d+) port (\S+) station ([0-9A-F]{8}) equipment (\d+) fault \S+)");
    std::istringstream lines(Slurp(out));
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_match(line, m, board)) continue;
      sites << "s" << m[1] << "," << m[2] << "," << m[3] << "," << m[4] << "," << interval << ",0x0501 0x0503\n";
      ++n;
    }
    ASSERT_EQ(n, boards);
  }

  Process Poller(const std::string& name, bool once) {
    std::vector<std::string> args = {
        OMT_BIN_DIR "/omt-fleet",         "run", (dir / "sites.csv").string(), "--db", url, "--poller", name, "--queue",
        (dir / ("queue" + name)).string()};
    if (once) args.push_back("--once");
    return Process(args, dir / ("out" + name), dir / ("err" + name));
  }

  void Exec(const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
  }
  std::string One(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() ? std::string() : rows[0];
  }

  fs::path dir;
  Process sim;
};

// Every poll written whole: as many readings as it says were answered.
constexpr const char* kHalfWritten =
    "SELECT count(*) FROM polls p WHERE p.answered <> (SELECT count(*) FROM readings r WHERE r.poll_id = p.id)";

}  // namespace

TEST_F(PgFleet, twoPollersShareOneRoundWithoutPollingASiteTwice) {
  // Slow boards: polls that last, so that both pollers reach for each site while the other may
  // hold it (a --once run counts only polls begun since its own start as this round's).
  ASSERT_NO_FATAL_FAILURE(Fleet(8, 60, true));
  Process a = Poller("A", true);
  Process b = Poller("B", true);
  // 0 or 1: every site answered or not is the poller's business here; 2 would be bad input.
  const int sa = a.Wait(90000), sb = b.Wait(90000);
  EXPECT_TRUE(sa == 0 || sa == 1) << sa << Slurp(dir / "errA");
  EXPECT_TRUE(sb == 0 || sb == 1) << sb << Slurp(dir / "errB");
  EXPECT_EQ(One("SELECT count(DISTINCT site) || '|' || count(*) FROM polls"), "8|8");
  EXPECT_EQ(One(kHalfWritten), "0");
  EXPECT_EQ(One("SELECT count(*) FROM leases"), "0");
}

TEST_F(PgFleet, aKilledPollersSitesAreTakenOverOnceItsLeasesRunOut) {
  const int interval = 10;
  // Slow boards: a poll lasts long enough to be caught in the middle.
  ASSERT_NO_FATAL_FAILURE(Fleet(6, interval, true));
  // A first, so that it is the one in the middle of polls when B has joined: a poller refused a
  // lease looks again an interval later, so the one that started first keeps winning.
  Process a = Poller("A", false);
  auto aHolds = [&] {
    return One("SELECT to_regclass('leases') IS NOT NULL") == "t" &&
           !Rows("SELECT site FROM leases WHERE holder = 'A'").empty();
  };
  ASSERT_TRUE(WaitFor(aHolds, 30000)) << Slurp(dir / "errA");
  Process b = Poller("B", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // A in the middle of a poll: it holds a site's lease.
  ASSERT_TRUE(WaitFor(aHolds, 30000)) << Slurp(dir / "errA");
  a.Kill();
  const std::string killedAt = One("SELECT round(extract(epoch from clock_timestamp()) * 1000)::bigint");
  EXPECT_EQ(One(kHalfWritten), "0");
  const auto held = Rows("SELECT site FROM leases WHERE holder = 'A' ORDER BY site");
  ASSERT_FALSE(held.empty());
  // The lease outlives its poller by its length (minutes); run the clock on for the dead one's.
  Exec("UPDATE leases SET until_ms = 0 WHERE holder = 'A'");

  // Every site is polled by B after the kill, those A held included.
  EXPECT_TRUE(WaitFor(
      [&] {
        return One("SELECT count(DISTINCT site) FROM polls WHERE poller = 'B' AND"
                   " round(extract(epoch from started_at) * 1000)::bigint > " +
                   killedAt) == "6";
      },
      3 * interval * 1000))
      << Slurp(dir / "errB");
  EXPECT_EQ(b.Terminate(), 0) << Slurp(dir / "errB");
  EXPECT_EQ(One(kHalfWritten), "0");
  // No site was polled twice within one interval, by either poller.
  EXPECT_EQ(One("SELECT count(*) FROM (SELECT started_at - lag(started_at) OVER (PARTITION BY site ORDER BY started_at)"
                " AS gap FROM polls) g WHERE gap < interval '" +
                std::to_string(interval - 1) + " seconds'"),
            "0")
      << ::testing::PrintToString(Rows("SELECT site, poller, started_at FROM polls ORDER BY site, started_at"));
  EXPECT_EQ(One("SELECT count(*) FROM leases"), "0");
}

TEST_F(PgFleet, pollsWhileTheServerIsStoppedWaitOnDiskAndAreWrittenOnceItIsBack) {
  const int interval = 10;
  ASSERT_NO_FATAL_FAILURE(Fleet(3, interval));
  Process a = Poller("A", false);
  ASSERT_TRUE(WaitFor([&] { return One("SELECT to_regclass('polls') IS NOT NULL") == "t"; }, 20000));
  ASSERT_TRUE(WaitFor([&] { return One("SELECT count(*) FROM polls") == "3"; }, 20000)) << Slurp(dir / "errA");

  auto nowMs = [] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  const std::string stoppedAt = nowMs();
  cluster->Stop();
  struct Restart {
    ~Restart() { cluster->Start(); }
  } restart;
  auto waiting = [&] {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "queueA"))
      if (e.path().extension() == ".rec") ++n;
    return n;
  };
  // A round goes by with the database away: its polls wait in the folder.
  EXPECT_TRUE(WaitFor([&] { return waiting() >= 3; }, 3 * interval * 1000)) << Slurp(dir / "errA");
  const std::string startedAt = nowMs();
  ASSERT_TRUE(cluster->Start()) << cluster->Why();

  EXPECT_TRUE(WaitFor([&] { return waiting() == 0; }, 3 * interval * 1000)) << Slurp(dir / "errA");
  EXPECT_EQ(a.Terminate(), 0) << Slurp(dir / "errA");
  // Every site's poll of the round the database missed is there, and each poll once.
  EXPECT_EQ(One("SELECT count(DISTINCT site) FROM polls WHERE round(extract(epoch from started_at) * 1000) BETWEEN " +
                stoppedAt + " AND " + startedAt),
            "3");
  EXPECT_EQ(One("SELECT count(*) - count(DISTINCT (site, started_at)) FROM polls"), "0");
  EXPECT_EQ(One(kHalfWritten), "0");
}
