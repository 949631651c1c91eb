// The SQLite store on a real file: the schema scripts rely on, a poll kept once, leases decided
// between two connections, readings and open alarms read back.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "fleet/store.h"
#include "fleet/time_text.h"
#include "tests/fleet/fleet_rig.h"

namespace fs = std::filesystem;
using namespace omt::fleet;

namespace {

class SqliteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("fleet_store_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "fleet.db").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Rows reads through a separate connection by way of the rig helper. Columns are joined with '|'
  // and NULL is spelled out, as the expectations show.
  std::vector<std::string> Rows(const std::string& sql) { return omt::testing::SqliteRows(path, sql); }

  // One reading is numeric and one is text only, so both value columns get exercised.
  static PollRecord Poll(const std::string& key, TimeMs start) {
    return omt::testing::SamplePoll(
        key, start, {{0x0501, start + 100, 41.5, "41.5", "dBm"}, {0x0004, start + 100, std::nullopt, "SIM-GSM", ""}});
  }

  fs::path dir;
  std::string path;
};

}  // namespace

TEST_F(SqliteStoreTest, createsTheSchemaOnceAndKeepsAPollOnceByItsKey) {
  const TimeMs t = *ParseTimeText("2026-12-13T08:00:00Z");
  {
    auto store = OpenStore("sqlite:" + path);
    EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
    Site s;
    s.name = "north";
    s.port = "/dev/ttyUSB0";
    s.station = 0x0A1B2C3D;
    s.which = Site::Which::Ids;
    s.ids = {0x0501, 0x0503};
    // PutSites matches on name, so the second call changes the port rather than adding a row.
    store->PutSites({s});
    s.port = "tcp://10.0.0.1:4001";
    store->PutSites({s});  // by name: updated, not added
    store->PutPoll(Poll("p1/north/1", t));
    // The repeated key leaves a single polls row, as checked below.
    store->PutPoll(Poll("p1/north/1", t));  // the same poll sent again from the queue
  }
  // Opened again: the schema is taken as it is.
  auto store = OpenStore("sqlite:" + path);
  EXPECT_EQ(Rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(Rows("SELECT version FROM schema_version"), std::vector<std::string>{"1"});
  // The station is stored as a decimal integer: 0x0A1B2C3D = 10·2^24 + 27·2^16 + 44·2^8 + 61 =
  // 169552957. The ID list is stored in its text form.
  EXPECT_EQ(Rows("SELECT name, port, station, params FROM sites"),
            std::vector<std::string>{"north|tcp://10.0.0.1:4001|169552957|0x0501 0x0503"});
  // Result, answered, asked and the end time come from SamplePoll, not from the Poll helper.
  EXPECT_EQ(Rows("SELECT site, started_at, ended_at, result, answered, asked FROM polls"),
            std::vector<std::string>{"north|2026-12-13T08:00:00.000Z|2026-12-13T08:00:01.500Z|partial|2|3"});
  // The text-only reading has a NULL value_num. Both readings are stamped 100 ms after the start.
  EXPECT_EQ(Rows("SELECT site, param_id, at, value_num, value_text, unit FROM readings ORDER BY param_id"),
            (std::vector<std::string>{"north|0x0004|2026-12-13T08:00:00.100Z|NULL|SIM-GSM|",
                                      "north|0x0501|2026-12-13T08:00:00.100Z|41.5|41.5|dBm"}));
  EXPECT_EQ(Rows("SELECT site, param_id, at, state, source FROM alarms"),
            std::vector<std::string>{"north|0x0301|2026-12-13T08:00:00.200Z|raised|poll"});
  EXPECT_EQ(store->LastStart("north"), t);
  // A site with no polls gives no start time rather than an error.
  EXPECT_EQ(store->LastStart("south"), std::nullopt);
}

TEST_F(SqliteStoreTest, aLeaseIsHeldByOnePollerUntilReleasedOrExpired) {
  auto a = OpenStore("sqlite:" + path);
  auto b = OpenStore("sqlite:" + path);
  EXPECT_TRUE(a->TakeLease("north", "pa", 60));
  EXPECT_FALSE(b->TakeLease("north", "pb", 60));
  EXPECT_TRUE(a->TakeLease("north", "pa", 60));  // renewed by its holder
  EXPECT_TRUE(b->TakeLease("south", "pb", 60));  // another site is free
  // Releasing a lease that another poller holds changes nothing, so pb still cannot take north.
  b->ReleaseLease("north", "pb");                // not its lease: nothing changes
  EXPECT_FALSE(b->TakeLease("north", "pb", 60));
  a->ReleaseLease("north", "pa");
  // After pa releases, pb takes north with a lease of 0 seconds. That lease has run out by the
  // time pa asks 20 ms later.
  EXPECT_TRUE(b->TakeLease("north", "pb", 0));
  // A lease of no time has run out: a dead poller's site is taken over.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(a->TakeLease("north", "pa", 60));

  // Many tries at once from two connections: each round, exactly one wins.
  for (int round = 0; round < 20; ++round) {
    const std::string site = "race" + std::to_string(round);
    bool wonA = false, wonB = false;
    std::thread ta([&] { wonA = a->TakeLease(site, "pa", 60); });
    std::thread tb([&] { wonB = b->TakeLease(site, "pb", 60); });
    ta.join();
    tb.join();
    EXPECT_NE(wonA, wonB) << site;
  }
}

TEST_F(SqliteStoreTest, readingsSinceATimeAndOpenAlarmsFromTheLatestChange) {
  auto store = OpenStore("sqlite:" + path);
  const TimeMs t = *ParseTimeText("2026-12-13T08:00:00Z");
  Site north, south;
  north.name = "north";
  south.name = "south";
  store->PutSites({north, south});
  store->PutPoll(Poll("k1", t));
  auto later = Poll("k2", t + 60000);
  // The later poll clears 0x0301, which the first poll raised, and raises 0x0302.
  later.alarms = {{0x0301, false, t + 60000, AlarmSource::Poll}, {0x0302, true, t + 60000, AlarmSource::Poll}};
  store->PutPoll(later);
  store->PutReport({"r1", "north", {{0x0303, true, t + 70000, AlarmSource::Report}}});
  // The same report key sent twice leaves one alarm row; the count check at the end confirms it.
  store->PutReport({"r1", "north", {{0x0303, true, t + 70000, AlarmSource::Report}}});  // kept once

  std::vector<std::string> got;
  // An empty site means all sites. Only the second poll's readings, at t+60100, pass the since
  // filter, because the first poll's are stamped t+100. A set number adds " n".
  store->Readings(t + 60000, "", [&](const std::string& site, const Reading& r) {
    got.push_back(site + " " + TimeText(r.at) + " " + r.shown + (r.number ? " n" : ""));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"north 2026-12-13T08:01:00.100Z 41.5 n",
                                           "north 2026-12-13T08:01:00.100Z SIM-GSM"}));
  got.clear();
  store->Readings(t, "south", [&](const std::string& site, const Reading&) { got.push_back(site); });
  EXPECT_TRUE(got.empty());

  // Open alarms come from each parameter's latest change. 0x0301 was raised and later cleared, so
  // only 0x0302 and 0x0303 remain. A site with no polls still gets a row, with no last poll.
  const auto status = store->Status();
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].site, "north");
  ASSERT_TRUE(status[0].last);
  EXPECT_EQ(status[0].last->start, t + 60000);
  EXPECT_EQ(status[0].openAlarms, (std::vector<uint16_t>{0x0302, 0x0303}));
  EXPECT_EQ(status[1].site, "south");
  EXPECT_FALSE(status[1].last);
  EXPECT_EQ(Rows("SELECT count(*) FROM alarms WHERE source = 'report'"), std::vector<std::string>{"1"});
}

TEST_F(SqliteStoreTest, refusesADatabaseOfANewerSchemaAndSaysWhenItCannotOpen) {
  { OpenStore("sqlite:" + path); }
  // The schema version is raised to 7 behind the store's back.
  Rows("UPDATE schema_version SET version = 7");
  try {
    OpenStore("sqlite:" + path);
    FAIL() << "opened a newer schema";
  } catch (const StoreError& e) {
    // A newer schema is a refusal, not unavailability, and the message names the version found.
    EXPECT_FALSE(e.unavailable());
    EXPECT_NE(std::string(e.what()).find("version 7"), std::string::npos) << e.what();
  }
  try {
    // A file in a folder that does not exist counts as unavailable.
    OpenStore("sqlite:" + (dir / "no" / "such" / "folder.db").string());
    FAIL() << "opened a file in a missing folder";
  } catch (const StoreError& e) {
    EXPECT_TRUE(e.unavailable()) << e.what();
  }
}

// Two pollers started together on a file neither has made yet both open it.
TEST_F(SqliteStoreTest, twoPollersOpeningANewFileTogetherBothGetIt) {
  // Each round deletes the database and its WAL and shared-memory files, so both threads race to
  // create a new file. Neither may get an error.
  for (int round = 0; round < 20; ++round) {
    fs::remove(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    std::string errors[2];
    std::thread pollers[2];
    for (int i = 0; i < 2; ++i)
      pollers[i] = std::thread([&, i] {
        try {
          OpenSqliteStore(path);
        } catch (const StoreError& e) {
          errors[i] = e.what();
        }
      });
    for (auto& t : pollers) t.join();
    EXPECT_EQ(errors[0], "") << "round " << round;
    EXPECT_EQ(errors[1], "") << "round " << round;
  }
}
