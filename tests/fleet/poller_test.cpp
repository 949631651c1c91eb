// The poller in this process over a simulated board, with a store that goes away: results wait
// and are written once it is back; the pure helpers that turn outcomes and values into rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "fleet/poller.h"
#include "simulator/repeater_sim.h"

namespace fs = std::filesystem;
using namespace omt::fleet;
using Kind = omt::protocol::Outcome::Kind;

namespace {

// A real SQLite store that refuses writes as a database that went away would.
class AwayStore : public Store {
 public:
  // The constructor opens a real SQLite store at the given path and keeps it in real. Every
  // override forwards to it, and only PutPoll and PutReport pass through Away first. Status and
  // Readings therefore keep working while writes are refused, which lets the tests see what
  // actually landed.
  explicit AwayStore(const std::string& path) : real(OpenStore("sqlite:" + path)) {}
  std::atomic<int> awayFor{0};  // so many writes refused, then back; -1: away for good
  int SchemaVersion() override { return real->SchemaVersion(); }
  void PutSites(const std::vector<Site>& s) override { real->PutSites(s); }
  // Away runs before the forward, so a refused poll never reaches the database and leaves no row
  // behind.
  void PutPoll(const PollRecord& p) override {
    Away();
    real->PutPoll(p);
  }
  void PutReport(const ReportRecord& r) override {
    Away();
    real->PutReport(r);
  }
  bool TakeLease(const std::string& s, const std::string& p, int secs) override { return real->TakeLease(s, p, secs); }
  void ReleaseLease(const std::string& s, const std::string& p) override { real->ReleaseLease(s, p); }
  std::optional<TimeMs> LastStart(const std::string& s) override { return real->LastStart(s); }
  std::optional<TimeMs> LastStartByOthers(const std::string& s, const std::string& p) override {
    return real->LastStartByOthers(s, p);
  }
  std::vector<SiteStatus> Status() override { return real->Status(); }
  void Readings(TimeMs since, const std::string& site,
                const std::function<void(const std::string&, const Reading&)>& each) override {
    real->Readings(since, site, each);
  }
  std::unique_ptr<Store> real;

 private:
  // Worked trace: with awayFor at 1, the counter drops to 0 and the call throws. The next call
  // returns early and the write goes through. With -1 the counter never changes, so every write
  // throws. The error carries the same true flag the queue tests use for a database that is away.
  void Away() {
    if (awayFor == 0) return;
    if (awayFor > 0) --awayFor;
    throw StoreError("database is away", true);
  }
};

// Each test gets its own temporary folder named from the process id and the test name. remove_all
// runs before create_directories, so a folder left by an earlier crashed run starts empty.
class PollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("fleet_poller_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The site below copies this station and equipment 1, so the poller addresses exactly the
    // simulated board.
    omt::sim::RepeaterSim::Options o;
    o.station = 0x00000905;
    o.equipment = 1;
    o.driftEveryMs = 0;
    board = std::make_unique<omt::sim::RepeaterSim>(o);
    board->AddDefaultTable();
    // ASSERT in SetUp stops the test when the simulator cannot start, so no test polls a port that
    // is not there.
    ASSERT_TRUE(board->Start());
    site.name = "quarry";
    site.port = board->PortPath();
    site.station = o.station;
    site.equipment = 1;
    site.model = "list";
    site.family = "GSM";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Builds a poller for the one site with once set and definitions from the build folder, then
  // runs it. It returns poller.Queued() after Run, which the tests read as results still waiting
  // to be written.
  size_t RunOnce(AwayStore& store) {
    PollerOptions o;
    o.poller = "test";
    o.dataDir = OMT_BIN_DIR;
    o.workDir = dir.string();
    o.once = true;
    Poller poller(store, {site}, o);
    std::string why;
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void. The message carries the reason LoadDefinitions gave.
    EXPECT_TRUE(poller.LoadDefinitions(&why)) << why;
    poller.Run();
    return poller.Queued();
  }

  fs::path dir;
  std::unique_ptr<omt::sim::RepeaterSim> board;
  Site site;
};

}  // namespace

// With awayFor at 1, the first write is refused and retried within the same single run. Queued 0
// together with awayFor 0 shows that both the refusal and the later write happened.
TEST_F(PollerTest, aPollTheStoreRefusesWaitsAndIsWrittenOnceWhenItIsBack) {
  AwayStore store((dir / "fleet.db").string());
  store.awayFor = 1;
  EXPECT_EQ(RunOnce(store), 0u);
  EXPECT_EQ(store.awayFor, 0);  // refused once, written on the next try
  const auto status = store.Status();
  ASSERT_EQ(status.size(), 1u);
  ASSERT_TRUE(status[0].last);
  EXPECT_EQ(status[0].last->result, "complete");
  size_t readings = 0;
  store.Readings(0, "quarry", [&](const std::string&, const Reading&) { ++readings; });
  // One reading per parameter of the simulator's default table.
  EXPECT_EQ(readings, board->ParamCount());
}

// With awayFor at -1, every write throws. Run still returns, one result stays counted as queued,
// and the store shows no last poll.
TEST_F(PollerTest, aStoreAwayForGoodDoesNotStopThePollAndItsResultIsCounted) {
  AwayStore store((dir / "fleet.db").string());
  store.awayFor = -1;
  EXPECT_EQ(RunOnce(store), 1u);
  EXPECT_GT(board->ListRequests(), 0u);  // the board was polled all the same
  EXPECT_FALSE(store.Status().at(0).last);
}

TEST(PollerRows, outcomesBecomeResultTextsAndShownTextsNumbers) {
  EXPECT_EQ(ResultText(Kind::Complete), "complete");
  EXPECT_EQ(ResultText(Kind::Partial), "partial");
  EXPECT_EQ(ResultText(Kind::Refused), "refused");
  EXPECT_EQ(ResultText(Kind::NoAnswer), "no_answer");
  EXPECT_EQ(ResultText(Kind::PortLost), "port_lost");
  // Cancelled has no result text, so it yields no row text.
  EXPECT_EQ(ResultText(Kind::Cancelled), std::nullopt);

  // Surrounding spaces and exponents are accepted. Hexadecimal, inf, nan, the empty string,
  // trailing units, letters and full-width characters give no number, so such values are kept as
  // text only.
  const struct {
    const char* shown;
    std::optional<double> number;
  } numbers[] = {{"41", 41.0},
                 {"-15.5", -15.5},
                 {" 7 ", 7.0},
                 {"1e3", 1000.0},
                 {"On", std::nullopt},
                 {"    Off", std::nullopt},
                 {"－－", std::nullopt},
                 {"0x10", std::nullopt},
                 {"inf", std::nullopt},
                 {"nan", std::nullopt},
                 {"", std::nullopt},
                 {"12 dB", std::nullopt},
                 {"SN2026", std::nullopt}};
  for (const auto& c : numbers) EXPECT_EQ(NumberOf(c.shown), c.number) << c.shown;

  // One query per grid: refused wins, all silent is no answer, IDs not listed make it partial.
  auto o = [](Kind k, size_t asked, size_t answered) {
    omt::protocol::Outcome x;
    x.kind = k;
    x.asked = asked;
    x.answered = answered;
    return x;
  };
  // The second argument counts IDs not listed. Worked trace: one Complete 3/3 with 1 unlisted
  // becomes Partial, and asked becomes 3 + 1 = 4.
  EXPECT_EQ(Combined({o(Kind::Complete, 3, 3), o(Kind::Complete, 2, 2)}, 0).kind, Kind::Complete);
  EXPECT_EQ(Combined({o(Kind::Complete, 3, 3)}, 1).kind, Kind::Partial);
  EXPECT_EQ(Combined({o(Kind::Complete, 3, 3)}, 1).asked, 4u);
  EXPECT_EQ(Combined({o(Kind::NoAnswer, 3, 0), o(Kind::NoAnswer, 2, 0)}, 0).kind, Kind::NoAnswer);
  EXPECT_EQ(Combined({o(Kind::NoAnswer, 3, 0), o(Kind::Complete, 2, 2)}, 0).kind, Kind::Partial);
  EXPECT_EQ(Combined({o(Kind::Complete, 3, 3), o(Kind::Refused, 2, 2)}, 0).kind, Kind::Refused);
  // No outcomes at all, with IDs still unlisted, counts as Refused.
  EXPECT_EQ(Combined({}, 2).kind, Kind::Refused);
  EXPECT_EQ(Combined({o(Kind::Complete, 3, 3), o(Kind::PortLost, 2, 0)}, 0).kind, Kind::PortLost);
}
