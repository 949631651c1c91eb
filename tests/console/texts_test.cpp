// The catalog gives the system's own words byte for byte, with values put in their places.
#include <gtest/gtest.h>

#include "console/texts.h"
#include "loader/maintenance.h"
#include "protocol/events.h"

namespace omt::console {
namespace {

TEST(Texts, GoldenChineseLines) {
  struct Case {
    Message message;
    std::string bytes;
  };
  const Case cases[] = {
      {{Msg::DataError, {}}, "数据错误"},
      {{Msg::SetRefused, {"3"}}, "设置数据失败, 错误代码:3"},
      {{Msg::AlarmRaised, {"0000ABCD", "01", "2026-12-13 10:00:00", "功放过温告警  "}},
       "故障告警----站点编号:0000ABCD, 设备编号:01   时间:2026-12-13 10:00:00  功放过温告警  "},
      {{Msg::ReportConfig, {"2026-12-13 10:00:00"}}, "设备配置变化上报, 时间: 2026-12-13 10:00:00"},
      {{Msg::PortLost, {"/dev/ttyUSB0"}},
       "/dev/ttyUSB0 Lost! The serial device stopped answering (adapter removed?); the port is closed. Press On "
       "when it is back."},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.message), c.bytes);
}

TEST(Texts, FillLeavesStrayPercentAndMissingValues) {
  EXPECT_EQ(Fill("100% %1 %2 %x %", {"a"}), "100% a %2 %x %");
  EXPECT_EQ(Fill("%1%1", {"é"}), "éé");
  EXPECT_EQ(Text(Msg::None), "");
}

// The board's text commands: the catalog words their results as the pane always showed them.
TEST(Texts, GoldenBoardCommandLines) {
  struct Case {
    Message message;
    std::string bytes;
  };
  const Case cases[] = {
      {loader::RunTimeMessage("1\r\n"), "AT*+QTRT  1\r\n  运行时间: 0天0小时0分0秒"},
      {loader::RunTimeMessage("15F900\r\n"), "AT*+QTRT  15F900\r\n  运行时间: 0天2小时0分0秒"},
      {loader::RunTimeMessage("41EB000"), "AT*+QTRT  41EB000  运行时间: 4天0小时0分0秒"},
      {loader::RunTimeMessage(" 0X15f900\r\n"), "AT*+QTRT   0X15f900\r\n  运行时间: 0天2小时0分0秒"},
      {loader::RunTimeMessage("OK"), "AT*+QTRT  OK  运行时间: 0天0小时0分0秒"},
      {loader::RunTimeMessage(""), "AT*+QTRT  "},
      {loader::StationNumberLine("0000ABCD 05\r\n").message,
       "AT*+QRID  0000ABCD   当前站点号,16进制: 0000ABCD 05  十进制: 43981 5"},
      {loader::StationNumberLine("0000abcd 0f\r\n").message,
       "AT*+QRID  0000abcd   当前站点号,16进制: 0000ABCD 0F  十进制: 43981 15"},
      {loader::StationNumberLine("0000ABCD 05").message, "AT*+QRID  0000ABCD 05"},
      {loader::StationNumberLine("0000ABCZ 05\r\n").message, "AT*+QRID  0000ABCZ"},
      {loader::StationNumberLine("").message, "AT*+QRID  "},
      {loader::ClockMessage("2026-12-07 09:05:03\n", "OK\r\n"), "校对时间 2026-12-07 09:05:03\n\t\tOK\r\n"},
      {loader::ClockMessage("2026-12-07 09:05:03\n", ""), "校对时间 2026-12-07 09:05:03\n"},
      // A value holding "%1" is put in as it is, not filled again.
      {loader::ClockMessage("2026-12-07 09:05:03\n", "%1"), "校对时间 2026-12-07 09:05:03\n\t\t%1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.message), c.bytes);
    // The station line StationRead carries is the catalog's, word for word.
    if (c.message.key == Msg::StationAnswer || c.message.key == Msg::StationNumbers) {
      EXPECT_EQ(loader::StationPaneLine(c.message), c.bytes);
    }
  }
}

}  // namespace
}  // namespace omt::console
