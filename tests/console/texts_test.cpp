// The catalog gives the system's own words byte for byte, with values put in their places.
#include <gtest/gtest.h>

#include "console/texts.h"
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

}  // namespace
}  // namespace omt::console
