// Typed events: subscribers that come and go while others publish.
#include "protocol/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace omt;
using namespace omt::protocol;

// The handler blocks inside Publish on one thread while another thread calls Unsubscribe, so
// finishedFirst is true only if Unsubscribe returned after the handler ended. The second half has
// a handler unsubscribe its own id from inside the call.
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
  // Waiting here makes sure the handler is already running before Unsubscribe starts.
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
