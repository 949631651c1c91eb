// The real list, query and set workers and the reply decoder against the simulated board.
#include <gtest/gtest.h>

#include "console/requests.h"
#include "console/texts.h"
#include "tests/support/core_rig.h"
#include "tests/support/wait.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "definitions/load.h"
#include "platform/clock.h"
#include "platform/pty.h"
#include "protocol/repeater.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"

using namespace omt;
using omt::testing::MemoHas;
using omt::testing::WaitFor;

namespace {

// Definitions loaded from a menu text in a folder of the test's own.
defs::ParaDefStore LoadMenu(const std::string& name, const std::string& menuText = {}) {
  auto dir = std::filesystem::temp_directory_path() / ("omt-tx-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (menuText.empty())
    std::filesystem::copy_file(std::filesystem::path(OMT_BIN_DIR) / "EG_menu.txt", dir / "EG_menu.txt");
  else
    std::ofstream(dir / "EG_menu.txt", std::ios::binary) << menuText;
  defs::ParaDefStore store{};
  defs::ValueImage image;
  auto r = defs::LoadDefinitions(dir, defs::kGsmFiles, store, image);
  EXPECT_TRUE(r.ok()) << console::LoadFailureText(r);
  return store;
}

// A family of a few parameters, one of each kind the decoder treats apart.
const char kSmallMenu[] =
    "version:T\r\n[FLASH]\r\n0x0002 factory uint1\r\n[FLASH]\r\n"
    "0x0101 station uint4\r\n[FLASH ALARM]\r\n0x0201 alarm bit\r\n[FLASH]\r\n"
    "0x0601 gain uint1\r\n[RAM]\r\n0x0501 rt uint1\r\nEND\r\n";

// The small family's definitions with a list of the given table, on a repeater of its own.
void ListFromTable(protocol::Repeater& repeater, const std::string& name, const std::string& table) {
  repeater.SetDefinitions(LoadMenu(name, kSmallMenu));
  const auto file = std::filesystem::temp_directory_path() / ("omt-tx-" + name) / "table.txt";
  std::ofstream(file) << table;
  ASSERT_TRUE(repeater.LoadModelTable(file.string(), protocol::RepeaterRequest{}, nullptr, nullptr));
}

class Transactions : public omt::testing::CoreRig {
 protected:
  Transactions() : CoreRig("omt_tx") {}
  // The board reports the parameters of model 13 (or of a test menu, all of them).
  void Start(const defs::ParaDefStore& store, int pages, bool model = true) {
    std::vector<uint16_t> ids;
    if (model) ids = sim::ModelTableIds(std::string(OMT_BIN_DIR) + "/机型文件/光纤选频远机.txt", store);
    size_t listed = ids.size();
    if (!model)
      for (int k = 0; k < store.Count(); ++k) listed += IsAlarmEnableId(store.Get(k)->id) ? 2 : 1;
    sim::RepeaterSim::Options o;
    o.idsPerPage = static_cast<int>((listed + pages - 1) / pages);
    o.driftEveryMs = 0;
    board = std::make_unique<sim::RepeaterSim>(o);
    sim::AddTableFromDefinitions(*board, store, o.station, o.equipment, 13, ids);
    ASSERT_TRUE(board->Start());
    form.ComPort.SetItems({board->PortPath()});
    form.ComPort.SetItemIndex(0);
    form.nStation.SetText("0000ABCD");
    form.Eqip_ID.SetText("5");
    form.UseIDTab.SetChecked(true);
    link.SetSendWaitMs(60);
    repeater.SetDefinitions(store);
  }
  // List requests as (total, page) pairs, in the order they went out.
  std::vector<std::pair<int, int>> ListRequests() {
    std::vector<std::pair<int, int>> out;
    for (auto& r : board->Frames())
      if (r.frame.size() >= 21 && r.frame[12] == 0x02 && r.frame[15] == 0x09 && r.frame[16] == 0x00)
        out.emplace_back(r.frame[17], r.frame[18]);
    return out;
  }
  int RowOf(Grid p, const std::string& idText) {
    auto& g = form.GridOf(p);
    for (int r = 1; r < g.RowCount(); ++r)
      if (g.Cell(0, r) == idText) return r;
    return -1;
  }
};

// Cases that need the core without a board.
class SendPath : public Transactions {};
class PendingReport : public Transactions {};
class RealTimeReply : public Transactions {};

}  // namespace

TEST_F(Transactions, listAndParametersFillEveryPageFromAThreePageList) {
  auto store = LoadMenu("list");
  Start(store, 3);
  repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListAndValues));
  EXPECT_EQ(ListRequests(), (std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {3, 3}}));
  EXPECT_TRUE(MemoHas(form.Memo1, "Getting command items index table OK."));
  ASSERT_GT(repeater.ListCount(), 60u);
  // Every page got its rows; replies keep arriving for a moment after the last packet.
  for (int i = 0; i < kGridCount; ++i) EXPECT_GT(form.GridOf(static_cast<Grid>(i)).RowCount(), 1) << i;
  int station = RowOf(Grid::WgInfo, "0x0101");
  ASSERT_GT(station, 0);
  EXPECT_TRUE(WaitFor([&] { return form.GridOf(Grid::WgInfo).Cell(2, station) == "0000ABCD"; }));
  int type = RowOf(Grid::EqipInfo, "0x0003");
  EXPECT_TRUE(WaitFor([&] { return form.GridOf(Grid::EqipInfo).Cell(2, type) == "13 光纤选频远机"; }));
  int ip = RowOf(Grid::WgInfo, "0x0130");
  EXPECT_EQ(form.GridOf(Grid::WgInfo).Cell(2, ip), "10.20.0.8");
  // Real-time rows come last and show their values; the alarm states show 0.
  auto& rt = form.GridOf(Grid::RtInfo);
  EXPECT_TRUE(WaitFor([&] {
    for (int r = 1; r < rt.RowCount(); ++r)
      if (rt.Cell(2, r).empty()) return false;
    return true;
  }));
  auto& alarms = form.GridOf(Grid::RtAlarm);
  for (int r = 1; r < alarms.RowCount(); ++r) EXPECT_EQ(alarms.Cell(2, r), "0") << r;
  EXPECT_FALSE(link.WorkerBusy());
  EXPECT_FALSE(repeater.ListFetching.load());
}

TEST_F(Transactions, aPageOtherThanTheOneRequestedIsIgnoredAndTheFetchTimesOut) {
  auto store = LoadMenu("timeout");
  Start(store, 3);
  board->silent = true;
  long long t0 = platform::MonotonicMs();
  repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
  EXPECT_GE(platform::MonotonicMs() - t0, 4900);
  EXPECT_TRUE(MemoHas(form.Memo1, "Please check the [StationID] or [EqipmenID] is correct filled."));
  EXPECT_EQ(repeater.ListCount(), 0u);
  EXPECT_EQ(ListRequests().size(), 1u);
}

// A later page lost: the fetch says how far it got, keeps no part of the list and queries
// nothing; the next fetch that gets every page gives a whole list again.
TEST_F(Transactions, aLostLaterPageLeavesNoListAndTheFetchSaysHowFarItGot) {
  auto store = LoadMenu("lostpage");
  Start(store, 3);
  board->Line().dropAt = 2;
  std::vector<protocol::ListFailed> failed;
  const int sub = link.Events().Subscribe([&](const protocol::Event& e) {
    if (auto* f = std::get_if<protocol::ListFailed>(&e)) failed.push_back(*f);
  });
  const auto r =
      repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListAndValues));
  link.Events().Unsubscribe(sub);
  EXPECT_EQ(r.kind, protocol::ListResult::Kind::Incomplete);
  EXPECT_EQ(omt::console::Text(r.Why()), "the parameter list did not complete (1 of 3 pages arrived)");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].pagesArrived, 1);
  EXPECT_EQ(failed[0].pagesAnnounced, 3);
  EXPECT_EQ(repeater.ListCount(), 0u);
  EXPECT_FALSE(repeater.ListWhole());
  EXPECT_EQ(board->Frames().size(), 2u);  // the two list requests, no query
  // Values alone need a whole list.
  EXPECT_EQ(repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ValuesOnly)).kind,
            protocol::ListResult::Kind::NoList);
  EXPECT_EQ(board->Frames().size(), 2u);

  EXPECT_TRUE(
      repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly)).whole());
  EXPECT_TRUE(repeater.ListWhole());
  EXPECT_GT(repeater.ListCount(), 60u);
}

TEST_F(Transactions, setShowsPerObjectResultsAndWholeSetRefusals) {
  auto store = LoadMenu("set");
  Start(store, 1);
  repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
  ASSERT_GT(repeater.ListCount(), 0u);
  auto& set = form.GridOf(Grid::SetInfo);
  // Attenuations in dB: the board takes up to 30.
  std::vector<int> rows;
  for (int r = 1; r < set.RowCount(); ++r)
    if (set.Cell(4, r) == "dB") rows.push_back(r);
  ASSERT_GE(rows.size(), 2u);
  set.SetCell(3, rows[0], "12");
  set.SetCell(6, rows[0], "√");
  set.SetCell(3, rows[1], "45");
  set.SetCell(6, rows[1], "√");
  repeater.SetWorker(omt::console::SetFromForm(form, link, repeater, Grid::SetInfo));
  EXPECT_TRUE(WaitFor([&] { return set.Cell(5, rows[1]) == "Out of range"; }));
  EXPECT_TRUE(WaitFor([&] { return set.Cell(5, rows[0]) == "Setting OK."; }));
  EXPECT_EQ(set.Cell(2, rows[0]), "12");
  // The refused value is not stored; the row shows what the image holds.
  EXPECT_EQ(set.Cell(3, rows[1]), "");
  EXPECT_EQ(set.Cell(3, rows[0]), "");

  board->refuseNextSet = 3;
  set.SetCell(3, rows[0], "14");
  set.SetCell(6, rows[0], "√");
  repeater.SetWorker(omt::console::SetFromForm(form, link, repeater, Grid::SetInfo));
  EXPECT_TRUE(WaitFor([&] { return MemoHas(form.Memo1, "设置数据失败, 错误代码:3"); }));
  EXPECT_EQ(set.Cell(2, rows[0]), "12");
}

TEST_F(Transactions, alarmReportIsAnnouncedAcknowledgedAndItsRecoveryShown) {
  auto store = LoadMenu("alarm");
  Start(store, 1);
  repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
  ASSERT_GT(repeater.ListCount(), 0u);
  form.Alarm_ACK.SetChecked(true);
  link.StartReceiver(LinkFrames);
  board->SetAlarm(0x0302, true);
  EXPECT_TRUE(WaitFor([&] { return MemoHas(form.Memo1, "故障告警----站点编号:0000ABCD, 设备编号:05"); }));
  EXPECT_TRUE(MemoHas(form.Memo1, store.NameUtf8(store.Find(0x0202)) + "  "));
  EXPECT_EQ(repeater.PendingReportAction.load(), ReportAction::Acknowledge);
  repeater.ServicePendingReport(nullptr);
  EXPECT_TRUE(WaitFor([&] { return board->AcksReceived() == 1; }));
  // The acknowledgement is the report's own header with a fresh CRC.
  auto frames = board->Frames();
  const auto& ack = frames.back().frame;
  ASSERT_EQ(ack.size(), 16u);
  EXPECT_EQ(ack[12], 0x01);
  EXPECT_EQ(ack[13], 0xFF);
  EXPECT_EQ(ack[8] | ack[9] << 8, 0x8000);

  board->SetAlarm(0x0302, false);
  EXPECT_TRUE(WaitFor([&] { return MemoHas(form.Memo1, "故障恢复----站点编号:0000ABCD, 设备编号:05"); }));
}

TEST_F(Transactions, aTickedRowWithoutItsListEntryIsNeverSentAsIdZero) {
  auto store = LoadMenu("noentry");
  Start(store, 1);
  repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
  auto& g = form.Alarm_Info;
  ASSERT_GT(g.RowCount(), 1);
  // A row the list does not know (the grid grew behind the list's back).
  g.SetRowCount(g.RowCount() + 1);
  for (int r : {1, g.RowCount() - 1}) {
    g.SetCell(3, r, "On");
    g.SetCell(5, r, "√");
  }
  const size_t before = board->Frames().size();
  repeater.SetWorker(omt::console::SetFromForm(form, link, repeater, Grid::AlarmInfo));
  ASSERT_TRUE(WaitFor([&] { return board->Frames().size() >= before + 1; }));
  const auto frames = board->Frames();
  ASSERT_EQ(frames.size(), before + 1);
  const auto& f = frames.back().frame;
  ASSERT_EQ(f.size(), 14u + 4 + 2);  // one object: the listed row's
  EXPECT_EQ(f[15] | f[16] << 8, std::stoi(g.Cell(0, 1), nullptr, 16));
}

TEST_F(Transactions, sixtyTickedOneByteRowsLeaveAsFiftyOnePlusNine) {
  std::string menu =
      "version:T\r\n[FLASH]\r\n0x0002 factory uint1\r\n[FLASH]\r\n0x0101 station uint4\r\n"
      "[FLASH ALARM]\r\n0x0201 alarm bit\r\n[FLASH]\r\n";
  char line[64];
  for (int i = 0; i < 60; ++i) {
    std::snprintf(line, sizeof line, "0x%.4X p%d uint1\r\n", 0x0601 + i, i);
    menu += line;
  }
  menu += "[RAM]\r\n0x0501 rt uint1\r\nEND\r\n";
  auto store = LoadMenu("packing", menu);
  Start(store, 1, false);
  repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
  auto& set = form.GridOf(Grid::SetInfo);
  ASSERT_EQ(set.RowCount(), 61);
  for (int r = 1; r <= 60; ++r) {
    set.SetCell(3, r, "7");
    set.SetCell(6, r, "√");
  }
  size_t before = board->Frames().size();
  repeater.SetWorker(omt::console::SetFromForm(form, link, repeater, Grid::SetInfo));
  // The board records a packet once it has it all; on a loaded machine that may be a moment later.
  ASSERT_TRUE(WaitFor([&] { return board->Frames().size() >= before + 2; }));
  auto frames = board->Frames();
  ASSERT_EQ(frames.size(), before + 2);
  // 14 + 51 × 4 = 218 bytes of packet, then the CRC.
  EXPECT_EQ(frames[before].frame.size(), 218u + 2);
  EXPECT_EQ(frames[before + 1].frame.size(), 14u + 9 * 4 + 2);
}

TEST_F(Transactions, aClockSetPushedIntoTheNextPacketCarriesTheTimeItLeavesWith) {
  // Seven 29-byte objects fill 217 bytes of the first packet; the 10-byte clock object goes next.
  auto store = LoadMenu("clock",
                        "version:T\r\n[FLASH]\r\n0x0002 factory uint1\r\n[FLASH]\r\n0x0101 station uint4\r\n"
                        "0x0110~0x0116 phone string 26\r\n0x0150 clock string 7\r\n[FLASH ALARM]\r\n"
                        "0x0201 alarm bit\r\n[FLASH]\r\n0x0601 gain uint1\r\n[RAM]\r\n0x0501 rt uint1\r\nEND\r\n");
  Start(store, 1, false);
  repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
  auto& wg = form.GridOf(Grid::WgInfo);
  for (int r = 1; r < wg.RowCount(); ++r) {
    const std::string id = wg.Cell(0, r);
    if (id == "0x0101") continue;
    wg.SetCell(3, r, id == "0x0150" ? "...(当前时间)" : "13800000000");
    wg.SetCell(5, r, "√");
  }
  // A pause of two whole seconds after the first packet: a clock read before it is at least
  // two seconds behind by the time the second packet leaves.
  link.SetSendWaitMs(2000);
  const size_t before = board->Frames().size();
  const std::time_t start = std::time(nullptr);
  repeater.SetWorker(omt::console::SetFromForm(form, link, repeater, Grid::WgInfo));
  ASSERT_TRUE(WaitFor([&] { return board->Frames().size() >= before + 2; }));
  const auto frames = board->Frames();
  ASSERT_EQ(frames.size(), before + 2);
  EXPECT_EQ(frames[before].frame.size(), 14u + 7 * 29 + 2);
  const auto& second = frames[before + 1].frame;
  ASSERT_EQ(second.size(), 14u + 10 + 2);
  ASSERT_EQ(second[15] | second[16] << 8, 0x0150);
  auto bcd = [&](size_t i) { return (second[i] >> 4) * 10 + (second[i] & 15); };
  std::tm sent{};
  sent.tm_year = bcd(17) * 100 + bcd(18) - 1900;
  sent.tm_mon = bcd(19) - 1;
  sent.tm_mday = bcd(20);
  sent.tm_hour = bcd(21);
  sent.tm_min = bcd(22);
  sent.tm_sec = bcd(23);
  sent.tm_isdst = -1;
  const std::time_t t = std::mktime(&sent);
  EXPECT_GE(t, start + 2);
  EXPECT_LE(t, std::time(nullptr));
}

TEST_F(Transactions, reportButtonsSendTheBoardCommandOrTheTriggerFrame) {
  auto store = LoadMenu("report");
  Start(store, 1);
  repeater.ReportClick(2, form.cb_RemoteReport.Checked(), omt::console::TargetForWork(form, link));
  EXPECT_TRUE(WaitFor([&] {
    auto t = board->TextCommands();
    return !t.empty() && t.back() == "AT*+RA2";
  }));
  EXPECT_TRUE(MemoHas(form.Memo1, "AT*+RA2"));
  EXPECT_EQ(link.LinkMode.load(), LinkLines);

  // Straight to the remote unit: a report-trigger frame with packet number 0x6000.
  form.cb_RemoteReport.SetChecked(true);
  const uint16_t counter = link.PacketNumber();
  repeater.ReportClick(4, form.cb_RemoteReport.Checked(), omt::console::TargetForWork(form, link));
  ASSERT_TRUE(WaitFor([&] {
    auto f = board->Frames();
    return !f.empty() && f.back().frame.size() >= 20 && f.back().frame[12] == 0xA3;
  }));
  auto frame = board->Frames().back().frame;
  const std::vector<uint8_t> head = {0x7E, 0x01, 0x01, 0xCD, 0xAB, 0x00, 0x00, 0x05, 0x00,
                                     0x60, 0x80, 0x01, 0xA3, 0xFF, 0x04, 0x01, 0x14, 0x04};
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 18), head);
  EXPECT_EQ(frame.size(), 20u);
  EXPECT_EQ(link.PacketNumber(), counter);  // the trigger does not advance the counter
  // The clear-all button sends nothing in that mode.
  size_t texts = board->TextCommands().size();
  const size_t frames = board->Frames().size();
  repeater.ReportClick(0, form.cb_RemoteReport.Checked(), omt::console::TargetForWork(form, link));
  // The next trigger arrives after whatever the clear-all button might have sent.
  repeater.ReportClick(3, form.cb_RemoteReport.Checked(), omt::console::TargetForWork(form, link));
  ASSERT_TRUE(WaitFor([&] { return board->Frames().size() == frames + 1; }));
  EXPECT_EQ(board->Frames().back().frame[17], 3);
  EXPECT_EQ(board->TextCommands().size(), texts);
}

TEST_F(Transactions, fastReadSendsTheSamePacketsEachOnceThePreviousOneIsAnswered) {
  auto store = LoadMenu("fast");
  Start(store, 3);
  // Requests without their packet number and check: what fast and default reads send.
  auto requests = [&](size_t from) {
    std::vector<std::vector<uint8_t>> out;
    auto frames = board->Frames();
    for (size_t i = from; i < frames.size(); ++i) {
      auto f = frames[i].frame;
      f[8] = f[9] = 0;
      f.resize(f.size() - 2);
      out.push_back(f);
    }
    return out;
  };
  repeater.ListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListAndValues));
  const auto byDefault = requests(0);
  ASSERT_GT(byDefault.size(), 5u);

  // A pause nobody would wait out: each answered packet is followed by the next at once.
  link.SetFastRead(true);
  link.SetSendWaitMs(600000);
  const size_t before = board->Frames().size();
  repeater.StartListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListAndValues));
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }, 60000));
  repeater.WaitWorker();
  EXPECT_EQ(requests(before), byDefault);
  auto& rt = form.GridOf(Grid::RtInfo);
  for (int r = 1; r < rt.RowCount(); ++r) EXPECT_NE(rt.Cell(2, r), "") << r;

  // Unanswered packets still go out, each after the pause as its time-out.
  link.SetSendWaitMs(60);
  board->silent = true;
  const size_t quiet = board->Frames().size();
  repeater.QueryWorker(omt::console::QueryFromForm(form, link, repeater, Grid::SetInfo));
  EXPECT_GT(board->Frames().size(), quiet);
  EXPECT_FALSE(link.WorkerBusy());
}

// The timer's acknowledgement and a worker taking the port and sending its first packet, over and
// over: every frame on the wire is whole, with its own CRC.
TEST_F(SendPath, anAcknowledgementAndAStartingWorkerRaceForThePortWithoutInterleavingOnTheWire) {
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  ASSERT_NO_FATAL_FAILURE(ListFromTable(repeater, "race", "[CMD INDEX]\n0x0201\nEND\n"));
  form.Alarm_ACK.SetChecked(true);
  form.ComPort.SetItems({pty.SlavePath()});
  form.ComPort.SetItemIndex(0);
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));

  // An alarm report leaves its header to acknowledge.
  codec::Header h;
  h.station = 0x0000ABCD;
  h.equipment = 5;
  h.packetNumber = 0x8001;
  h.command = codec::kCmdReport;
  codec::Packet report(h);
  const uint8_t objects[] = {4, 0x41, 0x01, 1, 4, 0x01, 0x03, 1};
  ASSERT_TRUE(report.Append(objects, 220));
  auto frame = report.Sealed();
  frame.push_back(codec::kFlag);
  repeater.DecodeReply(frame.data(), frame.size());
  ASSERT_EQ(repeater.PendingReportAction.load(), ReportAction::Acknowledge);

  std::atomic<bool> reading{true};
  std::atomic<size_t> whole{0}, broken{0}, acks{0};
  // Frames from flag to flag, unescaped; an acknowledgement is shorter than any reply the
  // terminal takes, so the terminal's own assembler is not the judge here.
  std::thread reader([&] {
    std::vector<uint8_t> f;
    bool escape = false;
    while (reading.load()) {
      for (uint8_t b : pty.Read(5)) {
        if (b == codec::kFlag) {
          if (f.size() > 1) {
            f.push_back(b);
            const bool ok = f.size() >= 17 && codec::FrameCrcOk(f.data(), f.size());
            ++(ok ? whole : broken);
            if (ok && f[12] == codec::kCmdReport) ++acks;
            f.clear();
          } else {
            f.assign(1, b);
          }
          escape = false;
          continue;
        }
        if (f.empty()) {
          ++broken;  // a byte outside any frame
          continue;
        }
        if (b == codec::kEscape) {
          escape = true;
          continue;
        }
        f.push_back(escape ? static_cast<uint8_t>(b == 0x5D ? codec::kEscape : codec::kFlag) : b);
        escape = false;
      }
    }
  });
  const uint16_t numberBefore = link.PacketNumber();
  constexpr int kRounds = 3000;
  std::thread timer([&] {
    for (int i = 0; i < kRounds; ++i) {
      repeater.PendingReportAction = ReportAction::Acknowledge;
      repeater.ServicePendingReport(nullptr);
    }
  });
  std::atomic<size_t> queries{0};
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto lease = link.TakeLease(protocol::WorkerKind::Query);
      if (!lease) continue;
      codec::Packet q = link.BuildHeader(codec::kCmdQuery, 0x0000ABCD, 5);
      ASSERT_TRUE(repeater.AppendQueryObject(q, 0));
      if (link.SendPacket(q)) ++queries;
      lease.reset();
      std::this_thread::yield();
    }
  });
  timer.join();
  worker.join();
  // With the port free the acknowledgement always goes: the count below includes at least one.
  repeater.PendingReportAction = ReportAction::Acknowledge;
  repeater.ServicePendingReport(nullptr);
  // Every send claimed one packet number.
  const size_t sent = static_cast<uint16_t>(link.PacketNumber() - numberBefore) & 0x7FFF;
  EXPECT_TRUE(WaitFor([&] { return whole.load() + broken.load() >= sent; }, 20000));
  reading = false;
  reader.join();
  EXPECT_EQ(broken.load(), 0u);
  EXPECT_EQ(whole.load(), sent);
  EXPECT_EQ(whole.load(), acks.load() + queries.load());
  EXPECT_GT(acks.load(), 0u);
  EXPECT_GT(queries.load(), 0u);
  link.ClosePort();
}

TEST_F(PendingReport, aStationOpeningReportWaitsForTheWorkerThenStartsTheFullRead) {
  int started = 0;
  repeater.PendingReportAction = ReportAction::StationOpening;
  auto lease = link.TakeLease(protocol::WorkerKind::Query);
  ASSERT_TRUE(lease);
  repeater.ServicePendingReport([&] { ++started; });
  EXPECT_EQ(started, 0);
  EXPECT_EQ(repeater.PendingReportAction.load(), ReportAction::StationOpening);
  lease->Release();
  repeater.ServicePendingReport([&] { ++started; });
  EXPECT_EQ(started, 1);
  EXPECT_EQ(repeater.PendingReportAction.load(), ReportAction::None);
  // Reports of types 3 to 5 are only cleared.
  repeater.PendingReportAction = ReportAction::Repair;
  repeater.ServicePendingReport([&] { ++started; });
  EXPECT_EQ(started, 1);
  EXPECT_EQ(repeater.PendingReportAction.load(), ReportAction::None);
}

// A reply frame as the assembler hands it over: start flag, header, objects, CRC, end flag.
static std::vector<uint8_t> ReplyFrame(uint8_t command, const std::vector<uint8_t>& objects) {
  std::vector<uint8_t> f(codec::kHeaderSize + objects.size() + 3);
  codec::Header h;
  h.station = 0x0000ABCD;
  h.equipment = 5;
  h.command = command;
  h.response = 0;
  codec::WriteHeader(f.data(), h);
  std::copy(objects.begin(), objects.end(), f.begin() + codec::kHeaderSize);
  codec::AppendCrc(f.data(), codec::kHeaderSize + objects.size());
  f.back() = codec::kFlag;
  return f;
}

TEST_F(RealTimeReply, errorCodesHideTheReadingOnlyWhenItIsUnusable) {
  ASSERT_NO_FATAL_FAILURE(ListFromTable(repeater, "rtcodes", "[CMD INDEX]\n0x0501\nEND\n"));
  auto& rt = form.GridOf(Grid::RtInfo);
  ASSERT_EQ(rt.Cell(0, 1), "0x0501");
  // The reading is 40 + the code, so each case shows whether its own value got through.
  const char* shown[16] = {"40",   "41",   "42",   "43",   "44",   "－－", "＋＋", "47",
                           "－－", "－－", "－－", "－－", "－－", "－－", "－－", "－－"};
  for (unsigned code = 0; code < 16; ++code) {
    rt.SetCell(4, 1, "before");
    rt.SetCell(5, 1, "√");
    auto f = ReplyFrame(codec::kCmdQuery,
                        {4, 0x01, static_cast<uint8_t>(0x05 | code << 4), static_cast<uint8_t>(40 + code)});
    repeater.DecodeReply(f.data(), f.size());
    EXPECT_EQ(rt.Cell(2, 1), shown[code]) << code;
    EXPECT_EQ(rt.Cell(4, 1), code == 0 ? "before" : protocol::StatusText(code)) << code;
    EXPECT_EQ(rt.Cell(5, 1), "") << code;
  }
}

// The workers take values, not the form, and each ends with what became of its rows; the state
// keeps what the device said, and the grids show the same.
TEST_F(Transactions, eachWorkerEndsWithItsOutcomeAndTheStateKeepsWhatTheDeviceSaid) {
  auto store = LoadMenu("outcome");
  Start(store, 1);
  ui::ScriptedPrompts prompts;
  form.prompts = &prompts;
  // Each packet waits for its answer, so an outcome counts every reply.
  link.SetFastRead(true);
  link.SetSendWaitMs(5000);
  std::mutex mu;
  std::vector<protocol::Outcome> published;
  const int sub = link.Events().Subscribe([&](const protocol::Event& e) {
    std::lock_guard lock(mu);
    if (auto* w = std::get_if<protocol::WorkEnded>(&e)) published.push_back(w->outcome);
  });
  using K = protocol::Outcome::Kind;

  protocol::ListRequest list;
  list.target.station = 0x0000ABCD;
  list.target.equipment = 5;
  list.target.fastRead = true;
  list.kind = protocol::ListKind::ListOnly;
  const auto listed = repeater.ListWorker(list);
  EXPECT_EQ(listed.outcome.kind, K::Complete);
  auto state = repeater.Snapshot();
  ASSERT_TRUE(state.listWhole);
  ASSERT_EQ(state.params.size(), repeater.ListCount());

  std::vector<uint16_t> ids;
  const protocol::ParamState *low = nullptr, *high = nullptr;
  for (const auto& p : state.params)
    if (p.grid == Grid::SetInfo) {
      ids.push_back(p.id);
      if (p.unit == "dB" && !low)
        low = &p;
      else if (p.unit == "dB" && !high)
        high = &p;
    }
  ASSERT_FALSE(ids.empty());
  ASSERT_TRUE(low && high);
  const uint16_t lowId = low->id, highId = high->id;
  const protocol::QueryRequest query{list.target, Grid::SetInfo, ids};
  const auto queried = repeater.QueryWorker(query);
  EXPECT_EQ(queried.kind, K::Complete);
  EXPECT_EQ(queried.asked, ids.size());
  EXPECT_EQ(queried.answered, ids.size());
  state = repeater.Snapshot();
  auto& grid = form.GridOf(Grid::SetInfo);
  for (uint16_t id : ids) {
    const auto* p = state.Find(id);
    ASSERT_TRUE(p);
    EXPECT_GT(p->timeMs, 0) << id;
    EXPECT_EQ(grid.Cell(ColumnsOf(Grid::SetInfo).current, p->row), p->shown) << id;
  }

  // The board takes attenuations up to 30 dB: one row set, one refused with its code.
  const auto set =
      repeater.SetWorker(protocol::SetRequest{list.target, Grid::SetInfo, {{lowId, "12"}, {highId, "45"}}});
  EXPECT_EQ(set.kind, K::Refused);
  EXPECT_EQ(set.asked, 2u);
  EXPECT_EQ(set.answered, 2u);
  ASSERT_EQ(set.refused.size(), 1u);
  EXPECT_EQ(set.refused[0].first, highId);
  state = repeater.Snapshot();
  EXPECT_EQ(state.Find(lowId)->shown, "12");
  EXPECT_EQ(state.Find(lowId)->result, "Setting OK.");
  EXPECT_EQ(state.Find(highId)->result, "Out of range");

  board->silent = true;
  link.SetSendWaitMs(300);
  const auto silent = repeater.QueryWorker(query);
  EXPECT_EQ(silent.kind, K::NoAnswer);
  EXPECT_EQ(silent.missing, ids);
  board->silent = false;

  // A station number that did not read: nothing is sent, and the operator is told as before.
  auto unread = query;
  unread.target.station.reset();
  const size_t frames = board->Frames().size();
  const auto refused = repeater.QueryWorker(unread);
  EXPECT_EQ(refused.kind, K::Refused);
  ASSERT_TRUE(refused.why);
  EXPECT_EQ(refused.why->key, Msg::StationIdError);
  EXPECT_EQ(board->Frames().size(), frames);
  ASSERT_EQ(prompts.Questions().size(), 1u);
  EXPECT_EQ(prompts.Questions()[0].text, "[StationID] error!");

  link.Events().Unsubscribe(sub);
  std::lock_guard lock(mu);
  ASSERT_EQ(published.size(), 5u);
  EXPECT_EQ(published[2].refused, set.refused);
  EXPECT_EQ(published[3].kind, K::NoAnswer);
  EXPECT_EQ(repeater.Snapshot().lastOutcome->kind, K::Refused);
}

// A list that loses a page is no list: its outcome says how much arrived, and the state holds
// nothing to act on.
TEST_F(Transactions, aListThatLostAPageEndsPartialAndLeavesNoState) {
  auto store = LoadMenu("partial");
  Start(store, 3);
  board->Line().dropAt = 2;
  protocol::ListRequest list;
  list.target.station = 0x0000ABCD;
  list.target.equipment = 5;
  list.kind = protocol::ListKind::ListOnly;
  const auto r = repeater.ListWorker(list);
  ASSERT_EQ(r.kind, protocol::ListResult::Kind::Incomplete);
  EXPECT_EQ(r.outcome.kind, r.pagesArrived > 0 ? protocol::Outcome::Kind::Partial : protocol::Outcome::Kind::NoAnswer);
  EXPECT_FALSE(r.outcome.done());
  EXPECT_EQ(r.outcome.answered, static_cast<size_t>(r.pagesArrived));
  ASSERT_TRUE(r.outcome.why);
  EXPECT_EQ(r.outcome.why->key, Msg::ListFailed);
  const auto state = repeater.Snapshot();
  EXPECT_FALSE(state.listWhole);
  EXPECT_TRUE(state.params.empty());
}
