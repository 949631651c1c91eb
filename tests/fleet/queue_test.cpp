// The queue in front of a store: results wait on disk while the database is away and are written
// in order, each once, when it is back; a full queue drops its oldest and says so.
#include "fleet/queue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fleet/time_text.h"
#include "tests/fleet/fleet_rig.h"

namespace fs = std::filesystem;
using namespace omt::fleet;

namespace {

// A database that is away when told, and refuses the poll keyed "bad" as a wrong request.
class FakeStore final : public Store {
 public:
  bool* away;
  std::vector<std::string>* written;
  FakeStore(bool* a, std::vector<std::string>* w) : away(a), written(w) {}
  int SchemaVersion() override { return kSchemaVersion; }
  void PutSites(const std::vector<Site>&) override {}
  void PutPoll(const PollRecord& p) override { Put(p.key); }
  void PutReport(const ReportRecord& r) override { Put(r.key); }
  bool TakeLease(const std::string&, const std::string&, int) override { return true; }
  void ReleaseLease(const std::string&, const std::string&) override {}
  std::optional<TimeMs> LastStart(const std::string&) override { return std::nullopt; }
  std::optional<TimeMs> LastStartByOthers(const std::string&, const std::string&) override { return std::nullopt; }
  std::vector<SiteStatus> Status() override { return {}; }
  void Readings(TimeMs, const std::string&, const std::function<void(const std::string&, const Reading&)>&) override {}

 private:
  void Put(const std::string& key) {
    if (*away) throw StoreError("away", true);
    if (key == "bad") throw StoreError("a value the database refuses", false);
    written->push_back(key);
  }
};

PollRecord Poll(const std::string& key, TimeMs start = 1765612800000) {
  PollRecord p = omt::testing::SamplePoll(
      key, start, {{0x0501, start + 100, -41.5, "-41.5", "dBm"}, {0x0004, start + 100, std::nullopt, "SIM ℃", ""}});
  p.result = "complete";
  p.asked = 2;
  return p;
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("fleet_queue_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<QueuedStore> Queue(size_t maxRecords = 100, size_t maxBytes = 1 << 20) {
    QueueOptions o;
    o.dir = (dir / "queue").string();
    o.maxRecords = maxRecords;
    o.maxBytes = maxBytes;
    o.retryMs = 0;
    o.lost = [this](const QueueLoss& l) { losses.push_back(l); };
    return std::make_unique<QueuedStore>(std::make_unique<FakeStore>(&away, &written), o);
  }
  std::vector<fs::path> Files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir / "queue"))
      if (e.path().extension() == ".rec") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
  bool away = false;
  std::vector<std::string> written;
  std::vector<QueueLoss> losses;
};

}  // namespace

TEST_F(QueueTest, resultsWaitOnDiskInOrderAcrossARestartAndAreWrittenOnceEach) {
  {
    auto q = Queue();
    q->PutPoll(Poll("k1"));
    EXPECT_EQ(written, std::vector<std::string>{"k1"});
    EXPECT_EQ(q->Queued(), 0u);
    away = true;
    q->PutPoll(Poll("k2"));
    q->PutReport({"r3", "north", {{0x0302, true, 1765612801000, AlarmSource::Report}}});
    q->PutPoll(Poll("k4"));
    EXPECT_EQ(q->Queued(), 3u);
    EXPECT_FALSE(q->Flush());
    // A second poller cannot take the same folder.
    EXPECT_THROW(Queue(), StoreError);
  }
  // The poller was restarted; what waited is still there.
  auto q = Queue();
  ASSERT_EQ(q->Queued(), 3u);
  const auto files = Files();
  ASSERT_EQ(files.size(), 3u);
  // Killed between a write and the removal of its file: that record is written again.
  fs::copy_file(files[0], dir / "copy");
  away = false;
  // A new result goes after those that waited.
  q->PutPoll(Poll("k5"));
  EXPECT_EQ(written, (std::vector<std::string>{"k1", "k2", "r3", "k4", "k5"}));
  EXPECT_EQ(q->Queued(), 0u);
  EXPECT_TRUE(Files().empty());
  q.reset();
  fs::copy_file(dir / "copy", files[0]);
  q = Queue();
  EXPECT_TRUE(q->Flush());
  // Written again: the real stores keep it once by its key.
  EXPECT_EQ(written.back(), "k2");
  EXPECT_TRUE(losses.empty());
}

TEST_F(QueueTest, aFullQueueDropsItsOldestAndCountsWhatWasLost) {
  struct Case {
    size_t maxRecords, maxBytes;
    std::vector<std::string> kept;
  };
  const size_t oneRecord = [&] {
    auto q = Queue();
    away = true;
    q->PutPoll(Poll("k0"));
    const size_t n = fs::file_size(Files().at(0));
    away = false;
    q->Flush();
    written.clear();
    return n;
  }();
  const Case cases[] = {
      {3, 1 << 20, {"k3", "k4", "k5"}},
      {100, 2 * oneRecord, {"k4", "k5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxRecords) + " records, " + std::to_string(c.maxBytes) + " bytes");
    losses.clear();
    written.clear();
    auto q = Queue(c.maxRecords, c.maxBytes);
    away = true;
    for (const char* k : {"k1", "k2", "k3", "k4", "k5"}) q->PutPoll(Poll(k));
    const size_t dropped = 5 - c.kept.size();
    ASSERT_EQ(losses.size(), dropped);
    for (const auto& l : losses) {
      EXPECT_EQ(l.polls, 1u);
      EXPECT_EQ(l.readings, 2u);
      EXPECT_EQ(l.alarms, 1u);
      EXPECT_EQ(l.why, "the queue is full");
    }
    EXPECT_EQ(q->Lost().readings, 2 * dropped);
    away = false;
    EXPECT_TRUE(q->Flush());
    EXPECT_EQ(written, c.kept);
  }
}

TEST_F(QueueTest, aRecordTheDatabaseRefusesOrThatCannotBeReadIsDroppedAndReportedNotStuck) {
  auto q = Queue();
  away = true;
  q->PutPoll(Poll("k1"));
  q->PutPoll(Poll("bad"));
  q->PutPoll(Poll("k3"));
  q->PutPoll(Poll("k4"));
  // A disk that returned garbage for one record.
  const auto files = Files();
  ASSERT_EQ(files.size(), 4u);
  fs::resize_file(files[2], fs::file_size(files[2]) / 2);
  away = false;
  EXPECT_TRUE(q->Flush());
  EXPECT_EQ(written, (std::vector<std::string>{"k1", "k4"}));
  ASSERT_EQ(losses.size(), 2u);
  EXPECT_NE(losses[0].why.find("refused"), std::string::npos) << losses[0].why;
  EXPECT_EQ(losses[0].readings, 2u);
  EXPECT_NE(losses[1].why.find("could not be read"), std::string::npos) << losses[1].why;
  // A wrong request that never waited is the caller's to hear about.
  EXPECT_THROW(q->PutPoll(Poll("bad")), StoreError);
}

// The real SQLite store, its file held by another writer so that the store gives up (busy): the
// poll waits and is written once the file is free.
TEST_F(QueueTest, sqliteThatCannotTakeAWriteQueuesAndCatchesUp) {
  fs::create_directories(dir);
  const std::string db = (dir / "fleet.db").string();
  QueueOptions o;
  o.dir = (dir / "queue").string();
  o.retryMs = 60000;  // the second write queues at once instead of waiting out the lock again
  QueuedStore q(OpenStore("sqlite:" + db), o);
  q.PutPoll(Poll("k1", 1765612800000));

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  q.PutPoll(Poll("k2", 1765612860000));
  q.PutReport({"r3", "north", {{0x0302, true, 1765612870000, AlarmSource::Report}}});
  EXPECT_EQ(q.Queued(), 2u);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);

  EXPECT_TRUE(q.Flush());
  EXPECT_EQ(q.Queued(), 0u);
  EXPECT_EQ(q.LastStart("north"), 1765612860000);
  std::vector<std::string> keys;
  sqlite3_open(db.c_str(), &other);
  sqlite3_exec(
      other, "SELECT key FROM polls ORDER BY id",
      [](void* out, int, char** v, char**) {
        static_cast<std::vector<std::string>*>(out)->push_back(v[0]);
        return 0;
      },
      &keys, nullptr);
  int alarms = 0;
  sqlite3_exec(
      other, "SELECT count(*) FROM alarms WHERE key = 'r3'",
      [](void* out, int, char** v, char**) {
        *static_cast<int*>(out) = std::stoi(v[0]);
        return 0;
      },
      &alarms, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(alarms, 1);
}
