// Typed events: the pane lines they stand for, and subscribers that come and go while others publish.
#include "protocol/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace omt;
using namespace omt::protocol;

TEST(Events, eachEventShowsAsThePaneLineItAlwaysWas) {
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
      {StationRead{"AT*+QRID  0000ABCD", true, "0000ABCD", 5}, "AT*+QRID  0000ABCD"},
      {PortLost{"/dev/ttyUSB0"},
       "/dev/ttyUSB0 Lost! The serial device stopped answering (adapter removed?); the port is closed. Press On "
       "when it is back."},
      {RowResult{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PaneText(c.e), c.line) << c.e.index();
}

TEST(Events, unsubscribingWaitsForARunningHandlerAndAHandlerMayLeaveFromInsideItself) {
  EventBus bus;
  std::promise<void> entered, release;
  auto go = release.get_future().share();
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  const int slow = bus.Subscribe([&](const Event&) {
    ++calls;
    entered.set_value();
    go.wait();
    finished = true;
  });
  std::thread publisher([&] { bus.Publish(DataError{}); });
  entered.get_future().wait();
  std::atomic<bool> finishedFirst{false};
  std::thread leaving([&] {
    bus.Unsubscribe(slow);
    finishedFirst = finished.load();
  });
  // Give the unsubscriber time to get there while the handler still runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release.set_value();
  leaving.join();
  publisher.join();
  EXPECT_TRUE(finishedFirst.load());
  bus.Publish(DataError{});
  EXPECT_EQ(calls.load(), 1);

  int self = 0, seen = 0;
  self = bus.Subscribe([&](const Event&) {
    ++seen;
    bus.Unsubscribe(self);
  });
  bus.Publish(DataError{});
  bus.Publish(DataError{});
  EXPECT_EQ(seen, 1);
}
