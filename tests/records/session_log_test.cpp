/*
 * Tests SessionLog from the outside. The log stamps each appended line with the local time and
 * writes it to a day-named file in a folder. Each test gets a fresh temporary folder from SetUp,
 * which TearDown removes. The test builds the log from SessionLogOptions, often with an injected
 * clock or stop callback, and reads the files back through Slurp, NamesIn and LogLines. The cases
 * cover order under concurrent appends, flushing by the destructor, the size cap, the change of
 * day at midnight, switching off, and how an unusable target stops the log with one notice whose
 * text is checked.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/texts.h"
#include "records/session_log.h"
#include "tests/support/fifo.h"

namespace fs = std::filesystem;
using namespace omt::records;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, since
// the failed stream gives an empty iterator range.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes in binary mode over any existing file; the temporary stream flushes and closes
// at the end of the statement.
void Spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Builds a time point from local calendar fields; tm_isdst = -1 lets mktime decide about daylight
// saving, so LocalAt(2026, 3, 1, 23, 59, 59) is read back as the stamp "2026-03-01 23:59:59.000".
WallClock::time_point LocalAt(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
  tm.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&tm));
}

// Sorted so the result does not depend on directory_iterator's unspecified order; for day-named
// log files this is also date order.
std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every log line of the folder, files taken in name order.
std::vector<std::string> LogLines(const fs::path& dir) {
  std::vector<std::string> lines;
  for (auto& name : NamesIn(dir)) {
    std::istringstream in(Slurp(dir / name));
    // getline drops the '\n', so each entry is one log line without its break.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  return lines;
}

// Counts the stop notices and keeps the last.
struct Notices {
  // Locked by the sink and by the tests before they read count or last, since the sink may run on
  // another thread.
  std::mutex mu;
  int count = 0;
  std::string last;
  // The callback captures this, so the Notices must outlive any log holding it.
  std::function<void(const omt::Message&)> Sink() {
    return [this](const omt::Message& why) {
      std::lock_guard lock(mu);
      ++count;
      last = omt::console::Text(why);
    };
  }
};

class SessionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("omt_log_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

}  // namespace

TEST_F(SessionLogTest, aBurstFromSeveralThreadsIsWrittenInOrderWithStampsAndFlushedAtShutdown) {
  // 4 threads × 500 lines: 2000 lines expected in all.
  constexpr int kThreads = 4, kLines = 500;
  const fs::path logs = dir_ / "logs";
  Notices notices;
  {
    // Scoped to this block so the destructor has run before the files are read.
    SessionLog log({.folder = logs.string(), .onStopped = notices.Sink()});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) log.Append("故障告警 t" + std::to_string(t) + " n" + std::to_string(i));
      });
    for (auto& th : threads) th.join();
  }  // no Flush: the destructor must write what is queued

  const auto lines = LogLines(logs);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  // A millisecond stamp, two spaces, then the text; the groups capture the stamp, the thread
  // number and the line number.
  const std::regex shape(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})  故障告警 t(\d) n(\d+))");
  std::vector<int> next(kThreads, 0);
  std::string lastStamp;
  for (auto& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
    // The fixed-width stamp sorts like time as a string, so the lines must appear in nondecreasing
    // time.
    EXPECT_LE(lastStamp, m[1].str()) << l;
    lastStamp = m[1].str();
    const int t = std::stoi(m[2].str());
    // Within one thread the numbers must run 0, 1, 2, … with none lost or reordered, while threads
    // may interleave freely.
    EXPECT_EQ(std::stoi(m[3].str()), next[t]) << l;
    next[t] = std::stoi(m[3].str()) + 1;
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
  EXPECT_EQ(notices.count, 0);
}

TEST_F(SessionLogTest, theCapRemovesTheOldestFilesAndLeavesOtherFilesAlone) {
  // Two older day files of 601 bytes each (600 plus the break) and one unrelated file that the cap
  // must neither count nor delete.
  Spit(dir_ / "omt-2026-01-01.log", std::string(600, 'a') + "\n");
  Spit(dir_ / "omt-2026-01-02.log", std::string(600, 'b') + "\n");
  Spit(dir_ / "notes.txt", std::string(1000, 'n'));
  std::atomic<int> hour{12};
  // Cap of 1500 bytes; the clock is fixed at 2026-01-03 12:00, so every new line belongs to that
  // day.
  SessionLog log({.folder = dir_.string(), .capBytes = 1500, .clock = [&] { return LocalAt(2026, 1, 3, hour, 0, 0); }});
  const std::string text(30, 'x');  // 56 bytes a line with stamp and break
  // A quarter of the cap is 375 bytes, below the 560 written here, hence the _0002 part expected
  // below.
  for (int i = 0; i < 10; ++i) log.Append(text);
  log.Flush();
  // 1202 old + 560 new passes 1500: the first day goes, the second stays. Past a quarter of the
  // cap the day goes on in a second part.
  EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"notes.txt", "omt-2026-01-02.log", "omt-2026-01-03.log",
                                                     "omt-2026-01-03_0002.log"}));

  // 40 more lines, 2240 bytes, far past the cap, so older files must go until the log files fit
  // again.
  for (int i = 0; i < 40; ++i) log.Append(text);
  log.Flush();
  uint64_t total = 0;
  auto names = NamesIn(dir_);
  // Only log files count against the cap; notes.txt is left out of the sum.
  for (auto& n : names)
    if (n != "notes.txt") total += fs::file_size(dir_ / n);
  EXPECT_LE(total, 1500u);
  EXPECT_EQ(names.front(), "notes.txt");
  EXPECT_EQ(fs::file_size(dir_ / "notes.txt"), 1000u);
  // The 2026-01-02 file, the oldest log left after the first flush, is gone by now.
  EXPECT_TRUE(std::find(names.begin(), names.end(), "omt-2026-01-02.log") == names.end());
  // The newest line is still there.
  EXPECT_EQ(LogLines(dir_).back(), "2026-01-03 12:00:00.000  " + text);
}

TEST_F(SessionLogTest, aLineAfterMidnightGoesToTheNextDaysFile) {
  std::atomic<bool> late{false};
  {
    SessionLog log({.folder = dir_.string(),
                    .clock = [&] { return late ? LocalAt(2026, 3, 2, 0, 0, 0) : LocalAt(2026, 3, 1, 23, 59, 59); }});
    log.Append("before");
    late = true;
    log.Append("after");
  }
  EXPECT_EQ(Slurp(dir_ / "omt-2026-03-01.log"), "2026-03-01 23:59:59.000  before\n");
  EXPECT_EQ(Slurp(dir_ / "omt-2026-03-02.log"), "2026-03-02 00:00:00.000  after\n");
}

TEST_F(SessionLogTest, switchedOffItWritesNothing) {
  const fs::path logs = dir_ / "logs";
  {
    // Disabled from the start: not even the folder may be created.
    SessionLog log({.folder = logs.string(), .enabled = false});
    log.Append("never");
    log.Flush();
  }
  EXPECT_FALSE(fs::exists(logs));

  {
    SessionLog log({.folder = logs.string()});
    // The embedded break comes out as a space, as the check below shows, so the entry stays one
    // line.
    log.Append("kept\nacross lines");
    // Lines appended after switching off are dropped; the earlier one stays.
    log.SetEnabled(false);
    log.Append("dropped");
    log.Flush();
  }
  const auto lines = LogLines(logs);
  ASSERT_EQ(lines.size(), 1u);
  // substr(23) skips the 23-character stamp "YYYY-MM-DD HH:MM:SS.mmm", leaving the two separating
  // spaces and the text.
  EXPECT_EQ(lines[0].substr(23), "  kept across lines");
}

TEST_F(SessionLogTest, anUnwritableFolderOrSomethingNotAFileStopsTheLogWithOneNotice) {
  // A plain file, so a folder path beneath it cannot be created.
  Spit(dir_ / "plain", "a file, not a folder");
  struct Case {
    const char* what;
    SessionLogOptions options;
    const char* says;
  };
  std::vector<Case> cases = {
      {"folder under a file", {.folder = (dir_ / "plain" / "logs").string()}, "cannot create the log folder"},
  };
  // In place of the log file: never waited on, never written into.
  ASSERT_TRUE(omt::testing::MakeFifo((dir_ / "fifo").string()));
  cases.push_back({"FIFO", {.file = (dir_ / "fifo").string()}, "fifo: not a regular file"});
  // A character device given as the log file is refused like the FIFO.
  cases.push_back({"device", {.file = "/dev/full"}, "/dev/full: not a regular file"});
  if (::geteuid() != 0) {  // root writes into read-only folders anyway
    fs::create_directories(dir_ / "ro");
    ::chmod((dir_ / "ro").c_str(), 0555);
    cases.push_back({"read-only folder", {.folder = (dir_ / "ro").string()}, "cannot open"});
  }
  for (auto& c : cases) {
    Notices notices;
    c.options.onStopped = notices.Sink();
    SessionLog log(c.options);
    // 1000 lines are queued before the flush, so the failure meets pending work.
    for (int i = 0; i < 1000; ++i) log.Append("line " + std::to_string(i));
    // The flush runs inside ReturnsWithoutTheOtherEnd on the FIFO path for every case, and its
    // result must be true.
    EXPECT_TRUE(omt::testing::ReturnsWithoutTheOtherEnd((dir_ / "fifo").string(), [&] { log.Flush(); })) << c.what;
    EXPECT_TRUE(log.Stopped()) << c.what;
    // Further appends and a flush after the stop must not raise a second notice.
    for (int i = 0; i < 100; ++i) log.Append("after the stop");
    log.Flush();
    std::lock_guard lock(notices.mu);
    EXPECT_EQ(notices.count, 1) << c.what;
    EXPECT_NE(notices.last.find(c.says), std::string::npos) << notices.last;
  }
}

// The disk filling up, made here by a file-size limit in a process of its own.
TEST_F(SessionLogTest, aFileThatCannotGrowStopsTheLogWithOneNotice) {
  // The threadsafe style starts the child by re-running the test binary rather than forking the
  // running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = (dir_ / "full.log").string();
  auto full = [&] {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process, so the log sees an error it can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte limit; each line is at least 32 bytes with stamp and break, so 1000 lines go
    // well past it.
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    Notices notices;
    SessionLogOptions o;
    o.file = file;
    o.onStopped = notices.Sink();
    SessionLog log(o);
    for (int i = 0; i < 1000; ++i) log.Append("line " + std::to_string(i));
    log.Flush();
    std::lock_guard lock(notices.mu);
    // _Exit skips destructors, so the exit code carries only these checks: 0 when the log stopped
    // with one notice holding EFBIG's text.
    std::_Exit(log.Stopped() && notices.count == 1 && notices.last.find("File too large") != std::string::npos ? 0 : 1);
  };
  EXPECT_EXIT(full(), ::testing::ExitedWithCode(0), "");
}

// Why the log stopped, word for word, as the pane line carries it.
TEST_F(SessionLogTest, theStopNoticeReadsWordForWord) {
  Spit(dir_ / "plain", "a file, not a folder");
  ASSERT_TRUE(omt::testing::MakeFifo((dir_ / "fifo").string()));
  struct Case {
    SessionLogOptions options;
    std::string said;
  } cases[] = {
      {{}, "no log folder given"},
      {{.folder = (dir_ / "plain" / "logs").string()},
       "cannot create the log folder " + (dir_ / "plain" / "logs").string() + ": Not a directory"},
      {{.file = (dir_ / "fifo").string()}, (dir_ / "fifo").string() + ": not a regular file"},
  };
  // Each case appends one line and flushes; the last notice must equal the expected text exactly,
  // and the empty options must give "no log folder given".
  for (auto& c : cases) {
    Notices notices;
    c.options.onStopped = notices.Sink();
    SessionLog log(c.options);
    log.Append("line");
    EXPECT_TRUE(omt::testing::ReturnsWithoutTheOtherEnd((dir_ / "fifo").string(), [&] { log.Flush(); })) << c.said;
    std::lock_guard lock(notices.mu);
    EXPECT_EQ(notices.last, c.said);
  }
}
