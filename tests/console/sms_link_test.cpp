// The SMS link end to end: the console's connect switch starts the modem thread over a
// pseudo-terminal with the modem stand-in on it, and the list, a query and a set reach the
// simulated board inside short messages and come back the same way.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <variant>

#include "console/console.h"
#include "console/requests.h"
#include "definitions/load.h"
#include "protocol/repeater.h"
#include "simulator/menu_table.h"
#include "simulator/modem_device.h"
#include "simulator/repeater_sim.h"
#include "tests/support/core_rig.h"
#include "tests/support/wait.h"

using namespace omt;
using omt::testing::MemoHas;
using omt::testing::WaitFor;
namespace fs = std::filesystem;

namespace {

const std::string kPhone = "13912345678";

class SmsLink : public omt::testing::CoreRig {
 protected:
  SmsLink() : CoreRig("omt_sms") {}
  void SetUp() override {
    CopyFromBin({"EG_menu.txt"});
    ASSERT_TRUE(con->FormCreate());
    link.SetSendWaitMs(60);

    StartBoard(LoadStore(dir), {0x0002, 0x0101, 0x0440, 0x0441}, Quiet(), false);
    sim::ModemSim::Options m;
    m.networkDelayMs = 300;
    m.statusReportDelayMs = 100;
    modem = std::make_unique<sim::ModemSimLine>(m);
    modem->AddBoard(kPhone, board->Board());
    ASSERT_TRUE(modem->Start());
    form.ComPort.SetItems({modem->PortPath()});
    form.ComPort.SetItemIndex(0);
  }
  void TearDown() override {
    // The console closes the modem link before the modem goes.
    repeater.WaitWorker();
    link.ClosePort();
    core.reset();
    modem.reset();
    CoreRig::TearDown();
  }

  // "Modem(SM)", the number in "StationTel", "On".
  void Connect() {
    form.nStation.SetText("0000ABCD");
    form.nStation.Exit();
    form.Eqip_ID.SetText("5");
    form.Modem_Lnk.SetChecked(true);
    form.Eq_Phone.SetText(" " + kPhone + " ");
    form.ComState.SetItemIndex(0);
  }

  std::vector<std::string> Texts() {
    return modem->Modem().With([](sim::ModemSim& s) {
      std::vector<std::string> t;
      for (auto& m : s.Sent()) t.push_back(m.text);
      return t;
    });
  }

  std::unique_ptr<sim::ModemSimLine> modem;
};

TEST_F(SmsLink, onSetsTheModemUp_listQueryAndSetTravelAsMessages_offClosesTheLink) {
  Connect();
  ASSERT_TRUE(WaitFor([&] { return con->ModemLinkReady(); }, 20000));
  EXPECT_EQ(link.LinkMode.load(), LinkSms);
  EXPECT_EQ(link.MaxPacketLength.load(), 68);
  EXPECT_TRUE(MemoHas(form.Memo1, "短信Modem初始化结束"));
  EXPECT_TRUE(form.Report_2.Enabled());
  EXPECT_EQ(modem->Modem().Commands(), (std::vector<std::string>{"ATE0", "AT+CSMP=17,167,0,0", "AT+CPIN?", "AT+CMGF=1",
                                                                 "AT+CNMI=2,2,0,1", "AT&W"}));

  // The list: one request, one page back.
  repeater.StartListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
  repeater.WaitWorker();
  ASSERT_EQ(repeater.ListCount(), 4u);
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  // '!', the packet from its link byte (0x02: through the modem) in upper-case hex, '!'.
  EXPECT_EQ(texts[0].substr(0, 5), "!0201");
  EXPECT_EQ(texts[0].back(), '!');
  EXPECT_EQ(texts[0].find_first_of("abcdef"), std::string::npos);

  // A query of the station number fills its cell.
  const int station = repeater.ListIndexOf(0x0101);
  ASSERT_GE(station, 0);
  const auto at = repeater.RowOf(static_cast<size_t>(station));
  ASSERT_TRUE(at);
  auto& grid = form.GridOf(at->first);
  grid.SetCell(ColumnsOf(at->first).select, at->second, "√");
  repeater.StartQueryWorker(omt::console::QueryFromForm(form, link, repeater, at->first));
  EXPECT_TRUE(WaitFor([&] { return grid.Cell(ColumnsOf(at->first).current, at->second) == "0000ABCD"; }, 40000));

  // A set reaches the board.
  const auto where = repeater.RowOf(static_cast<size_t>(repeater.ListIndexOf(0x0440)));
  ASSERT_TRUE(where);
  auto& g = form.GridOf(where->first);
  for (int r = 1; r < g.RowCount(); ++r) g.SetCell(ColumnsOf(where->first).select, r, "");
  g.SetCell(3, where->second, "12");
  g.SetCell(ColumnsOf(where->first).select, where->second, "√");
  repeater.WaitWorker();
  repeater.StartSetWorker(omt::console::SetFromForm(form, link, repeater, where->first));
  EXPECT_TRUE(WaitFor([&] { return board->Value(0x0440) == std::vector<uint8_t>{12}; }, 40000));
  EXPECT_EQ(Texts().size(), 3u);
  // Nothing went to the board's own line: every packet came inside a message.
  EXPECT_EQ(board->BytesIn(), 0u);
  EXPECT_EQ(board->Frames().size(), 3u);

  // A report the board sends on its own comes as a message too.
  std::atomic<int> reportType{0};
  const int sub = link.Events().Subscribe([&](const protocol::Event& e) {
    if (auto* r = std::get_if<protocol::ReportReceived>(&e)) reportType = r->type;
  });
  board->SendReport(3);
  EXPECT_TRUE(WaitFor([&] { return reportType.load() == 3; }, 20000));
  link.Events().Unsubscribe(sub);

  form.ComState.SetItemIndex(1);
  EXPECT_TRUE(MemoHas(form.Memo1, "短信Modem流程关闭"));
  EXPECT_FALSE(con->ModemLinkActive());
  EXPECT_EQ(link.LinkMode.load(), LinkStopped);
  EXPECT_FALSE(link.PortOpen());
}

// The worker ends once its packets are queued; the answers come as messages later.
TEST_F(SmsLink, theStatusBarWaitsForTheAnswersBeforeItSaysDone) {
  Connect();
  ASSERT_TRUE(WaitFor([&] { return con->ModemLinkReady(); }, 20000));
  repeater.StartListWorker(omt::console::ListFromForm(form, link, repeater, protocol::ListKind::ListOnly));
  repeater.WaitWorker();
  ASSERT_EQ(repeater.ListCount(), 4u);
  const auto at = repeater.RowOf(static_cast<size_t>(repeater.ListIndexOf(0x0101)));
  ASSERT_TRUE(at);
  auto& grid = form.GridOf(at->first);
  const auto cols = ColumnsOf(at->first);
  int asked = 0;
  for (int r = 1; r < grid.RowCount(); ++r, ++asked) grid.SetCell(cols.select, r, "√");
  repeater.StartQueryWorker(omt::console::QueryFromForm(form, link, repeater, at->first));
  repeater.WaitWorker();
  const size_t historyBefore = form.StatusBar1.History().size();

  std::vector<std::string> seen;
  std::string times;
  const std::string done = "GET " + std::string(at->first == Grid::EqipInfo ? "equipment info" : "management info") +
                           " done: " + std::to_string(asked) + " read";
  ASSERT_TRUE(WaitFor(
      [&] {
        con->ShowStatus();
        const auto panels = form.StatusBar1.Panels();
        if (seen.empty() || seen.back() != panels[0]) seen.push_back(panels[0]);
        if (panels[0].find("waiting for") != std::string::npos) times = panels[1];
        return panels[0] == done && form.StatusBar1.History().size() > historyBefore;
      },
      40000))
      << ::testing::PrintToString(seen);
  // Never a summary before the answers: first the wait, then the one summary.
  ASSERT_GE(seen.size(), 2u) << ::testing::PrintToString(seen);
  EXPECT_NE(seen.front().find(": 0 answered, waiting for " + std::to_string(asked) + " answers"), std::string::npos)
      << ::testing::PrintToString(seen);
  for (size_t i = 0; i + 1 < seen.size(); ++i)
    EXPECT_EQ(seen[i].find("done"), std::string::npos) << ::testing::PrintToString(seen);
  // The clock ran while it waited ("took" only once it was done).
  EXPECT_EQ(times.find("took"), std::string::npos) << times;
  EXPECT_NE(form.StatusBar1.Panels()[1].find("took"), std::string::npos);
  // The history keeps the outcome once, with its time.
  const auto history = form.StatusBar1.History();
  ASSERT_EQ(history.size(), historyBefore + 1);
  EXPECT_EQ(history.back().substr(8), "  " + done);
}

TEST_F(SmsLink, aModemThatNeverAnswers_failsItsSetUpAndEndsTheLink) {
  modem->Modem().With([](sim::ModemSim& s) { return s.faults.deaf = true; });
  Connect();
  ASSERT_TRUE(WaitFor([&] { return !con->ModemLinkActive(); }, 30000));
  EXPECT_FALSE(con->ModemLinkReady());
  EXPECT_TRUE(MemoHas(form.Memo1, "短信Modem初始化失败!"));
  EXPECT_EQ(link.LinkMode.load(), LinkStopped);
  EXPECT_FALSE(form.Report_2.Enabled());
  // The port stays open until "Off".
  EXPECT_TRUE(link.PortOpen());
}

// The number is read from the field for each message, so retyping it while the link runs counts.
TEST_F(SmsLink, aNumberRetypedWhileTheLinkRunsIsTheOneTheNextMessageTakes) {
  Connect();
  ASSERT_TRUE(WaitFor([&] { return con->ModemLinkReady(); }, 20000));
  const uint8_t packet[] = {0x7E, 0x02, 0x01, 0x00, 0x7E};
  form.Eq_Phone.SetText("not a number");
  ASSERT_TRUE(link.SmsSlots().Queue(packet, sizeof packet));
  EXPECT_TRUE(WaitFor([&] { return MemoHas(form.Memo1, "[Station Tel.] is incorrect！"); }, 20000));
  EXPECT_TRUE(Texts().empty());

  form.Eq_Phone.SetText(kPhone);
  ASSERT_TRUE(link.SmsSlots().Queue(packet, sizeof packet));
  EXPECT_TRUE(WaitFor([&] { return Texts().size() == 1; }, 20000));
}

}  // namespace
