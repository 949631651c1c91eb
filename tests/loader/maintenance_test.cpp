#include "loader/maintenance.h"

#include <gtest/gtest.h>

#include "simulator/repeater_sim.h"

using namespace omt;

TEST(Maintenance, clockRequestIsTwentySixCharacters) {
  auto r = loader::ClockRequest({2026, 12, 7, 9, 5, 3, 1});
  EXPECT_EQ(r, "AT*+T 2026-12-07 09:05:03\n");
  EXPECT_EQ(r.size(), 26u);
}

TEST(Maintenance, runTimeAnswersInFiveMillisecondTicks) {
  struct Case {
    std::string answer, line;
  } cases[] = {
      {"1\r\n", "AT*+QTRT  1\r\n  运行时间: 0天0小时0分0秒"},
      {"15F900\r\n", "AT*+QTRT  15F900\r\n  运行时间: 0天2小时0分0秒"},
      {"41EB000", "AT*+QTRT  41EB000  运行时间: 4天0小时0分0秒"},
      {"OK", "AT*+QTRT  OK  运行时间: 0天0小时0分0秒"},
      {"", "AT*+QTRT  "},
  };
  for (auto& c : cases) EXPECT_EQ(loader::RunTimeLine(c.answer), c.line) << c.answer;
}

TEST(Maintenance, stationAnswerIsReadOnlyWhenWellFormed) {
  auto ok = loader::StationNumberLine("0000ABCD 05\r\n");
  EXPECT_TRUE(ok.numbers);
  EXPECT_EQ(ok.station, "0000ABCD");
  EXPECT_EQ(ok.equipment, 5u);
  EXPECT_EQ(ok.line, "AT*+QRID  0000ABCD   当前站点号,16进制: 0000ABCD 05  十进制: 43981 5");
  auto shortAnswer = loader::StationNumberLine("0000ABCD 05");
  EXPECT_FALSE(shortAnswer.numbers);
  EXPECT_EQ(shortAnswer.line, "AT*+QRID  0000ABCD 05");
  auto noSpace = loader::StationNumberLine("0000ABCD-05\r\n");
  EXPECT_FALSE(noSpace.numbers);
  auto notHex = loader::StationNumberLine("0000ABCZ 05\r\n");
  EXPECT_FALSE(notHex.numbers);
  EXPECT_EQ(notHex.line, "AT*+QRID  0000ABCZ");
  EXPECT_EQ(loader::StationNumberLine("").line, "AT*+QRID  ");
}

TEST(Maintenance, stationReadingAgainstTheBoardFillsTheFields) {
  sim::RepeaterSim board;
  board.AddDefaultTable();
  ASSERT_TRUE(board.Start());
  ui::MainForm form;
  protocol::Link link(form);
  form.ComPort.SetItems({board.PortPath()});
  form.ComPort.SetItemIndex(0);
  EXPECT_EQ(loader::QueryBoard(link, form, 1, true), 1);
  EXPECT_EQ(form.nStation.Text(), "0000ABCD");
  EXPECT_EQ(form.Eqip_ID.Text(), "5");
  EXPECT_FALSE(link.PortOpen());
  EXPECT_FALSE(link.WorkerBusy());
  form.nStation.SetText("FFFFFFFF");
  EXPECT_EQ(loader::QueryBoard(link, form, 1, false), 1);
  EXPECT_EQ(form.nStation.Text(), "FFFFFFFF");
  EXPECT_EQ(loader::QueryBoard(link, form, 0, false), 1);
  EXPECT_NE(form.Memo1.Lines().back().find("运行时间: 1天0小时"), std::string::npos);
  auto lease = link.TakeLease(protocol::WorkerKind::Query);
  ASSERT_TRUE(lease);
  EXPECT_EQ(loader::QueryBoard(link, form, 1, true), 0);
}
