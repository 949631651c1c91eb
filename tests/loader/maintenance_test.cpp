/*
 * Checks the maintenance helpers one by one: the clock request text, the run-time answer read as 5
 * ms ticks, the station answer read only when well formed, and asking a board over a port that
 * answers at once. It then runs ReadStation, ReadRunTime and SetBoardClock against a simulated
 * repeater through the core rig's link. For each call it checks both the returned result and the
 * event raised on the link's event bus. Last, a Query lease held on the link shows the calls
 * opening nothing and raising nothing while another worker holds the port.
 */
#include "loader/maintenance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "simulator/repeater_sim.h"
#include "tests/support/core_rig.h"

using namespace omt;

TEST(Maintenance, clockRequestIsTwentySixCharacters) {
  auto r = loader::ClockRequest({2026, 12, 7, 9, 5, 3, 1});
  // "AT*+T " is 6 characters, the date and time 19 and the line feed 1, which makes 26; the date's
  // seventh field does not appear in the text.
  EXPECT_EQ(r, "AT*+T 2026-12-07 09:05:03\n");
  EXPECT_EQ(r.size(), 26u);
}

TEST(Maintenance, runTimeAnswersInFiveMillisecondTicks) {
  struct Case {
    std::string answer;
    long long seconds;
  } cases[] = {
      {"1\r\n", 0},
      {"15F900\r\n", 7200},
      {"41EB000", 345600},
      // Read as "%x" reads: blanks and a "0x" before the digits.
      {"0x15F900", 7200},
      {" 0X15f900\r\n", 7200},
      {"OK", 0},
      {"", -1},
  };
  // The answer is a hex count of 5 ms ticks. 0x15F900 = 1,440,000 ticks × 5 ms = 7200 s, and
  // 0x41EB000 = 69,120,000 ticks = 345,600 s. A single tick rounds down to 0 s, and in this table
  // only the empty answer gives -1.
  for (auto& c : cases) EXPECT_EQ(loader::RunTimeSeconds(c.answer), c.seconds) << c.answer;
}

namespace {

// A line whose board answers the moment the request is written (a virtual port, a bridge), with
// an old answer still waiting from before.
class InstantBoard : public platform::BytePort {
 public:
  // A reply left over from before the request.
  std::string waiting = "stale";
  std::string written;
  // The reply is queued the moment the request is written, so it is already waiting before any
  // read.
  bool Write(std::span<const uint8_t> bytes) override {
    written.append(bytes.begin(), bytes.end());
    waiting += "0000ABCD 05\r\n";
    return true;
  }
  int Read(uint8_t* buf, size_t max) override {
    const size_t n = std::min(max, waiting.size());
    std::copy_n(waiting.begin(), n, buf);
    waiting.erase(0, n);
    return static_cast<int>(n);
  }
  void SetTimeouts(int, int) override {}
  // Only a purge of the receive side drops waiting bytes. The expected answer has no "stale" yet
  // keeps the fresh reply, which holds only if the purge comes before the write.
  void Purge(bool, bool receive) override {
    if (receive) waiting.clear();
  }
};

}  // namespace

TEST(Maintenance, anAnswerThatComesAtOnceIsKeptAndAnOldOneIsNot) {
  InstantBoard board;
  int n = 0;
  EXPECT_EQ(loader::AskBoard(board, "AT*+QRID\r\n", 10, 20, &n), "0000ABCD 05\r\n");
  // n is the length of the answer kept, 8 + 1 + 2 + 2 = 13.
  EXPECT_EQ(n, 13);
  EXPECT_EQ(board.written, "AT*+QRID\r\n");
}

TEST(Maintenance, stationAnswerIsReadOnlyWhenWellFormed) {
  auto ok = loader::StationNumberLine("0000ABCD 05\r\n");
  EXPECT_TRUE(ok.numbers);
  EXPECT_EQ(ok.station, "0000ABCD");
  EXPECT_EQ(ok.equipment, 5u);
  EXPECT_EQ(ok.message.key, Msg::StationNumbers);
  // Each bad answer breaks one part of the form: the CR LF is missing, a hyphen replaces the
  // space, a non-hex Z appears in the station, or the text is empty.
  for (const char* bad : {"0000ABCD 05", "0000ABCD-05\r\n", "0000ABCZ 05\r\n", ""}) {
    auto r = loader::StationNumberLine(bad);
    EXPECT_FALSE(r.numbers) << bad;
    EXPECT_EQ(r.message.key, Msg::StationAnswer) << bad;
  }
}

namespace {

class MaintenanceOnBoard : public omt::testing::CoreRig {
 protected:
  MaintenanceOnBoard() : CoreRig("omt_maint") {}
};

}  // namespace

TEST_F(MaintenanceOnBoard, commandsAgainstTheBoardReturnAndRaiseWhatItSaid) {
  // The simulated repeater becomes the only port in the form's list and is selected, so the loader
  // calls open that port.
  board = std::make_unique<sim::RepeaterSim>();
  board->AddDefaultTable();
  ASSERT_TRUE(board->Start());
  form.ComPort.SetItems({board->PortPath()});
  form.ComPort.SetItemIndex(0);
  std::vector<protocol::Event> seen;
  std::mutex mu;
  // Both the subscriber and the `last` lookups go through `mu` before touching `seen`.
  const int sub = link.Events().Subscribe([&](const protocol::Event& e) {
    std::lock_guard lock(mu);
    seen.push_back(e);
  });
  // The null pointer argument only selects T. The lookup walks `seen` from the newest event back
  // and returns the first one holding a T.
  auto last = [&]<class T>(T*) -> std::optional<T> {
    std::lock_guard lock(mu);
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (auto* v = std::get_if<T>(&*it)) return *v;
    return std::nullopt;
  };

  const auto station = loader::ReadStation(link);
  EXPECT_TRUE(station.opened);
  EXPECT_TRUE(station.reading.numbers);
  EXPECT_EQ(station.reading.station, "0000ABCD");
  EXPECT_EQ(station.reading.equipment, 5u);
  const auto read = last(static_cast<protocol::StationRead*>(nullptr));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->station, "0000ABCD");
  EXPECT_EQ(read->message.key, station.reading.message.key);
  EXPECT_EQ(read->message.args, station.reading.message.args);
  // When ReadStation returns, the port is closed again and the worker is free for the next call.
  EXPECT_FALSE(link.PortOpen());
  EXPECT_FALSE(link.WorkerBusy());

  const auto runTime = loader::ReadRunTime(link);
  EXPECT_TRUE(runTime.answered());
  EXPECT_GE(runTime.seconds, 86400) << "a day and a bit";
  EXPECT_LT(runTime.seconds, 2 * 86400);
  const auto raised = last(static_cast<protocol::RunTimeRead*>(nullptr));
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->seconds, runTime.seconds);
  const auto notice = last(static_cast<protocol::Notice*>(nullptr));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message.key, Msg::RunTime);

  const auto clock = loader::SetBoardClock(link, {2026, 12, 7, 9, 5, 3, 1});
  EXPECT_TRUE(clock.answered());
  // The text sent is the clock request without its "AT*+T " prefix.
  EXPECT_EQ(clock.sent, "2026-12-07 09:05:03\n");
  const auto set = last(static_cast<protocol::ClockSet*>(nullptr));
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->answered);
  EXPECT_EQ(set->sent, clock.sent);

  // Another worker holds the port: nothing opens and nothing is raised.
  auto lease = link.TakeLease(protocol::WorkerKind::Query);
  ASSERT_TRUE(lease);
  // The count of events is taken while the lease is held; both refused calls must leave it
  // unchanged.
  const size_t before = seen.size();
  EXPECT_FALSE(loader::ReadStation(link).opened);
  EXPECT_FALSE(loader::ReadRunTime(link).opened);
  EXPECT_EQ(seen.size(), before);
  link.Events().Unsubscribe(sub);
}
