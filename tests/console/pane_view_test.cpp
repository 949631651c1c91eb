// The message pane as a view of the events: each event's line, byte for byte what the pane has
// always shown, and traffic kept apart with its kind.
#include "console/pane_view.h"

#include <gtest/gtest.h>

#include "console/model/main_form.h"
#include "console/texts.h"

using namespace omt;
using namespace omt::protocol;
using omt::console::PaneLine;

// Each case pairs an event with the pane line PaneLine gives for it. nullopt marks the events that
// show no line of their own: a row result, traffic and the end of work.
TEST(PaneView, eachEventShowsAsThePaneLineItAlwaysWas) {
  struct Case {
    Event e;
    std::optional<std::string> line;
  } cases[] = {
      {DataError{}, "数据错误"},
      {SetRefused{3}, "设置数据失败, 错误代码:3"},
      {AlarmChange{true, 0x0000ABCD, 5, "2026-12-13 08:00:00", {"位置告警", "电源告警"}},
       "故障告警----站点编号:0000ABCD, 设备编号:05   时间:2026-12-13 08:00:00  位置告警  电源告警  "},
      {AlarmChange{false, 0x1234ABCD, 0xFF, "2026-12-13 08:00:01", {"位置告警"}},
       "故障恢复----站点编号:1234ABCD, 设备编号:FF   时间:2026-12-13 08:00:01  位置告警  "},
      {ReportReceived{2, "2026-12-13 08:00:02"}, "开站上报, 时间: 2026-12-13 08:00:02"},
      {ReportReceived{5, "2026-12-13 08:00:03"}, "设备配置变化上报, 时间: 2026-12-13 08:00:03"},
      {ListComplete{40}, "Getting command items index table OK."},
      {ListFailed{false}, "Please check the [StationID] or [EqipmenID] is correct filled."},
      {ListFailed{true}, "Please check the [StationID] or [EqipmenID] or [Station Tel.] is correct filled."},
      {StationRead{{Msg::StationAnswer, {"0000ABCD"}}, true, "0000ABCD", 5}, "AT*+QRID  0000ABCD"},
      {PortLost{"/dev/ttyUSB0"},
       "/dev/ttyUSB0 Lost! The serial device stopped answering (adapter removed?); the port is closed. Press On "
       "when it is back."},
      {Notice{{Msg::FetchingList, {}}}, "Getting command items index table..."},
      {Notice{{Msg::StationTelIncorrect, {}}}, "[Station Tel.] is incorrect！"},
      {Notice{{Msg::PortSettingOk, {"/dev/ttyUSB0"}}}, "/dev/ttyUSB0 Setting OK."},
      {Notice{{Msg::PortSettingFailure, {"/dev/ttyUSB0", "permission denied"}}},
       "/dev/ttyUSB0 Setting Failure! (permission denied)"},
      {RowResult{}, std::nullopt},
      {Traffic{TrafficKind::Sent, "Send:7e"}, std::nullopt},
      {WorkEnded{}, std::nullopt},
  };
  // Streaming the variant's index names the alternative of any case that fails.
  for (const auto& c : cases) EXPECT_EQ(PaneLine(c.e), c.line) << c.e.index();
}

// Traffic goes to the pane with its text as given and its kind kept, while a catalog line carries
// no kind.
TEST(PaneView, trafficKeepsItsKindAndEventsHaveNone) {
  ui::MainForm form;
  EventBus bus;
  {
    // The view writes each published event to Memo1 for as long as it exists, which is only inside
    // this block.
    console::PaneView view(form.Memo1, bus);
    bus.Publish(Traffic{TrafficKind::Received, "Rec :7e01"});
    bus.Publish(Notice{{Msg::FetchingList, {}}});
    bus.Publish(RowResult{});
  }
  bus.Publish(DataError{});  // the view is gone: no line
  const auto lines = form.Memo1.EntriesFrom(0);
  // Three events give only two lines, because RowResult has no line, as in the table above.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Rec :7e01");
  EXPECT_EQ(lines[0].traffic, TrafficKind::Received);
  EXPECT_EQ(lines[1].text, "Getting command items index table...");
  EXPECT_FALSE(lines[1].traffic.has_value());
}

// The message box texts come from the same catalog as the pane lines, keyed by Msg.
TEST(PaneView, theWorkersMessageBoxTextsAreTheirOwnBytes) {
  EXPECT_EQ(console::Text(Msg::StationIdError), "[StationID] error!");
  EXPECT_EQ(console::Text(Msg::SelectOperatedItems), "Please select operated items.");
}
