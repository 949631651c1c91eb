// The link, automatic-read, timer, model and tools handlers with the real repeater layer, against
// the simulated board where a peer is needed.
#include <gtest/gtest.h>

#include "tests/support/core_rig.h"
#include "tests/support/wait.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include "console/console.h"
#include "console/pane_view.h"
#include "definitions/load.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "protocol/repeater.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"

using namespace omt;
using omt::Grid;
using omt::testing::MemoHas;
using omt::testing::WaitFor;
namespace fs = std::filesystem;

namespace {

// Each test runs in its own copy of the menu file and the model folder, taken from the bin
// directory. The 60 ms send wait keeps unanswered queries short, and the test that needs a worker
// to sit in its wait raises it.
class LinkHandlers : public omt::testing::CoreRig {
 protected:
  LinkHandlers() : CoreRig("omt_linkh") {}
  void SetUp() override {
    CopyFromBin({"EG_menu.txt", "机型文件"});
    EnterDir();
    // A form that fails to create ends the test here, before any handler is touched.
    ASSERT_TRUE(con->FormCreate());
    link.SetSendWaitMs(60);
  }
  // The simulated board answers the ids listed in the model table it is given, looked up in the
  // store loaded from the test directory.
  void StartBoard() {
    const auto store = LoadStore(".");
    CoreRig::StartBoard(store, sim::ModelTableIds("机型文件/光纤选频远机.txt", store));
  }
  // Chooses the first combo entry that starts with the prefix (rfind at position 0 only matches
  // there). When none does, it records a non-fatal failure and returns -1.
  int ChooseModel(const std::string& prefix) {
    auto items = form.cb_EqStyle.Items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].rfind(prefix, 0) == 0) {
        form.cb_EqStyle.Choose(static_cast<int>(i));
        return static_cast<int>(i);
      }
    ADD_FAILURE() << prefix;
    return -1;
  }
};

}  // namespace

TEST_F(LinkHandlers, choosingAModelBuildsThePagesAndSetsItsEquipmentNumber) {
  // Unticking the repeater's own list enables the model combo; ticking it again disables it and
  // clears the pages, as the end of the test checks.
  form.UseIDTab.SetChecked(false);
  EXPECT_TRUE(form.cb_EqStyle.Enabled());
  // Model 13 brings equipment number 1 and a list of more than 50 rows, and enables the automatic
  // full read.
  ChooseModel("13 ");
  EXPECT_EQ(form.Eqip_ID.Text(), "1");
  EXPECT_GT(repeater.ListCount(), 50u);
  EXPECT_GT(form.RT_Info.RowCount(), 1);
  EXPECT_TRUE(form.AutoGetAll.Enabled());
  ChooseModel("05 ");
  EXPECT_EQ(form.Eqip_ID.Text(), "255");
  // The number the operator had is replaced, and they are told so, in the pane and the status bar.
  EXPECT_TRUE(MemoHas(form.Memo1, "Equip.ID set to 255, the default of model 05 "));
  // The last pane line holds the replaced number, and status panel 2 repeats the same line.
  EXPECT_NE(form.Memo1.Lines().back().find("(was 1)"), std::string::npos) << form.Memo1.Lines().back();
  EXPECT_EQ(form.StatusBar1.Panels().at(2), form.Memo1.Lines().back());
  ChooseModel("03 ");
  EXPECT_EQ(form.Eqip_ID.Text(), "0");
  const size_t lines = form.Memo1.Lines().size();
  ChooseModel("03 ");  // nothing changed, nothing said
  EXPECT_EQ(form.Memo1.Lines().size(), lines);

  // The model file is removed after earlier choices have loaded it, so switching back to model 05
  // has to reread it from disk and fail.
  fs::remove(dir / "机型文件" / "干线放大器.txt");
  size_t rows = static_cast<size_t>(form.Eqip_Info.RowCount());
  ChooseModel("05 ");
  EXPECT_TRUE(MemoHas(form.Memo1, "打开菜单文件 \"机型文件/干线放大器.txt\" 错误"));
  EXPECT_EQ(static_cast<size_t>(form.Eqip_Info.RowCount()), rows);  // a missing file changes nothing

  // Back to the repeater's own list: pages reset, the model deselected.
  form.UseIDTab.SetChecked(true);
  EXPECT_EQ(repeater.ListCount(), 0u);
  EXPECT_EQ(form.cb_EqStyle.ItemIndex(), -1);
  EXPECT_FALSE(form.cb_EqStyle.Enabled());
}

TEST_F(LinkHandlers, choosingTheSmsLinkSaysThatItEmptiedThePages) {
  // The six pages are filled first, so the emptying has a row count to report; the count leaves
  // out each grid's title row.
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  int rows = 0;
  for (Grid g : {Grid::EqipInfo, Grid::WgInfo, Grid::AlarmInfo, Grid::RtAlarm, Grid::SetInfo, Grid::RtInfo})
    rows += form.GridOf(g).RowCount() - 1;
  ASSERT_GT(rows, 0);
  form.Modem_Lnk.SetChecked(true);
  EXPECT_EQ(form.RT_Info.RowCount(), 1);
  const std::string said =
      "Modem(SM): the six pages were emptied (" + std::to_string(rows) + " rows); read them again over the SMS link";
  EXPECT_TRUE(MemoHas(form.Memo1, said));
  EXPECT_EQ(form.StatusBar1.Panels().at(2), said);
  // Back and forth again with the pages already empty: nothing to say.
  form.PC_Lnk.SetChecked(true);
  const size_t lines = form.Memo1.Lines().size();
  form.Modem_Lnk.SetChecked(true);
  EXPECT_EQ(form.Memo1.Lines().size(), lines);
}

TEST_F(LinkHandlers, aRejectedModelTableNamesItsLine) {
  form.UseIDTab.SetChecked(false);
  // The table's third line, holding 0x7777, is refused, and the pane's last line names that line.
  std::ofstream(dir / "机型文件" / "干线放大器.txt") << "[CMD INDEX]\n0x0002\n0x7777\nEND\n";
  ChooseModel("05 ");
  EXPECT_TRUE(MemoHas(form.Memo1, "打开菜单文件 \"机型文件/干线放大器.txt\" 错误"));
  EXPECT_EQ(form.Memo1.Lines().back(), "错误行：3");
}

// The station number and equipment number are read before the click returns: the placeholder
// "FFFFFFFF" has already become the board's "0000ABCD". The index table and the values follow on a
// worker, which may take up to 20 s.
TEST_F(LinkHandlers, automaticGetAllReadsTheStationThenEverything) {
  StartBoard();
  form.nStation.SetText("FFFFFFFF");
  con->AutoGetAllClick();
  EXPECT_EQ(form.nStation.Text(), "0000ABCD");
  EXPECT_EQ(form.Eqip_ID.Text(), "5");
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }, 20000));
  EXPECT_TRUE(MemoHas(form.Memo1, "Getting command items index table OK."));
  // Done only when every status row has a value in column 2 and there is at least one data row.
  EXPECT_TRUE(WaitFor([&] {
    for (int r = 1; r < form.RT_Info.RowCount(); ++r)
      if (form.RT_Info.Cell(2, r).empty()) return false;
    return form.RT_Info.RowCount() > 1;
  }));
}

TEST_F(LinkHandlers, continuousQueryStartsOnTheTimerAtItsInterval) {
  StartBoard();
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  form.nStation.SetText("0000ABCD");
  form.Eqip_ID.SetText("5");
  ASSERT_TRUE(form.NoStopQry.Enabled());
  form.NoStopQry.SetChecked(true);
  form.QryRTI_Interv.SetText(" 3");
  // A baseline outcome in panel 2 and the history, which the successful rounds must leave in
  // place.
  con->Report("Values saved");
  // Counts the frames the board received with byte 12 equal to 0x02 and byte 16 equal to 0x05,
  // which the test takes as the status-value queries.
  auto rtQueries = [&] {
    int n = 0;
    for (auto& f : board->Frames())
      if (f.frame.size() > 17 && f.frame[12] == 0x02 && f.frame[16] == 0x05) ++n;
    return n;
  };
  // The first check comes after 100 ticks (2 s).
  for (int i = 0; i < 99; ++i) con->STimerTimer();
  EXPECT_FALSE(repeater.WorkerRunning());  // a query the timer started would still be running
  EXPECT_EQ(rtQueries(), 0);
  con->STimerTimer();
  ASSERT_TRUE(WaitFor([&] { return rtQueries() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }));
  // Then every 3 s: 150 ticks.
  for (int i = 0; i < 149; ++i) con->STimerTimer();
  EXPECT_FALSE(repeater.WorkerRunning());
  EXPECT_EQ(rtQueries(), 1);
  con->STimerTimer();
  EXPECT_TRUE(WaitFor([&] { return rtQueries() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }));
  // An interval that does not read keeps the previous one, and leaving the field shows it.
  for (const char* typed : {"  ", "0 ", "13"}) {
    form.QryRTI_Interv.SetText(typed);
    EXPECT_EQ(form.UpDown5.Position(), 3) << typed;
  }
  for (int i = 0; i < 150; ++i) con->STimerTimer();
  EXPECT_TRUE(WaitFor([&] { return rtQueries() == 3; }));
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }));
  // Leaving the field rewrites the refused text with the interval in force.
  form.QryRTI_Interv.Exit();
  EXPECT_EQ(form.QryRTI_Interv.Text(), " 3");
  // The arrows set the interval the next reload takes: 4 s, 200 ticks.
  form.UpDown5.Press(+1);
  EXPECT_EQ(form.QryRTI_Interv.Text(), " 4");
  // The change to 4 s only takes effect on the reload: the 150-tick count already loaded runs out
  // first, and the 200-tick count comes after it.
  for (int i = 0; i < 150; ++i) con->STimerTimer();
  EXPECT_TRUE(WaitFor([&] { return rtQueries() == 4; }));
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }));
  for (int i = 0; i < 199; ++i) con->STimerTimer();
  EXPECT_FALSE(repeater.WorkerRunning());
  EXPECT_EQ(rtQueries(), 4);
  con->STimerTimer();
  EXPECT_TRUE(WaitFor([&] { return rtQueries() == 5; }));
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }));
  repeater.WaitWorker();
  platform::SleepMs(1100);
  con->ShowStatus();
  // Rounds that went well neither push the last outcome off the bar nor fill its history.
  EXPECT_EQ(form.StatusBar1.Panels()[0].rfind("GET status values done: ", 0), 0u) << form.StatusBar1.Panels()[0];
  EXPECT_EQ(form.StatusBar1.Panels()[2], "Values saved");
  const auto history = form.StatusBar1.History();
  ASSERT_EQ(history.size(), 1u);
  // The history entry is compared after its first eight characters.
  EXPECT_EQ(history[0].substr(8), "  Values saved");
}

TEST_F(LinkHandlers, shutDownDuringAListFetchEndsTheWorkerAndFreesThePortBeforeWritingSettings) {
  StartBoard();
  // A silent board leaves the list fetch waiting for its page, so the worker keeps the port open.
  board->silent = true;
  form.nStation.SetText("0000ABCD");
  con->Get0x0009Click(protocol::ListKind::ListOnly);
  // The worker holds the port, waiting up to 5 s for a list page that never comes.
  ASSERT_TRUE(WaitFor([&] { return board->Frames().size() == 1; }));
  ASSERT_TRUE(repeater.WorkerRunning());
  platform::SerialPort other;
  platform::SerialPort::OpenError why = platform::SerialPort::OpenError::None;
  EXPECT_FALSE(other.Open(board->PortPath(), &why));
  EXPECT_EQ(why, platform::SerialPort::OpenError::Busy);

  int looks = 0;
  // Called while shutdown waits for the worker, so a non-zero count shows the worker was still
  // running after the receiver had stopped.
  con->hooks.whileWorkerEnds = [&] {
    ++looks;
    platform::SleepMs(5);
  };
  ASSERT_TRUE(con->FormDestroy());
  EXPECT_GT(looks, 0);  // the worker was still there when the receiver stopped
  EXPECT_FALSE(repeater.WorkerRunning());
  EXPECT_FALSE(link.WorkerBusy());
  EXPECT_EQ(link.LinkMode.load(), LinkStopped);
  // It ended on the stop, not on its time-out, and another program gets the port at once.
  EXPECT_FALSE(MemoHas(form.Memo1, "Please check the [StationID]"));
  EXPECT_TRUE(other.Open(board->PortPath()));
  EXPECT_TRUE(fs::exists(dir / "omt.INI"));
  // Nothing restarts the link afterwards.
  con->Get0x0009Click(protocol::ListKind::ListOnly);
  repeater.WaitWorker();
  EXPECT_EQ(board->Frames().size(), 1u);
}

TEST_F(LinkHandlers, choosingTheModemLinkEmptiesThePagesAndDisablesTheBoardButtons) {
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  ASSERT_GT(repeater.ListCount(), 0u);
  form.Modem_Lnk.SetChecked(true);
  EXPECT_EQ(repeater.ListCount(), 0u);
  EXPECT_EQ(form.RT_Info.RowCount(), 1);
  EXPECT_FALSE(form.AutoGetAll.Enabled());
  EXPECT_FALSE(form.NoStopQry.Enabled());
  form.PC_Lnk.SetChecked(true);
  // Back on the PC link the board buttons return, but the pages stay empty until they are read
  // again.
  EXPECT_TRUE(form.AutoGetStID.Enabled());
  EXPECT_EQ(repeater.ListCount(), 0u);
}

TEST_F(LinkHandlers, checksumAndPacketNumberTools) {
  // Spaces around and inside the hex text are trimmed, and the joined bytes "313233" appear one
  // line before the CRC line. An odd digit count gives the format error line instead.
  form.CRCEdit.SetText("  31 32 33 ");
  con->Button1Click();
  EXPECT_EQ(form.CRCEdit.Text(), "31 32 33");
  EXPECT_EQ(form.Memo1.Lines().back(), "CRC: 5297");
  EXPECT_EQ(form.Memo1.Line(form.Memo1.LineCount() - 2), "313233");
  form.CRCEdit.SetText("31 3");
  con->Button1Click();
  EXPECT_EQ(form.Memo1.Lines().back(), "数据格式错误");

  form.edt_RsetPkID.SetText("7ffe");
  con->bt_RsetPkIDClick();
  EXPECT_EQ(link.PacketNumber(), 0x7FFE);
  // 8000 is refused: the field is reset to "0000" and the packet number keeps 0x7FFE.
  form.edt_RsetPkID.SetText("8000");
  con->bt_RsetPkIDClick();
  EXPECT_EQ(form.edt_RsetPkID.Text(), "0000");
  EXPECT_EQ(link.PacketNumber(), 0x7FFE);
}

// A program without a window learns every pane line from the events: the handlers raise their
// lines, and the pane holds exactly what the events word, in order.
TEST_F(LinkHandlers, everyLineTheHandlersPutInThePaneIsAnEvent) {
  // The callback fills raised and the end of the test reads it, both under this lock.
  std::mutex mu;
  std::vector<std::string> raised;
  // Traffic events carry their own line; other events go through PaneLine, and those it gives no
  // line for are skipped.
  const int sub = link.Events().Subscribe([&](const protocol::Event& e) {
    std::optional<std::string> line;
    if (const auto* t = std::get_if<protocol::Traffic>(&e))
      line = t->line;
    else
      line = console::PaneLine(e);
    std::lock_guard lock(mu);
    if (line) raised.push_back(*line);
  });
  const size_t first = form.Memo1.LineCount();
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  ChooseModel("05 ");               // the model's number
  form.Modem_Lnk.SetChecked(true);  // the pages emptied
  form.PC_Lnk.SetChecked(true);
  std::ofstream(dir / "机型文件" / "光纤宽带远机.txt") << "[CMD INDEX]\n0x0002\n0x7777\nEND\n";  // refused
  ChooseModel("04 ");
  form.CRCEdit.SetText("31 32 33");
  con->Button1Click();
  form.CRCEdit.SetText("31 3");
  con->Button1Click();
  link.Events().Unsubscribe(sub);

  const auto shown = form.Memo1.LinesFrom(first);
  EXPECT_EQ(shown.size(), 8u) << ::testing::PrintToString(shown);
  std::lock_guard lock(mu);
  // Same lines in the same order, so no handler writes to the pane without raising an event.
  EXPECT_EQ(shown, raised);
}

TEST_F(LinkHandlers, watchButtonsStartTheWatchAndStopRestoresThem) {
  StartBoard();
  // While a watch runs, only its own button stays enabled, and the assist send buttons are
  // disabled. The board sees the watch's text command.
  con->Com2WatchClick();
  EXPECT_TRUE(form.Com2Watch.Enabled());
  EXPECT_FALSE(form.Com1Watch.Enabled());
  EXPECT_FALSE(form.AssistRows[0]->Send.Enabled());
  EXPECT_TRUE(WaitFor([&] {
    auto t = board->TextCommands();
    return !t.empty() && t.back() == "AT*+C2";
  }));
  con->StopComWatchClick();
  EXPECT_TRUE(form.Com1Watch.Enabled());
  EXPECT_TRUE(form.AssistRows[0]->Send.Enabled());
  // Stopping the watch also closes the port.
  EXPECT_FALSE(link.PortOpen());

  form.AssistRows[1]->Text.SetText("AT*+QRID");
  // An assist line goes to the board as typed, and its reply shows in the pane.
  con->AssistSendClick(1);
  EXPECT_TRUE(WaitFor([&] { return MemoHas(form.Memo1, "0000ABCD 05"); }));
}

TEST_F(LinkHandlers, theStatusBarFollowsAFullReadAndSumsItUp) {
  StartBoard();
  con->AutoGetAllClick();
  std::vector<std::string> seen;
  // Every distinct panel-0 text is recorded while the worker runs, so the progress texts can be
  // checked after the read.
  while (repeater.WorkerRunning()) {
    con->ShowStatus();
    const std::string now = form.StatusBar1.Panels()[0];
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    platform::SleepMs(5);
  }
  repeater.WaitWorker();
  auto saw = [&](const std::string& part) {
    for (auto& s : seen)
      if (s.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(saw("Full read: parameter list, page ")) << ::testing::PrintToString(seen);
  EXPECT_TRUE(saw(" answered")) << ::testing::PrintToString(seen);
  const size_t listed = repeater.ListCount();
  EXPECT_TRUE(WaitFor([&] {
    con->ShowStatus();
    // The closing summary counts the whole list, panel 1 gives the port and the time taken, and
    // panel 2 is left empty.
    return form.StatusBar1.Panels()[0] == "Full read done: " + std::to_string(listed) + " read";
  })) << form.StatusBar1.Panels()[0];
  EXPECT_EQ(form.StatusBar1.Panels()[1].rfind(board->PortPath() + "  took ", 0), 0u) << form.StatusBar1.Panels()[1];
  EXPECT_EQ(form.StatusBar1.Panels()[2], "");
}

TEST_F(LinkHandlers, aQueryNobodyAnswersSaysSoAndAPressWhileBusySaysBusy) {
  StartBoard();
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  form.nStation.SetText("0000ABCD");
  form.Eqip_ID.SetText("5");
  // Silent from here, so every settings row times out.
  board->silent = true;
  const size_t lines = form.Memo1.LineCount();
  form.RdSETInfo.Click();
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }));
  repeater.WaitWorker();
  con->ShowStatus();
  const auto panels = form.StatusBar1.Panels();
  const int rows = form.SET_Info.RowCount() - 1;
  EXPECT_EQ(panels[0], "GET settings done: 0 read, " + std::to_string(rows) + " did not answer");
  EXPECT_EQ(panels[2].rfind("Nothing came back on " + board->PortPath(), 0), 0u) << panels[2];

  // The port held by a worker: the press is refused aloud, and the pane is left as it was.
  link.SetSendWaitMs(2000);
  form.RdRTInfo.Click();
  ASSERT_TRUE(WaitFor([&] { return repeater.Progress().sent > 0; }));
  ASSERT_TRUE(WaitFor([&] { return board->Frames().size() > 1; }));
  const size_t frames = board->Frames().size();
  form.RdEqipInfo.Click();
  // A refusal only goes to the status bar: no frame is sent and, as the loop below checks, no pane
  // line says Busy.
  EXPECT_EQ(form.StatusBar1.Panels()[2], "Busy: GET status values holds the port; GET was not started");
  link.StopReceiver();  // ends the worker at its wait
  repeater.WaitWorker();
  EXPECT_EQ(board->Frames().size(), frames);
  for (auto& l : form.Memo1.LinesFrom(lines)) EXPECT_EQ(l.find("Busy"), std::string::npos) << l;
}

TEST_F(LinkHandlers, aPressDuringContinuousQueryWaitsForTheRoundAndOnlyADownloadIsRefused) {
  StartBoard();
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  form.nStation.SetText("0000ABCD");
  form.Eqip_ID.SetText("5");
  // One value to set, ticked.
  auto& g = form.SET_Info;
  // Finds the first settings row whose column 4 reads "dB", which takes whole numbers from 0 to
  // 50.
  int row = -1;
  for (int r = 1; r < g.RowCount() && row < 0; ++r)
    if (g.Cell(4, r) == "dB") row = r;
  ASSERT_GT(row, 0);
  // The value passes through the edit rule, and the select column is ticked by hand so the row is
  // sent.
  con->SelectCell(Grid::SetInfo, 3, row);
  g.SetCell(3, row, "50");
  con->SetEditText(Grid::SetInfo, 3, row, "50");
  g.SetCell(ColumnsOf(Grid::SetInfo).select, row, "√");
  auto sets = [&] {
    int n = 0;
    for (auto& f : board->Frames())
      if (f.frame.size() > 12 && f.frame[12] == 0x03) ++n;
    return n;
  };
  const std::string set = form.WrSETInfo.Caption();
  form.NoStopQry.SetChecked(true);
  // A silent board makes each round last its rows' waits.
  board->silent = true;
  // Ticks until the timer starts a round, at most 100 ticks.
  for (int i = 0; i < 100 && !repeater.WorkerRunning(); ++i) con->STimerTimer();
  ASSERT_TRUE(repeater.WorkerRunning());
  form.WrSETInfo.Click();
  form.WrSETInfo.Click();  // pressed twice while waiting: one SET
  EXPECT_EQ(form.StatusBar1.Panels()[2], "Waiting: " + set + " runs between two rounds of continuous query");
  EXPECT_EQ(sets(), 0);
  // The second press did not add to the queue.
  EXPECT_EQ(con->WaitingPresses(), 1u);
  // The next tick after the round runs the press before the next round.
  ASSERT_TRUE(WaitFor([&] { return !repeater.WorkerRunning(); }, 30000));
  repeater.WaitWorker();
  // The round ending does not run the press; only the next timer tick does, before another round
  // starts.
  EXPECT_EQ(sets(), 0);
  con->STimerTimer();
  EXPECT_EQ(con->WaitingPresses(), 0u);
  EXPECT_TRUE(WaitFor([&] { return sets() == 1; }));
  repeater.WaitWorker();
  EXPECT_EQ(repeater.Progress().kind, protocol::WorkerProgress::Kind::Set);

  // A download cannot be waited for: the press is refused aloud.
  std::atomic<bool> release{false};
  // A worker started straight on the worker set stands for a board download, held until release is
  // set.
  ASSERT_TRUE(link.Workers().Start(protocol::WorkerKind::BoardDownload, [&] {
    while (!release) platform::SleepMs(5);
  }));
  form.WrSETInfo.Click();
  EXPECT_EQ(form.StatusBar1.Panels()[2], "Busy: another transaction holds the port; " + set + " was not started");
  EXPECT_EQ(con->WaitingPresses(), 0u);
  release = true;
  link.Workers().Wait();
}

TEST_F(LinkHandlers, aRowLeftOutOfASetSaysWhyInItsMemo) {
  StartBoard();
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  form.nStation.SetText("0000ABCD");
  form.Eqip_ID.SetText("5");
  // The row of id 0x0101 is found through the repeater's list, which gives its grid and row.
  const int index = repeater.ListIndexOf(0x0101);
  ASSERT_GE(index, 0);
  const auto at = repeater.RowOf(static_cast<size_t>(index));
  ASSERT_TRUE(at);
  auto& g = form.GridOf(at->first);
  const auto cols = ColumnsOf(at->first);
  // Only this row is ticked, with a value that is not eight hex digits, so the set refuses it and
  // replaces the old memo with the reason.
  for (int r = 1; r < g.RowCount(); ++r) g.SetCell(cols.select, r, "");
  g.SetCell(cols.memo, at->second, "old memo");
  g.SetCell(cols.newSetting, at->second, "123");
  g.SetCell(cols.select, at->second, "√");
  con->SetClick(at->first);
  repeater.WaitWorker();
  EXPECT_EQ(g.Cell(cols.memo, at->second), "not sent: a station number takes 8 hexadecimal digits");
}

TEST_F(LinkHandlers, aRefusedValueSaysWhyInTheStatusBar) {
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  auto& g = form.SET_Info;
  int row = -1;
  for (int r = 1; r < g.RowCount() && row < 0; ++r)
    if (g.Cell(4, r) == "dB") row = r;
  ASSERT_GT(row, 0);
  con->SelectCell(Grid::SetInfo, 3, row);
  // 51 is over the dB limit: the cell is emptied and panel 2 gives the range, while 50 is kept.
  g.SetCell(3, row, "51");
  con->SetEditText(Grid::SetInfo, 3, row, "51");
  EXPECT_EQ(g.Cell(3, row), "");
  EXPECT_EQ(form.StatusBar1.Panels()[2], "\"51\" refused: this field takes whole numbers from 0 to 50 (dB)");
  con->SetEditText(Grid::SetInfo, 3, row, "50");
  EXPECT_EQ(g.Cell(3, row), "50");
}

TEST_F(LinkHandlers, theFamilyAndModelComeBackNextRun) {
  // Family index 1 reads EC_menu.txt, so that file has to be in the directory before the family is
  // chosen.
  fs::copy_file(fs::path(OMT_BIN_DIR) / "EC_menu.txt", dir / "EC_menu.txt");
  form.rdg_GSMorCDMA.SetItemIndex(1);
  form.UseIDTab.SetChecked(false);
  ChooseModel("13 ");
  ASSERT_GT(repeater.ListCount(), 0u);
  // Destroying the form writes omt.INI, which the second run reads back.
  ASSERT_TRUE(con->FormDestroy());

  const std::string ini = (dir / "omt.INI").string();
  // A second console over the same folders and settings file restores the family, the unticked
  // list choice, model 13, its list and its equipment number.
  omt::testing::CoreRun again(console::Folders{dir.string(), dir.string(), dir.string()},
                              console::SettingsPaths{ini, ini});
  ui::MainForm& next = again.form;
  ASSERT_TRUE(again.console.FormCreate());
  EXPECT_EQ(next.rdg_GSMorCDMA.ItemIndex(), 1);
  EXPECT_FALSE(next.UseIDTab.Checked());
  EXPECT_EQ(next.cb_EqStyle.ItemText().rfind("13 ", 0), 0u);
  EXPECT_EQ(again.core.repeater.ListCount(), repeater.ListCount());
  EXPECT_EQ(next.Eqip_ID.Text(), "1");
}
