// label: shell-ui
#include "Lumetra_Receiver/shell/qt_main_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/shell/qt_event_loop.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

class QtMainExecutorTest : public ::testing::Test {
 protected:
  QtMainExecutorTest() { test::guiApplication(); }
  QtMainExecutor executor;
};

TEST_F(QtMainExecutorTest, PostsRunInOrderOnTheGuiThread) {
  std::vector<int> ran;
  bool allCurrent = true;
  for (int i = 0; i < 5; ++i) {
    executor.post([&, i] {
      allCurrent = allCurrent && executor.isCurrent();
      ran.push_back(i);
    });
  }
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(test::spinUntil([&] { return ran.size() == 5; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(allCurrent);
}

TEST_F(QtMainExecutorTest, DelayedTasksRunNotBeforeTheirDueTimeAndInDueOrder) {
  std::vector<int> ran;
  std::vector<bool> onTime;
  const std::uint64_t start = executor.clock().nowNanoseconds();
  auto record = [&](int id, std::uint64_t delay) {
    return [&, id, delay] {
      ran.push_back(id);
      onTime.push_back(executor.clock().nowNanoseconds() - start >= delay);
    };
  };
  executor.postAfter(30'000'000, record(3, 30'000'000));
  executor.postAfter(10'000'000, record(1, 10'000'000));
  executor.postAfter(10'000'000, record(2, 10'000'000));
  executor.postAfter(1'500'000, record(0, 1'500'000));  // a fraction of a millisecond rounds up
  ASSERT_TRUE(test::spinUntil([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(onTime, (std::vector<bool>{true, true, true, true}));
}

// A delayed task from another thread reaches the GUI thread by a queued call;
// when that thread is held up past both due times, the task due first still
// runs first. The other thread's task is due before the GUI thread's unless
// that thread started later than the difference; then the round shows
// nothing and is run again.
TEST_F(QtMainExecutorTest, ALateGuiThreadStillRunsDelayedTasksInDueOrder) {
  constexpr std::uint64_t dueA = 50'000'000;
  constexpr std::uint64_t dueB = 1'000'000;
  for (int round = 0; round < 10; ++round) {
    std::vector<char> ran;
    const std::uint64_t start = executor.clock().nowNanoseconds();
    executor.postAfter(dueA, [&] { ran.push_back('A'); });
    std::uint64_t postedB = 0;
    std::thread([&] {
      executor.postAfter(dueB, [&] { ran.push_back('B'); });
      postedB = executor.clock().nowNanoseconds();
    }).join();
    // Held up past both due times.
    while (executor.clock().nowNanoseconds() - start < dueA + 10'000'000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(test::spinUntil([&] { return ran.size() == 2; }));
    if (postedB + dueB >= start + dueA) continue;
    EXPECT_EQ(ran, (std::vector<char>{'B', 'A'}));
    return;
  }
  FAIL() << "the other thread never posted within " << dueA / 1'000'000 << " ms";
}

TEST_F(QtMainExecutorTest, CancelledTaskNeverRuns) {
  bool cancelledRan = false;
  bool laterRan = false;
  platform::TaskHandle handle = executor.postAfter(5'000'000, [&] { cancelledRan = true; });
  executor.postAfter(20'000'000, [&] { laterRan = true; });
  handle.cancel();
  handle.cancel();
  ASSERT_TRUE(test::spinUntil([&] { return laterRan; }));
  EXPECT_FALSE(cancelledRan);
}

TEST_F(QtMainExecutorTest, OtherThreadsPostAndScheduleOntoTheGuiThread) {
  std::atomic<int> onGui{0};
  std::thread worker([&] {
    EXPECT_FALSE(executor.isCurrent());
    executor.post([&] { onGui += executor.isCurrent() ? 1 : 100; });
    executor.postAfter(2'000'000, [&] { onGui += executor.isCurrent() ? 1 : 100; });
    platform::TaskHandle cancelled = executor.postAfter(1'000'000, [&] { onGui += 1000; });
    cancelled.cancel();
  });
  worker.join();
  ASSERT_TRUE(test::spinUntil([&] { return onGui.load() >= 2; }));
  // Let a wrongly surviving cancelled task show itself.
  bool marker = false;
  executor.postAfter(5'000'000, [&] { marker = true; });
  ASSERT_TRUE(test::spinUntil([&] { return marker; }));
  EXPECT_EQ(onGui.load(), 2);
}

}  // namespace
}  // namespace quorvex
