// The real omt-fleet program against simulated boards on pseudo-terminals: one round into SQLite
// with a silent board among them, status and export read back, and a running poller that stores
// a board's own alarm report between polls and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "simulator/modem_device.h"
#include "simulator/repeater_sim.h"
#include "tests/fleet/fleet_rig.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;
using omt::testing::Slurp;
using omt::testing::WaitFor;

namespace {

// Result of one omt-fleet run: `status` stays -1 when the program could not be started or did not
// exit normally, `out` is its standard output and `err` the text it wrote to standard error.
struct Ran {
  int status = -1;
  std::string out, err;
};

// Each test gets its own folder and SQLite database; the simulated boards live in `boards` until
// the fixture is destroyed, so their pseudo-terminals stay open for the whole test.
class FleetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the test's name, so tests and concurrent test
    // processes never share a folder.
    dir = fs::temp_directory_path() / ("fleet_run_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Emptied first, so files left by an earlier run with the same process id and test name cannot
    // be read as this run's results.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The "sqlite:" prefix is the form omt-fleet's `--db` takes; `Rows` strips its seven
    // characters to get the file path.
    db = "sqlite:" + (dir / "fleet.db").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  omt::sim::RepeaterSim& Board(uint32_t station, uint8_t equipment) {
    omt::sim::RepeaterSim::Options o;
    o.station = station;
    o.equipment = equipment;
    o.driftEveryMs = 0;
    // Held by `unique_ptr`, so the reference returned below stays valid when the vector grows for
    // the next board.
    boards.push_back(std::make_unique<omt::sim::RepeaterSim>(o));
    boards.back()->AddDefaultTable();
    // EXPECT and not ASSERT: a fatal assertion needs a void function, and this one returns a
    // reference.
    EXPECT_TRUE(boards.back()->Start());
    return *boards.back();
  }

  // Writes the header and then `rows` as given, so each row must end in its own newline; returns
  // the file's path for the command line.
  std::string Sites(const std::string& rows, const std::string& name = "sites.csv") {
    const auto p = dir / name;
    std::ofstream(p) << "name,port,station,equipment,interval,params\n" << rows;
    return p.string();
  }

  // Runs omt-fleet from the program folder (its data folder), standard input not a terminal.
  Ran Fleet(const std::string& args) {
    // Adjacent literals join `OMT_BIN_DIR` into the string. `timeout` ends a hung program after
    // 120 s, standard error goes to a file, and only standard output comes through the pipe.
    const std::string cmd =
        "cd '" OMT_BIN_DIR "' && timeout 120 ./omt-fleet " + args + " </dev/null 2>'" + (dir / "err").string() + "'";
    Ran r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    // A program stopped by a signal gives -1; one ended by `timeout` exits with 124, which no test
    // here expects.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = Slurp(dir / "err");
    return r;
  }

  // Opened read-only, so polling before omt-fleet has made the file neither creates it nor writes
  // to it, and yields no rows until the tables exist.
  std::vector<std::string> Rows(const std::string& sql) { return omt::testing::SqliteRows(db.substr(7), sql, true); }

  // omt-fleet run in the background, its output in files of the test's folder.
  pid_t Start(const std::string& args, const std::string& tag = "") {
    // `exec` replaces the shell with omt-fleet, so the pid from `fork` is the program itself and
    // SIGTERM reaches it rather than the shell.
    const std::string cmd = "cd '" OMT_BIN_DIR "' && exec ./omt-fleet " + args + " >'" +
                            (dir / ("out" + tag)).string() + "' 2>'" + (dir / ("err" + tag)).string() + "' </dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
      // `_exit` in the child when exec fails skips the parent's exit handlers and buffered output;
      // the caller treats a pid of 0 or below as failure.
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // SIGTERM, then its exit status (-1 when it did not end within 10 s).
  int Terminate(pid_t pid) {
    if (kill(pid, SIGTERM) != 0) return -1;
    int st = 0;
    // Polls for up to 10 s; on timeout the process is killed and reaped, so no zombie outlives the
    // test.
    if (!WaitFor([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 10000)) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  fs::path dir;
  std::string db;
  std::vector<std::unique_ptr<omt::sim::RepeaterSim>> boards;
};

}  // namespace

TEST_F(FleetRun, oneRoundStoresEveryBoardAndASilentOneMakesItExitOne) {
  auto& a = Board(0x0A1B2C3D, 1);
  auto& b = Board(0x00000107, 2);
  auto& quiet = Board(0x00000311, 3);
  quiet.silent = true;
  const auto sites = Sites("north," + a.PortPath() + ",0A1B2C3D,1,60,all\n" +   //
                           "bad row," + a.PortPath() + ",not hex,1,60,all\n" +  //
                           "hill," + b.PortPath() + ",107,2,60,RT_Info\n" +     //
                           "valley," + quiet.PortPath() + ",311,3,60,all\n");
  // One of the three valid sites never answers, so the round must exit with 1 rather than 0.
  const auto run = Fleet("run '" + sites + "' --once --db '" + db + "'");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("sites.csv:3: station \"not hex\" is not one to eight hexadecimal digits"), std::string::npos)
      << run.err;
  // The row that fails to parse is not counted among the round's sites: three remain, one of them
  // silent.
  EXPECT_NE(run.out.find("round 1: 3 sites, 2 answered, 1 not"), std::string::npos) << run.out;

  // SQLite writes the comparisons as 1 or 0: the silent site asked and got nothing, so `answered =
  // asked` is 1 only if both are 0.
  EXPECT_EQ(Rows("SELECT site, result, answered = asked, answered > 0 FROM polls ORDER BY site"),
            (std::vector<std::string>{"hill|complete|1|1", "north|complete|1|1", "valley|no_answer|1|0"}));
  // Every parameter of the full read, only the real-time ones of the other.
  EXPECT_EQ(Rows("SELECT count(*) FROM readings WHERE site = 'north'"),
            std::vector<std::string>{std::to_string(a.ParamCount())});
  // The `RT_Info` site must store no parameter outside the 0x05 range.
  EXPECT_EQ(Rows("SELECT count(*) FROM readings WHERE site = 'hill' AND param_id NOT LIKE '0x05%'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(Rows("SELECT value_text FROM readings WHERE site = 'north' AND param_id = '0x0101'"),
            std::vector<std::string>{"0A1B2C3D"});
  EXPECT_EQ(Rows("SELECT count(*) > 0 FROM readings WHERE site = 'hill' AND value_num IS NOT NULL"),
            std::vector<std::string>{"1"});

  const auto status = Fleet("status --json --db '" + db + "'");
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("{\"site\":\"valley\",\"result\":\"no_answer\",\"age_s\":"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("{\"site\":\"north\",\"result\":\"complete\""), std::string::npos) << status.out;

  const auto csv = Fleet("export --since 2000-01-01 --site hill --csv --db '" + db + "'");
  EXPECT_EQ(csv.status, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "site,param,time,value,unit");
  size_t rows = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("hill,0x05", 0), 0u) << line;
    ++rows;
  }
  // The export's row count must equal the database's count for that site, so no stored reading is
  // left out of the CSV.
  EXPECT_EQ(std::to_string(rows), Rows("SELECT count(*) FROM readings WHERE site = 'hill'").at(0));
  // Nothing at or after a time to come.
  EXPECT_EQ(Fleet("export --since 2999-01-01 --csv --db '" + db + "'").out, "site,param,time,value,unit\n");
}

TEST_F(FleetRun, badInputExitsTwo) {
  auto& a = Board(0x0A1B2C3D, 1);
  const struct {
    std::string args, says;
  } cases[] = {
      {"run '" + Sites("x," + a.PortPath() + ",nothex,1,60,all\n", "bad.csv") + "' --once --db '" + db + "'",
       "no site to poll"},
      {"run '" + (dir / "missing.csv").string() + "' --once", "missing.csv"},
      {"run '" + Sites("x," + a.PortPath() + ",1,1,60,all\n", "good.csv") + "' --once --db mysql://u:secret@h/db",
       "unknown kind of database \"mysql\""},
      {"status --db 'sqlite:" + (dir / "none.db").string() + "'", "no database at"},
      {"export --since yesterday --db '" + db + "'", "--since wants an ISO 8601 time"},
      {"frobnicate", "bad arguments"},
  };
  for (const auto& c : cases) {
    const auto r = Fleet(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
  }
}

TEST_F(FleetRun, anAlarmReportBetweenPollsIsAcknowledgedAndStoredAtOnce) {
  auto& a = Board(0x0A1B2C3D, 1);
  // An interval of 10 s, so the later check can tell reports between polls from the polls
  // themselves.
  const auto sites = Sites("north," + a.PortPath() + ",0A1B2C3D,1,10,all\n");
  const pid_t pid = Start("run '" + sites + "' --db '" + db + "'");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitFor([&] { return Rows("SELECT count(*) FROM polls") == std::vector<std::string>{"1"}; }, 30000));
  a.SetAlarm(0x0302, true);
  EXPECT_TRUE(WaitFor(
      [&] {
        // A report stored outside any poll has no poll id, so `poll_id` must be NULL.
        return Rows("SELECT param_id, state, source, poll_id FROM alarms WHERE source = 'report'") ==
               std::vector<std::string>{"0x0302|raised|report|NULL"};
      },
      10000))
      << Slurp(dir / "err");
  EXPECT_TRUE(WaitFor([&] { return a.AcksReceived() >= 1; }, 5000));
  a.SetAlarm(0x0302, false);
  EXPECT_TRUE(WaitFor(
      [&] {
        return Rows("SELECT state FROM alarms WHERE source = 'report' ORDER BY at") ==
               std::vector<std::string>{"raised", "cleared"};
      },
      10000));
  // Still one poll: the interval has not passed, the reports came on their own.
  EXPECT_EQ(Rows("SELECT count(*) FROM polls"), std::vector<std::string>{"1"});
  // The next when due, ten seconds after the first began, and the one after that.
  EXPECT_TRUE(WaitFor([&] { return Rows("SELECT count(*) FROM polls") == std::vector<std::string>{"3"}; }, 40000));
  const auto starts = Rows("SELECT started_at FROM polls ORDER BY started_at");
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 1; i < starts.size(); ++i) {
    // Ten seconds apart (to the second: the wait ends within a tick of being due).
    const auto seconds = [](const std::string& t) {
      // `started_at` holds minutes at positions 14 to 15 and seconds with their fraction at 17 to
      // 22: "…12:05:09.500" gives 9.5 + 60 × 5 = 309.5.
      return std::stod(t.substr(17, 6)) + 60 * std::stoi(t.substr(14, 2));
    };
    // Adding 3600 before the modulus handles the hour rolling over: 59:55.0 is 3595 and 00:05.0 is
    // 5, and (5 − 3595 + 3600) mod 3600 = 10.
    EXPECT_NEAR(std::fmod(seconds(starts[i]) - seconds(starts[i - 1]) + 3600, 3600), 10.0, 1.0) << starts[i];
  }

  EXPECT_EQ(Terminate(pid), 0) << Slurp(dir / "err");
  // A clean stop must leave no lease behind for other pollers to wait out.
  EXPECT_EQ(Rows("SELECT count(*) FROM leases"), std::vector<std::string>{"0"});
}

TEST_F(FleetRun, sigtermMidPollEndsTheExchangeWritesNoHalfPollAndLetsTheLeaseGo) {
  auto& quiet = Board(0x00000311, 3);
  quiet.silent = true;  // the list is asked again and again: a poll that lasts
  const auto sites = Sites("valley," + quiet.PortPath() + ",311,3,60,all\n");
  const pid_t pid = Start("run '" + sites + "' --db '" + db + "'");
  ASSERT_GT(pid, 0);
  // The lease row and a frame received by the board show the poll is mid-exchange when the signal
  // is sent.
  ASSERT_TRUE(WaitFor([&] { return Rows("SELECT site FROM leases") == std::vector<std::string>{"valley"}; }, 10000));
  ASSERT_TRUE(WaitFor([&] { return !quiet.Frames().empty(); }, 5000));
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(Terminate(pid), 0) << Slurp(dir / "err");
  // Left to run, the list's wait on a silent board lasts over 5 s: the stop cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(4));
  // Stopped mid-poll, neither a poll row nor the lease may remain.
  EXPECT_EQ(Rows("SELECT count(*) FROM polls"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows("SELECT count(*) FROM leases"), std::vector<std::string>{"0"});
}

TEST_F(FleetRun, aSiteBehindAModemIsPolledByShortMessages) {
  auto& board = Board(0x00000520, 4);
  omt::sim::ModemSim::Options m;
  m.networkDelayMs = 100;
  m.statusReportDelayMs = 50;
  omt::sim::ModemSimLine modem(m);
  modem.AddBoard("13912345678", board.Board());
  ASSERT_TRUE(modem.Start());
  const auto p = dir / "sms.csv";
  // Modem sites use a header of their own, with a phone column and no interval; the two parameters
  // are separated by a space.
  std::ofstream(p) << "name,port,phone,station,equipment,params\n"
                   << "far," << modem.PortPath() << ",13912345678,520,4,0x0501 0x0502\n";
  const auto run = Fleet("run '" + p.string() + "' --once --db '" + db + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Rows("SELECT site, result, answered, asked FROM polls"), std::vector<std::string>{"far|complete|2|2"});
  EXPECT_EQ(Rows("SELECT param_id FROM readings ORDER BY param_id"), (std::vector<std::string>{"0x0501", "0x0502"}));
  // The packets travelled as messages to the board's number, not on its own line.
  EXPECT_FALSE(modem.Modem().With([](omt::sim::ModemSim& s) { return s.Sent().empty(); }));
}

TEST_F(FleetRun, twoPollersOnOneDatabaseShareARoundWithoutPollingASiteTwice) {
  std::string rows;
  for (int i = 1; i <= 4; ++i) {
    auto& b = Board(0x00000700 + static_cast<uint32_t>(i), 1);
    // Each answer waits 400 ms, so both pollers are still running while the four sites are handed
    // out.
    b.delayMs = 400;  // polls that last, so the two pollers meet
    rows += "s" + std::to_string(i) + "," + b.PortPath() + "," + std::to_string(700 + i) + ",1,60,all\n";
  }
  const auto sites = Sites(rows);
  const pid_t a = Start("run '" + sites + "' --once --poller A --db '" + db + "'", "A");
  const pid_t b = Start("run '" + sites + "' --once --poller B --db '" + db + "'", "B");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  int sa = 0, sb = 0;
  EXPECT_TRUE(WaitFor([&] { return waitpid(a, &sa, WNOHANG) == a; }, 60000));
  EXPECT_TRUE(WaitFor([&] { return waitpid(b, &sb, WNOHANG) == b; }, 60000));
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << Slurp(dir / "errA");
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << Slurp(dir / "errB");
  // Each site polled exactly once and completed, whichever poller took it.
  EXPECT_EQ(Rows("SELECT site, count(*), min(result) FROM polls GROUP BY site ORDER BY site"),
            (std::vector<std::string>{"s1|1|complete", "s2|1|complete", "s3|1|complete", "s4|1|complete"}));
  EXPECT_EQ(Rows("SELECT count(*) FROM leases"), std::vector<std::string>{"0"});
}

// Pollers started one after another within the sites' interval share the round; a poller run
// again polls again.
TEST_F(FleetRun, aSecondPollerWithinTheIntervalLeavesTheRoundToTheFirst) {
  std::string rows;
  for (int i = 1; i <= 3; ++i) {
    auto& b = Board(0x00000800 + static_cast<uint32_t>(i), 1);
    rows += "t" + std::to_string(i) + "," + b.PortPath() + "," + std::to_string(800 + i) + ",1,60,RT_Info\n";
  }
  const auto sites = Sites(rows);
  // A polls all three sites, B finds them polled within the interval and polls none, and A run
  // again polls all three: 3 + 0 + 3 = 6, all under A.
  for (const char* poller : {"A", "B", "A"}) {
    const auto run = Fleet("run '" + sites + "' --once --poller " + poller + " --db '" + db + "'");
    EXPECT_EQ(run.status, 0) << poller << ": " << run.err;
  }
  EXPECT_EQ(Rows("SELECT poller, count(*) FROM polls GROUP BY poller ORDER BY poller"),
            (std::vector<std::string>{"A|6"}));
}
