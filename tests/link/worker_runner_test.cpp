// The one runner of long operations: one worker at a time, a lane of its own for the SMS link.
#include "protocol/worker_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "tests/support/wait.h"

using namespace omt;
using omt::testing::WaitFor;
using protocol::WorkerKind;
using protocol::WorkerRunner;

TEST(WorkerRunner, aSecondWorkerIsRefusedUntilTheFirstHasEnded) {
  WorkerRunner runner;
  std::promise<void> release;
  auto held = release.get_future().share();
  std::atomic<int> ran{0};
  ASSERT_TRUE(runner.Start(WorkerKind::List, [&] {
    held.wait();
    ++ran;
  }));
  EXPECT_TRUE(runner.Running());
  EXPECT_EQ(runner.Current(), WorkerKind::List);
  EXPECT_FALSE(runner.Start(WorkerKind::Query, [&] { ran += 10; }));
  EXPECT_FALSE(runner.Run(WorkerKind::Station, [&] { ran += 100; }));
  release.set_value();
  runner.Wait();
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(runner.Current(), WorkerKind::None);
  EXPECT_EQ(ran.load(), 1);
  // The next one runs, on its own thread or on the caller's.
  ASSERT_TRUE(runner.Start(WorkerKind::Query, [&] { ran += 10; }));
  runner.Wait();
  EXPECT_TRUE(runner.Run(WorkerKind::Station, [&] {
    EXPECT_TRUE(runner.OnLane(WorkerRunner::Lane::Worker));
    EXPECT_EQ(runner.Current(), WorkerKind::Station);
    ran += 100;
  }));
  EXPECT_EQ(ran.load(), 111);
}

TEST(WorkerRunner, theLinkLaneRunsBesideAWorkerAndAWorkerMayWaitForItselfWithoutHanging) {
  WorkerRunner runner;
  std::atomic<bool> stop{false};
  ASSERT_TRUE(runner.Start(
      WorkerKind::SmsLink,
      [&] {
        while (!stop.load()) std::this_thread::yield();
      },
      WorkerRunner::Lane::Link));
  EXPECT_FALSE(runner.Start(
      WorkerKind::SmsLink, [] {}, WorkerRunner::Lane::Link));
  std::atomic<bool> done{false};
  ASSERT_TRUE(runner.Start(WorkerKind::List, [&] {
    runner.Wait();  // from the worker itself: returns at once
    done = true;
  }));
  EXPECT_TRUE(WaitFor([&] { return done.load(); }));
  runner.Wait();
  EXPECT_TRUE(runner.Running(WorkerRunner::Lane::Link));
  stop = true;
  runner.Wait(WorkerRunner::Lane::Link);
  EXPECT_FALSE(runner.Running(WorkerRunner::Lane::Link));
}
