// Every exchange with the repeater board against every fault its line can make: the real link,
// workers and decoder over a pseudo-terminal, the simulated board behind it. Each row states what
// the operator sees, whether the port stays open, and how long the exchange may take at most;
// every row also checks that the port's lease is free afterwards and that nothing false reached
// the grids or the fields.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "console/grid_view.h"
#include "console/link_view.h"
#include "console/requests.h"
#include "console/texts.h"
#include "definitions/load.h"
#include "loader/maintenance.h"
#include "platform/clock.h"
#include "protocol/repeater.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"
#include "tests/support/core_rig.h"
#include "tests/support/line_wait.h"
#include "tests/support/wait.h"

using namespace omt;
using omt::testing::LineSettled;
using omt::testing::MemoHas;
using omt::testing::WaitFor;

namespace {

enum class Kind { List, Query, Set, AlarmReport, Station, Clock, RunTime };
enum class Fault { None, Silence, DropOne, CorruptOne, Delay, Garbage, Vanish };
// What the exchange comes to.
enum class Outcome {
  Answered,  // the normal result
  NoAnswer,  // the result of a missing answer; nothing of the answer is taken
  Late,      // the worker ends without the answer; an answer that comes later is still shown
  Ignored,   // the worker ends without the answer, and the late answer changes nothing
  Garbled,   // a text answer has no check: what came is shown as it came
  PortLost,  // the port-loss line, the port closed, the exchange ended
};

struct Row {
  Kind kind;
  Fault fault;
  Outcome outcome;
  int boundMs;  // the exchange has ended within this (the list's page wait is 5 s)
};

const char* KindName(Kind k) {
  static const char* const kNames[] = {"List", "Query", "Set", "AlarmReport", "Station", "Clock", "RunTime"};
  return kNames[static_cast<int>(k)];
}
const char* FaultName(Fault f) {
  static const char* const kNames[] = {"None", "Silence", "DropOne", "CorruptOne", "Delay", "Garbage", "Vanish"};
  return kNames[static_cast<int>(f)];
}

void PrintTo(const Row& r, std::ostream* os) { *os << KindName(r.kind) << "/" << FaultName(r.fault); }

constexpr int kSendWaitMs = 100;  // the pause after each packet
constexpr int kLateMs = 1500;     // past every wait of the exchanges below but the list's
constexpr int kListLateMs = 6000;

// clang-format off
const Row kRows[] = {
    {Kind::List, Fault::None,       Outcome::Answered, 3000},
    {Kind::List, Fault::Silence,    Outcome::NoAnswer, 8000},
    {Kind::List, Fault::DropOne,    Outcome::NoAnswer, 8000},
    {Kind::List, Fault::CorruptOne, Outcome::NoAnswer, 8000},
    {Kind::List, Fault::Delay,      Outcome::Ignored,  8000},
    {Kind::List, Fault::Garbage,    Outcome::Answered, 3000},
    {Kind::List, Fault::Vanish,     Outcome::PortLost, 2000},

    {Kind::Query, Fault::None,       Outcome::Answered, 2000},
    {Kind::Query, Fault::Silence,    Outcome::NoAnswer, 2000},
    {Kind::Query, Fault::DropOne,    Outcome::NoAnswer, 2000},
    {Kind::Query, Fault::CorruptOne, Outcome::NoAnswer, 2000},
    {Kind::Query, Fault::Delay,      Outcome::Late,     2000},
    {Kind::Query, Fault::Garbage,    Outcome::Answered, 2000},
    {Kind::Query, Fault::Vanish,     Outcome::PortLost, 2000},

    {Kind::Set, Fault::None,       Outcome::Answered, 2000},
    {Kind::Set, Fault::Silence,    Outcome::NoAnswer, 2000},
    {Kind::Set, Fault::DropOne,    Outcome::NoAnswer, 2000},
    {Kind::Set, Fault::CorruptOne, Outcome::NoAnswer, 2000},
    {Kind::Set, Fault::Delay,      Outcome::Late,     2000},
    {Kind::Set, Fault::Garbage,    Outcome::Answered, 2000},
    {Kind::Set, Fault::Vanish,     Outcome::PortLost, 2000},

    // The report is the board's; the bound is how soon it is shown and acknowledged.
    {Kind::AlarmReport, Fault::None,       Outcome::Answered, 2000},
    {Kind::AlarmReport, Fault::Silence,    Outcome::NoAnswer, 1000},
    {Kind::AlarmReport, Fault::DropOne,    Outcome::NoAnswer, 1000},
    {Kind::AlarmReport, Fault::CorruptOne, Outcome::NoAnswer, 1000},
    {Kind::AlarmReport, Fault::Delay,      Outcome::Late,     1000},
    {Kind::AlarmReport, Fault::Garbage,    Outcome::Answered, 2000},
    {Kind::AlarmReport, Fault::Vanish,     Outcome::PortLost, 2000},

    {Kind::Station, Fault::None,       Outcome::Answered, 1500},
    {Kind::Station, Fault::Silence,    Outcome::NoAnswer, 1500},
    {Kind::Station, Fault::DropOne,    Outcome::NoAnswer, 1500},
    {Kind::Station, Fault::CorruptOne, Outcome::Garbled,  1500},
    {Kind::Station, Fault::Delay,      Outcome::NoAnswer, 1500},
    // Noise before the answer moves the space off its place: shown, but no field is filled.
    {Kind::Station, Fault::Garbage,    Outcome::Garbled,  1500},
    {Kind::Station, Fault::Vanish,     Outcome::PortLost, 1500},

    {Kind::Clock, Fault::None,       Outcome::Answered, 1500},
    {Kind::Clock, Fault::Silence,    Outcome::NoAnswer, 1500},
    {Kind::Clock, Fault::DropOne,    Outcome::NoAnswer, 1500},
    {Kind::Clock, Fault::CorruptOne, Outcome::Garbled,  1500},
    {Kind::Clock, Fault::Delay,      Outcome::NoAnswer, 1500},
    {Kind::Clock, Fault::Garbage,    Outcome::Garbled,  1500},
    {Kind::Clock, Fault::Vanish,     Outcome::PortLost, 1500},

    {Kind::RunTime, Fault::None,       Outcome::Answered, 1500},
    {Kind::RunTime, Fault::Silence,    Outcome::NoAnswer, 1500},
    {Kind::RunTime, Fault::DropOne,    Outcome::NoAnswer, 1500},
    {Kind::RunTime, Fault::CorruptOne, Outcome::Garbled,  1500},
    {Kind::RunTime, Fault::Delay,      Outcome::NoAnswer, 1500},
    {Kind::RunTime, Fault::Garbage,    Outcome::Garbled,  1500},
    {Kind::RunTime, Fault::Vanish,     Outcome::PortLost, 1500},
};
// clang-format on

const char kMenu[] =
    "version:T\r\n[FLASH]\r\n0x0002 factory uint1\r\n[FLASH]\r\n"
    "0x0101 station uint4\r\n[FLASH ALARM]\r\n0x0201 alarm bit\r\n[FLASH]\r\n"
    "0x0601 gain uint1\r\n[RAM]\r\n0x0501 rt uint1\r\nEND\r\n";
const char kTable[] = "[CMD INDEX]\n0x0002\n0x0101\n0x0201\n0x0601\n0x0501\nEND\n";

constexpr uint32_t kStation = 0x0000ABCD;
constexpr const char* kLossText = " Lost! ";

class RepeaterFaults : public omt::testing::CoreRigOf<::testing::TestWithParam<Row>> {
 protected:
  RepeaterFaults() : CoreRigOf("omt-faults") {}
  void SetUp() override {
    const Row& row = GetParam();
    std::ofstream(dir / "EG_menu.txt", std::ios::binary) << kMenu;
    std::ofstream(dir / "table.txt", std::ios::binary) << kTable;
    defs::ValueImage image;
    auto loaded = defs::LoadDefinitions(dir, defs::kGsmFiles, store, image);
    ASSERT_TRUE(loaded.ok()) << console::LoadFailureText(loaded);

    sim::RepeaterSim::Options o;
    o.station = kStation;
    o.equipment = 5;
    o.driftEveryMs = 0;
    o.ackRetries = 0;  // a lost report stays lost: the terminal's side is what is tested
    board = std::make_unique<sim::RepeaterSim>(o);
    sim::AddTableFromDefinitions(*board, store, kStation, 5, 13);
    board->SetValue(0x0002, {42});
    board->SetValue(0x0601, {3});
    ASSERT_TRUE(board->Start());

    form.ComPort.SetItems({board->PortPath()});
    form.ComPort.SetItemIndex(0);
    form.nStation.SetText("0000ABCD");
    form.Eqip_ID.SetText("5");
    form.Alarm_ACK.SetChecked(true);
    link.SetSendWaitMs(kSendWaitMs);
    repeater.SetDefinitions(store);
    if (row.kind == Kind::List) {
      form.UseIDTab.SetChecked(true);
    } else {
      ASSERT_TRUE(repeater.LoadModelTable((dir / "table.txt").string(), omt::console::TargetFromForm(form, link),
                                          nullptr, nullptr));
    }
    // The console's timer: flushes, and the acknowledgement once no worker holds the port.
    timer = std::thread([this] {
      while (!stopTimer.load()) {
        platform::SleepMs(20);
        link.FlushTick();
        repeater.ServicePendingReport([] {});
      }
    });
  }
  void TearDown() override {
    stopTimer = true;
    if (timer.joinable()) timer.join();
    CoreRigOf::TearDown();
  }

  void Inject(Fault f, bool text) {
    auto& line = board->Line();
    line.faultText = text;
    switch (f) {
      case Fault::None: break;
      case Fault::Silence: line.silent = true; break;
      case Fault::DropOne: line.dropAt = 1; break;
      case Fault::CorruptOne: line.corruptAt = 1; break;
      case Fault::Delay: line.delayMs = GetParam().kind == Kind::List ? kListLateMs : kLateMs; break;
      case Fault::Garbage: line.garbage = 8; break;
      case Fault::Vanish: line.vanishOnRequest = true; break;
    }
  }

  int RowOf(omt::Grid g, const std::string& id) {
    auto& grid = form.GridOf(g);
    for (int r = 1; r < grid.RowCount(); ++r)
      if (grid.Cell(0, r) == id) return r;
    return -1;
  }

  // Runs a board command on a thread of its own; true when it ended within `boundMs`.
  bool RunCommand(const std::function<void()>& command, int boundMs) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      command();
      done = true;
    });
    const bool ended = WaitFor([&] { return done.load(); }, boundMs);
    t.join();
    return ended;
  }

  void ExpectPortLost() {
    EXPECT_TRUE(WaitFor([&] { return MemoHas(form.Memo1, board->PortPath() + kLossText); }, 2000));
    EXPECT_TRUE(WaitFor([&] { return !link.PortOpen(); }, 2000));
    EXPECT_EQ(link.LinkMode.load(), LinkStopped);
  }

  defs::ParaDefStore store{};
  std::thread timer;
  std::atomic<bool> stopTimer{false};
};

TEST_P(RepeaterFaults, endsWithTheStatedOutcomeAndTheLeaseFree) {
  const Row& row = GetParam();
  const bool text = row.kind == Kind::Station || row.kind == Kind::Clock || row.kind == Kind::RunTime;
  Inject(row.fault, text);

  switch (row.kind) {
    case Kind::List: {
      repeater.StartListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
      ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }, row.boundMs)) << "the list worker hangs";
      const bool failedLine = MemoHas(form.Memo1, "Please check the [StationID] or [EqipmenID] is correct filled.");
      EXPECT_FALSE(repeater.ListFetching.load());
      if (row.outcome == Outcome::Answered) {
        EXPECT_TRUE(MemoHas(form.Memo1, "Getting command items index table OK."));
        EXPECT_EQ(repeater.ListCount(), 6u);  // the alarm enable brings its alarm state
        EXPECT_TRUE(link.PortOpen());
      } else {
        EXPECT_EQ(repeater.ListCount(), 0u);
        EXPECT_EQ(form.GridOf(Grid::EqipInfo).RowCount(), 1);
        EXPECT_EQ(failedLine, row.outcome != Outcome::PortLost);
      }
      if (row.outcome == Outcome::Ignored) {
        // The page that comes after the worker gave up is not taken.
        const size_t before = board->Line().BytesOut();
        EXPECT_TRUE(WaitFor([&] { return board->Line().BytesOut() > before; }, kListLateMs));
        ASSERT_TRUE(LineSettled(board->Line(), link));
        EXPECT_EQ(repeater.ListCount(), 0u);
      }
      if (row.outcome == Outcome::NoAnswer || row.outcome == Outcome::Ignored) {
        EXPECT_TRUE(link.PortOpen());
      }
      if (row.outcome == Outcome::PortLost) ExpectPortLost();
      break;
    }
    case Kind::Query: {
      auto& g = form.GridOf(Grid::EqipInfo);
      const int r = RowOf(Grid::EqipInfo, "0x0002");
      ASSERT_GT(r, 0);
      g.SetCell(2, r, "99");  // a stale value the query must not leave standing
      repeater.StartQueryWorker(omt::console::QueryFromForm(form, link, repeater, Grid::EqipInfo));
      ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }, row.boundMs)) << "the query worker hangs";
      switch (row.outcome) {
        case Outcome::Answered:
          EXPECT_TRUE(WaitFor([&] { return g.Cell(2, r) == "42"; }, 2000)) << g.Cell(2, r);
          EXPECT_TRUE(link.PortOpen());
          break;
        case Outcome::NoAnswer:
          ASSERT_TRUE(LineSettled(board->Line(), link));
          EXPECT_EQ(g.Cell(2, r), "");
          EXPECT_TRUE(link.PortOpen());
          break;
        case Outcome::Late:
          EXPECT_EQ(g.Cell(2, r), "");
          EXPECT_TRUE(WaitFor([&] { return g.Cell(2, r) == "42"; }, kLateMs + 1500)) << g.Cell(2, r);
          break;
        default: ExpectPortLost(); EXPECT_EQ(g.Cell(2, r), "");
      }
      EXPECT_FALSE(MemoHas(form.Memo1, "数据错误"));
      break;
    }
    case Kind::Set: {
      auto& g = form.GridOf(Grid::SetInfo);
      const int r = RowOf(Grid::SetInfo, "0x0601");
      ASSERT_GT(r, 0);
      g.SetCell(2, r, "3");
      g.SetCell(3, r, "9");
      g.SetCell(6, r, "√");
      repeater.StartSetWorker(omt::console::SetFromForm(form, link, repeater, Grid::SetInfo));
      ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }, row.boundMs)) << "the set worker hangs";
      auto confirmed = [&] { return g.Cell(2, r) == "9" && g.Cell(5, r) == "Setting OK."; };
      switch (row.outcome) {
        case Outcome::Answered:
          EXPECT_TRUE(WaitFor(confirmed, 2000)) << g.Cell(2, r) << "|" << g.Cell(5, r);
          EXPECT_EQ(board->Value(0x0601), std::vector<uint8_t>{9});
          break;
        case Outcome::NoAnswer:
          // The board took the setting; the terminal, without an answer, claims nothing.
          EXPECT_TRUE(WaitFor([&] { return board->Value(0x0601) == std::vector<uint8_t>{9}; }, 2000));
          ASSERT_TRUE(LineSettled(board->Line(), link));
          EXPECT_EQ(g.Cell(2, r), "3");
          EXPECT_EQ(g.Cell(5, r), "");
          EXPECT_TRUE(link.PortOpen());
          break;
        case Outcome::Late:
          EXPECT_EQ(g.Cell(5, r), "");
          EXPECT_TRUE(WaitFor(confirmed, kLateMs + 1500)) << g.Cell(2, r) << "|" << g.Cell(5, r);
          break;
        default:
          ExpectPortLost();
          EXPECT_EQ(board->Value(0x0601), std::vector<uint8_t>{3});  // the request never arrived
          EXPECT_EQ(g.Cell(2, r), "3");
          EXPECT_EQ(g.Cell(5, r), "");
      }
      break;
    }
    case Kind::AlarmReport: {
      ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
      link.StartReceiver(LinkFrames);
      auto& g = form.GridOf(Grid::RtAlarm);
      const int r = RowOf(Grid::RtAlarm, "0x0301");
      ASSERT_GT(r, 0);
      if (row.fault == Fault::Vanish) {
        board->Vanish();  // pulled while the terminal listens
        ExpectPortLost();
        EXPECT_EQ(g.Cell(2, r), "");
        break;
      }
      board->SetAlarm(0x0301, true);
      auto shown = [&] { return MemoHas(form.Memo1, "故障告警") && g.Cell(2, r) == "1" && board->AcksReceived() == 1; };
      if (row.outcome == Outcome::Answered) {
        EXPECT_TRUE(WaitFor(shown, row.boundMs));
      } else {
        ASSERT_TRUE(LineSettled(board->Line(), link));
        EXPECT_FALSE(MemoHas(form.Memo1, "故障告警"));
        EXPECT_EQ(g.Cell(2, r), "");
        EXPECT_EQ(board->AcksReceived(), 0u);
        if (row.outcome == Outcome::Late) {
          EXPECT_TRUE(WaitFor(shown, kLateMs + 1500));
        }
      }
      EXPECT_TRUE(link.PortOpen());
      break;
    }
    case Kind::Station: {
      loader::StationResult r;
      ASSERT_TRUE(RunCommand([&] { r = loader::ReadStation(link); }, row.boundMs));
      EXPECT_TRUE(r.opened);
      const bool filled = r.reading.numbers && r.reading.station == "0000ABCD" && r.reading.equipment == 5;
      switch (row.outcome) {
        case Outcome::Answered:
          EXPECT_TRUE(filled);
          EXPECT_TRUE(MemoHas(form.Memo1, "AT*+QRID  0000ABCD   当前站点号,16进制: 0000ABCD 05"));
          break;
        case Outcome::Garbled:
          // A bit flipped inside a well-formed answer still reads as numbers: the line has no
          // check to catch it. Noise in front of it breaks its form, and then nothing is read.
          if (row.fault == Fault::Garbage) {
            EXPECT_FALSE(r.reading.numbers);
          }
          EXPECT_FALSE(filled);
          break;
        default:
          EXPECT_FALSE(r.reading.numbers);
          EXPECT_TRUE(MemoHas(form.Memo1, "AT*+QRID  "));
          EXPECT_FALSE(MemoHas(form.Memo1, "当前站点号"));
      }
      break;
    }
    case Kind::Clock:
    case Kind::RunTime: {
      const bool clock = row.kind == Kind::Clock;
      loader::BoardAnswer r;
      long long seconds = -1;
      ASSERT_TRUE(RunCommand(
          [&] {
            if (clock) {
              r = loader::SetBoardClock(link, platform::Now());
            } else {
              const auto t = loader::ReadRunTime(link);
              r = t;
              seconds = t.seconds;
            }
          },
          row.boundMs));
      EXPECT_TRUE(r.opened);
      if (row.outcome == Outcome::Answered)
        EXPECT_TRUE(clock ? r.answer.rfind("OK", 0) == 0 : seconds / 86400 == 1) << r.answer;
      else if (row.outcome == Outcome::Garbled)
        EXPECT_TRUE(r.answered());
      else
        EXPECT_FALSE(r.answered()) << r.answer;
      break;
    }
  }

  if (row.outcome == Outcome::PortLost) ExpectPortLost();
  // The exchange is over: nobody holds the port, no worker runs.
  EXPECT_FALSE(repeater.WorkerRunning());
  EXPECT_FALSE(link.WorkerBusy());
  // Text commands close the port at their end; the repeater's exchanges keep it unless it was lost.
  if (text) {
    EXPECT_FALSE(link.PortOpen());
  }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return std::string(KindName(info.param.kind)) + "_" + FaultName(info.param.fault);
}

INSTANTIATE_TEST_SUITE_P(Matrix, RepeaterFaults, ::testing::ValuesIn(kRows), RowName);

}  // namespace
