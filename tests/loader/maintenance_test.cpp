#include "loader/maintenance.h"
#include "console/link_view.h"

#include <gtest/gtest.h>

#include <algorithm>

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
      // Read as "%x" reads: blanks and a "0x" before the digits.
      {"0x15F900", "AT*+QTRT  0x15F900  运行时间: 0天2小时0分0秒"},
      {" 0X15f900\r\n", "AT*+QTRT   0X15f900\r\n  运行时间: 0天2小时0分0秒"},
      {"OK", "AT*+QTRT  OK  运行时间: 0天0小时0分0秒"},
      {"", "AT*+QTRT  "},
  };
  for (auto& c : cases) EXPECT_EQ(loader::RunTimeLine(c.answer), c.line) << c.answer;
}

namespace {

// A line whose board answers the moment the request is written (a virtual port, a bridge), with
// an old answer still waiting from before.
class InstantBoard : public platform::BytePort {
 public:
  std::string waiting = "stale";
  std::string written;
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
  void Purge(bool, bool receive) override {
    if (receive) waiting.clear();
  }
};

}  // namespace

TEST(Maintenance, anAnswerThatComesAtOnceIsKeptAndAnOldOneIsNot) {
  InstantBoard board;
  int n = 0;
  EXPECT_EQ(loader::AskBoard(board, "AT*+QRID\r\n", 10, 20, &n), "0000ABCD 05\r\n");
  EXPECT_EQ(n, 13);
  EXPECT_EQ(board.written, "AT*+QRID\r\n");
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
  protocol::Link link;
  omt::console::LinkView linkView{form, link};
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
