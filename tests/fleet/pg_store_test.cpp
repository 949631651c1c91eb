// The PostgreSQL store against a real server started for these tests: the schema scripts rely on,
// created once and found again, a poll kept once, leases decided between connections, and a
// server that goes away and comes back.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <unistd.h>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <thread>

#include "fleet/queue.h"
#include "fleet/store.h"
#include "fleet/time_text.h"
#include "tests/fleet/fleet_rig.h"
#include "tests/support/pg_cluster.h"

using namespace omt::fleet;
using omt::testing::PgCluster;

namespace {

class PgStoreTest : public omt::testing::PgSuite {
 protected:
  // Text that would break SQL spliced together, and a time with milliseconds.
  static PollRecord Poll(const std::string& key, TimeMs start) {
    return omt::testing::SamplePoll(key, start,
                                    {{0x0501, start + 123, -41.5, "-41.5", "dBm"},
                                     {0x0004, start + 123, std::nullopt, "O'Brien's \"box\"; --", "℃"}});
  }
};

}  // namespace

TEST_F(PgStoreTest, createsTheSchemaScriptsRelyOnOnceEvenWhenTwoPollersStartTogether) {
  {
    // Two pollers opening a new database at once: one creates, the other waits and finds it.
    std::atomic<int> opened{0};
    std::vector<std::thread> openers;
    for (int i = 0; i < 2; ++i)
      openers.emplace_back([&] {
        try {
          if (OpenStore(url)->SchemaVersion() == kSchemaVersion) ++opened;
        } catch (const StoreError& e) {
          ADD_FAILURE() << e.what();
        }
      });
    for (auto& t : openers) t.join();
    EXPECT_EQ(opened.load(), 2);
  }
  auto store = OpenStore(url);
  store->PutPoll(Poll("k1", 1765612800000));
  // Opened again: nothing is created twice and nothing is lost.
  store = OpenStore(url);
  EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
  EXPECT_EQ(Rows("SELECT version FROM schema_version"), std::vector<std::string>{"1"});
  EXPECT_EQ(Rows("SELECT count(*) FROM polls"), std::vector<std::string>{"1"});

  const std::vector<std::string> columns = {
      "alarms|id|key|site|param_id|at|state|source|poll_id",
      "leases|site|holder|until_ms",
      "polls|id|key|site|poller|started_at|ended_at|result|answered|asked",
      "readings|poll_id|site|param_id|at|value_num|value_text|unit",
      "schema_version|version",
      "sites|name|port|phone|station|equipment|model|family|interval_s|params",
  };
  EXPECT_EQ(Rows("SELECT table_name || '|' || string_agg(column_name, '|' ORDER BY ordinal_position) FROM"
                 " information_schema.columns WHERE table_schema = 'public' GROUP BY table_name ORDER BY table_name"),
            columns);
}

TEST_F(PgStoreTest, aPollIsWrittenOnceByItsKeyAndReadBackExactly) {
  auto store = OpenStore(url);
  Site s;
  s.name = "north";
  s.port = "/dev/ttyUSB0";
  s.station = 0xFA1B2C3D;
  s.which = Site::Which::Ids;
  s.ids = {0x0501, 0x0503};
  store->PutSites({s});
  s.port = "tcp://10.0.0.1:4001";
  store->PutSites({s});
  EXPECT_EQ(Rows("SELECT name, port, station, equipment, params FROM sites"),
            std::vector<std::string>{"north|tcp://10.0.0.1:4001|4196084797|255|0x0501 0x0503"});

  const TimeMs t = *ParseTimeText("2026-12-13T08:00:00Z");
  store->PutPoll(Poll("k1", t));
  store->PutPoll(Poll("k1", t));  // sent again from the queue
  EXPECT_EQ(Rows("SELECT count(*) FROM polls"), std::vector<std::string>{"1"});
  EXPECT_EQ(Rows("SELECT count(*) FROM readings"), std::vector<std::string>{"2"});
  EXPECT_EQ(Rows("SELECT count(*) FROM alarms"), std::vector<std::string>{"1"});
  EXPECT_EQ(Rows("SELECT param_id, at AT TIME ZONE 'UTC', value_num FROM readings ORDER BY param_id"),
            (std::vector<std::string>{"0x0004|2026-12-13 08:00:00.123|NULL", "0x0501|2026-12-13 08:00:00.123|-41.5"}));

  // A later poll clears the alarm; a report between polls raises another.
  PollRecord later = Poll("k2", t + 60000);
  later.alarms = {{0x0301, false, t + 60200, AlarmSource::Poll}};
  store->PutPoll(later);
  store->PutReport({"r1", "north", {{0x0302, true, t + 30000, AlarmSource::Report}}});
  store->PutReport({"r1", "north", {{0x0302, true, t + 30000, AlarmSource::Report}}});
  EXPECT_EQ(Rows("SELECT count(*) FROM alarms WHERE source = 'report' AND poll_id IS NULL"),
            std::vector<std::string>{"1"});

  EXPECT_EQ(store->LastStart("north"), t + 60000);
  EXPECT_EQ(store->LastStart("south"), std::nullopt);
  const auto status = store->Status();
  ASSERT_EQ(status.size(), 1u);
  ASSERT_TRUE(status[0].last);
  EXPECT_EQ(status[0].last->key, "k2");
  EXPECT_EQ(status[0].last->start, t + 60000);
  EXPECT_EQ(status[0].last->end, t + 61500);
  EXPECT_EQ(status[0].last->result, "partial");
  EXPECT_EQ(status[0].openAlarms, std::vector<uint16_t>{0x0302});

  std::vector<std::string> seen;
  store->Readings(t + 60000, "", [&](const std::string& site, const Reading& r) {
    seen.push_back(site + "|" + std::to_string(r.id) + "|" + std::to_string(r.at - t) + "|" +
                   (r.number ? std::to_string(*r.number) : "none") + "|" + r.shown + "|" + r.unit);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"north|4|60123|none|O'Brien's \"box\"; --|℃",
                                            "north|1281|60123|-41.500000|-41.5|dBm"}));
  seen.clear();
  store->Readings(t, "south", [&](const std::string& site, const Reading&) { seen.push_back(site); });
  EXPECT_TRUE(seen.empty());
}

TEST_F(PgStoreTest, exactlyOnePollerWinsEachLeaseAndAnExpiredOneIsTakenOver) {
  auto a = OpenStore(url);
  auto b = OpenStore(url);
  // Two pollers reach for the same sites at the same moment.
  constexpr int kSites = 40;
  std::vector<int> wins(kSites, 0);
  std::barrier start(2);
  auto race = [&](Store& store, const std::string& poller) {
    start.arrive_and_wait();
    for (int i = 0; i < kSites; ++i)
      if (store.TakeLease("site" + std::to_string(i), poller, 60)) __atomic_add_fetch(&wins[i], 1, __ATOMIC_RELAXED);
  };
  std::thread ta(race, std::ref(*a), "A");
  std::thread tb(race, std::ref(*b), "B");
  ta.join();
  tb.join();
  for (int i = 0; i < kSites; ++i) EXPECT_EQ(wins[i], 1) << "site" << i;

  // The holder renews its own; the other is refused until it is released.
  const bool aHolds = Rows("SELECT holder FROM leases WHERE site = 'site0'") == std::vector<std::string>{"A"};
  Store& holder = aHolds ? *a : *b;
  Store& other = aHolds ? *b : *a;
  const std::string holderName = aHolds ? "A" : "B", otherName = aHolds ? "B" : "A";
  EXPECT_TRUE(holder.TakeLease("site0", holderName, 60));
  EXPECT_FALSE(other.TakeLease("site0", otherName, 60));
  other.ReleaseLease("site0", otherName);  // not its own: changes nothing
  EXPECT_FALSE(other.TakeLease("site0", otherName, 60));
  holder.ReleaseLease("site0", holderName);
  EXPECT_TRUE(other.TakeLease("site0", otherName, 60));

  // A poller that died leaves a lease that runs out; then another takes the site over.
  EXPECT_TRUE(holder.TakeLease("lapsing", holderName, 1));
  EXPECT_FALSE(other.TakeLease("lapsing", otherName, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_TRUE(other.TakeLease("lapsing", otherName, 60));
  EXPECT_FALSE(holder.TakeLease("lapsing", holderName, 60));
}

TEST_F(PgStoreTest, aServerThatGoesAwayIsUnavailableWithoutThePasswordAndServesAgainOnceBack) {
  // trust lets any password in; it stands for one the operator put in the URL.
  const std::string withPassword =
      "postgresql://omt:s3cr%65t@127.0.0.1:" + std::to_string(cluster->Port()) + url.substr(url.rfind('/'));
  auto store = OpenStore(withPassword);
  const TimeMs t = *ParseTimeText("2026-12-13T08:00:00Z");
  store->PutPoll(Poll("before", t));

  cluster->Stop();
  struct Restart {
    ~Restart() { cluster->Start(); }
  } restart;
  auto unavailable = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const StoreError& e) {
      EXPECT_TRUE(e.unavailable()) << e.what();
      return e.what();
    }
    ADD_FAILURE() << "no StoreError";
    return {};
  };
  std::vector<std::string> messages = {
      unavailable([&] { store->PutPoll(Poll("during", t + 1000)); }),
      unavailable([&] { store->TakeLease("north", "p1", 60); }),
      unavailable([&] { store->PutPoll(Poll("during", t + 1000)); }),  // still away: no half connection
      unavailable([&] { OpenStore(withPassword); }),
  };
  for (const auto& m : messages) {
    EXPECT_EQ(m.find("s3cr"), std::string::npos) << m;
    EXPECT_EQ(m.find("secret"), std::string::npos) << m;
  }

  ASSERT_TRUE(cluster->Start()) << cluster->Why();
  // The same store connects again on its next call.
  store->PutPoll(Poll("during", t + 1000));
  EXPECT_TRUE(store->TakeLease("north", "p1", 60));
  EXPECT_EQ(Rows("SELECT key FROM polls ORDER BY started_at"), (std::vector<std::string>{"before", "during"}));
}

TEST_F(PgStoreTest, aSchemaFromALaterVersionIsRefusedAsTheRequestsFaultNotTheServers) {
  OpenStore(url);
  PGconn* c = PQconnectdb(url.c_str());
  PQclear(PQexec(c, "UPDATE schema_version SET version = 2"));
  PQfinish(c);
  try {
    OpenStore(url);
    ADD_FAILURE() << "opened a schema of version 2";
  } catch (const StoreError& e) {
    EXPECT_FALSE(e.unavailable()) << e.what();
  }
}

TEST_F(PgStoreTest, resultsQueueWhileTheServerIsStoppedAndAreWrittenOnceInOrderWhenItIsBack) {
  const std::string dir = std::filesystem::temp_directory_path() / ("pg_queue_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  QueueOptions o;
  o.dir = dir;
  QueuedStore q(OpenStore(url), o);
  const TimeMs t = *ParseTimeText("2026-12-13T08:00:00Z");
  q.PutPoll(Poll("k1", t));

  cluster->Stop();
  struct Restart {
    ~Restart() { cluster->Start(); }
  } restart;
  q.PutPoll(Poll("k2", t + 60000));
  q.PutReport({"r3", "north", {{0x0302, true, t + 70000, AlarmSource::Report}}});
  q.PutPoll(Poll("k4", t + 120000));
  EXPECT_EQ(q.Queued(), 3u);
  EXPECT_FALSE(q.Flush());

  ASSERT_TRUE(cluster->Start()) << cluster->Why();
  EXPECT_TRUE(q.Flush());
  EXPECT_EQ(q.Queued(), 0u);
  EXPECT_EQ(Rows("SELECT key FROM polls ORDER BY id"), (std::vector<std::string>{"k1", "k2", "k4"}));
  EXPECT_EQ(Rows("SELECT count(*) FROM readings"), std::vector<std::string>{"6"});
  EXPECT_EQ(Rows("SELECT key, source FROM alarms ORDER BY id"),
            (std::vector<std::string>{"k1|poll", "k2|poll", "r3|report", "k4|poll"}));
  EXPECT_EQ(q.Lost().polls, 0u);
  std::filesystem::remove_all(dir);
}
