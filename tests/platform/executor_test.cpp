// label: platform
#include "platform/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/weak_callback.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// postAfter, advanceBy and the clock all count in nanoseconds, so 10 * ms is 10,000,000.
constexpr std::uint64_t ms = 1'000'000;

// Keeps the names of the tasks that ran, in the order they ran, so a test can compare the whole
// sequence with one expected vector.
struct Recorder {
  std::vector<std::string> events;
  // The task captures this, so the Recorder must outlive every run of the task it hands out.
  Task mark(std::string name) {
    return [this, name] { events.push_back(name); };
  }
};

// Posting only queues the task; nothing runs until runUntilIdle drains the queue, and it returns
// how many tasks it ran.
TEST(ManualExecutorOrdering, PostedTasksRunInPostingOrderOnlyWhenDriven) {
  ManualExecutor executor;
  Recorder recorder;
  executor.post(recorder.mark("a"));
  executor.post(recorder.mark("b"));
  executor.post(recorder.mark("c"));
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(executor.runUntilIdle(), 3u);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"a", "b", "c"}));
}

// Tasks run by due time, and tasks due at the same time run in the order they were posted.
// postAfter(0) and post are both due now, and "0" was posted first, so it runs first; "30 first"
// runs before "30 second" for the same reason.
TEST(ManualExecutorOrdering, DelayedTasksRunByDueTimeThenPostingOrder) {
  ManualExecutor executor;
  Recorder recorder;
  executor.postAfter(30 * ms, recorder.mark("30 first"));
  executor.postAfter(10 * ms, recorder.mark("10"));
  executor.postAfter(30 * ms, recorder.mark("30 second"));
  executor.postAfter(0, recorder.mark("0"));
  executor.post(recorder.mark("posted"));
  executor.advanceBy(100 * ms);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"0", "posted", "10", "30 first", "30 second"}));
}

// The clock starts at 1000 ns. Advancing by 10 ms minus one leaves the first task one nanosecond
// short, and runUntilIdle never moves time, so neither call runs it. The last advance ends at 1000
// + 50 ms, but the second task reads 1000 + 25 ms, its own due time.
TEST(ManualExecutorOrdering, NothingRunsBeforeItsDueTimeAndEachTaskSeesItsOwnDueTime) {
  ManualExecutor executor(1000);
  std::vector<std::uint64_t> seen;
  executor.postAfter(10 * ms, [&] { seen.push_back(executor.nowNanoseconds()); });
  executor.postAfter(25 * ms, [&] { seen.push_back(executor.nowNanoseconds()); });
  EXPECT_EQ(executor.advanceBy(10 * ms - 1), 0u);
  EXPECT_EQ(executor.runUntilIdle(), 0u);
  EXPECT_EQ(executor.advanceBy(1), 1u);
  EXPECT_EQ(executor.advanceBy(40 * ms), 1u);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1000 + 10 * ms, 1000 + 25 * ms}));
  EXPECT_EQ(executor.nowNanoseconds(), 1000 + 50 * ms);
}

// "inner" is queued behind "second", which was already waiting, so it runs third.
TEST(ManualExecutorOrdering, TasksPostedWhileRunningJoinTheQueueInTheirTurn) {
  ManualExecutor executor;
  Recorder recorder;
  executor.post([&] {
    recorder.events.push_back("outer");
    executor.post(recorder.mark("inner"));
    executor.postAfter(5 * ms, recorder.mark("inner delayed"));
  });
  executor.post(recorder.mark("second"));
  executor.runUntilIdle();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"outer", "second", "inner"}));
  // A delay counts from the virtual time at which it was posted.
  executor.advanceBy(4 * ms);
  // runUntilIdle did not move virtual time, so the delayed task is due at 5 ms counted from 0, and
  // 4 ms is still too early.
  EXPECT_EQ(recorder.events.back(), "inner");
  executor.advanceBy(1 * ms);
  EXPECT_EQ(recorder.events.back(), "inner delayed");
}

// The clock starts at 5, and 5 + UINT64_MAX would wrap to 4, which is already past. Clamping the
// due time at the top keeps the task pending after a huge advance.
TEST(ManualExecutorOrdering, AFarDelaySaturatesInsteadOfWrappingToNow) {
  ManualExecutor executor(5);
  bool ran = false;
  executor.postAfter(UINT64_MAX, [&] { ran = true; });
  executor.advanceBy(1'000'000 * ms);
  EXPECT_FALSE(ran);
  EXPECT_EQ(executor.pendingCount(), 1u);
}

TEST(ManualExecutorOrdering, IsCurrentOnlyInsideItsTasks) {
  ManualExecutor executor;
  ManualExecutor other;
  bool insideOwn = false;
  // It starts true so that a passing check proves the task set it to false.
  bool insideOther = true;
  executor.post([&] {
    insideOwn = executor.isCurrent();
    insideOther = other.isCurrent();
  });
  EXPECT_FALSE(executor.isCurrent());
  executor.runUntilIdle();
  EXPECT_TRUE(insideOwn);
  EXPECT_FALSE(insideOther);
}

// Cancelling takes the task out of pendingCount at once, before any time passes.
TEST(ManualExecutorCancellation, ACancelledTaskNeverRuns) {
  ManualExecutor executor;
  Recorder recorder;
  TaskHandle cancelled = executor.postAfter(10 * ms, recorder.mark("cancelled"));
  executor.postAfter(10 * ms, recorder.mark("kept"));
  cancelled.cancel();
  EXPECT_EQ(executor.pendingCount(), 1u);
  executor.advanceBy(20 * ms);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"kept"}));
}

// Both tasks are due at 10 ms. The first one was posted first, so it runs first and cancels the
// second within the same advanceBy.
TEST(ManualExecutorCancellation, ATaskCancelledByAnEarlierTaskOfTheSameInstantDoesNotRun) {
  ManualExecutor executor;
  Recorder recorder;
  TaskHandle later;
  executor.postAfter(10 * ms, [&] {
    recorder.events.push_back("first");
    later.cancel();
  });
  later = executor.postAfter(10 * ms, recorder.mark("second"));
  executor.advanceBy(10 * ms);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"first"}));
}

// Copies of a handle refer to one task, so cancelling through both is harmless. Cancelling a task
// that already ran, or a default-constructed handle, has no effect, and the second task still runs
// exactly once.
TEST(ManualExecutorCancellation, CopiesShareOneTaskAndCancellingTwiceOrLateIsHarmless) {
  ManualExecutor executor;
  Recorder recorder;
  TaskHandle original = executor.postAfter(1 * ms, recorder.mark("ran"));
  TaskHandle copy = original;
  copy.cancel();
  original.cancel();
  TaskHandle ran = executor.postAfter(1 * ms, recorder.mark("ran"));
  executor.advanceBy(1 * ms);
  ran.cancel();
  TaskHandle().cancel();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"ran"}));
  EXPECT_EQ(executor.pendingCount(), 0u);
}

// The handle is discarded at the end of the block, but the task stays scheduled.
TEST(ManualExecutorCancellation, DroppingTheHandleDoesNotCancel) {
  ManualExecutor executor;
  bool ran = false;
  {
    executor.postAfter(1 * ms, [&] { ran = true; });
  }
  executor.advanceBy(1 * ms);
  EXPECT_TRUE(ran);
}

// runUntil runs tasks on this thread until the condition holds or the wall limit passes. The
// producer only posts, so delivered is written by the task run here.
TEST(ManualExecutorThreads, RunUntilRunsTasksPostedFromAnotherThread) {
  ManualExecutor executor;
  bool delivered = false;
  std::thread producer([&] { executor.post([&] { delivered = true; }); });
  EXPECT_TRUE(executor.runUntil([&] { return delivered; }, std::chrono::seconds(10)));
  producer.join();
}

// A condition that another thread makes true without posting anything here
// (a peer's callback on its own queue) ends the wait too. The other thread
// takes it back if the wait has not ended five seconds later, so a wait that
// only looked again at its limit would see it false.
TEST(ManualExecutorThreads, RunUntilSeesAConditionSetOnAnotherThreadWithoutATask) {
  ManualExecutor executor;
  std::atomic<bool> holds{false};
  std::promise<void> waitEnded;
  // The future is moved into the thread, which can then tell whether the wait ended.
  std::thread other([&, ended = waitEnded.get_future()] {
    holds = true;
    if (ended.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) holds = false;
  });
  EXPECT_TRUE(executor.runUntil([&] { return holds.load(); }, std::chrono::seconds(10)));
  // Lets the other thread finish at once rather than after its five-second wait, so join returns
  // promptly.
  waitEnded.set_value();
  other.join();
}

// runUntil runs only tasks that are already due and never advances virtual time, so the 1 ms task
// never becomes due and the wait returns false after 20 ms.
TEST(ManualExecutorThreads, RunUntilGivesUpAfterItsWallLimitWithoutMovingVirtualTime) {
  ManualExecutor executor;
  bool ran = false;
  executor.postAfter(1 * ms, [&] { ran = true; });
  EXPECT_FALSE(executor.runUntil([&] { return ran; }, std::chrono::milliseconds(20)));
  EXPECT_EQ(executor.nowNanoseconds(), 0u);
}

// advanceTo ignores an earlier time: going to 50 leaves the clock at 100.
TEST(ManualClockTime, NeverMovesBackwards) {
  ManualClock clock(100);
  clock.advanceTo(50);
  EXPECT_EQ(clock.nowNanoseconds(), 100u);
  clock.advanceTo(150);
  EXPECT_EQ(clock.nowNanoseconds(), 150u);
}

struct Owner {
  std::vector<int> received;
  void take(int value) { received.push_back(value); }
};

// The lambda multiplies by ten, so 20 shows that the value came through the lambda and not the
// member. Calls 3 and 4 happen after the owner is destroyed.
TEST(WeakCallbackOwner, CallsTheOwnerWhileItLivesAndNothingAfterwards) {
  auto owner = std::make_shared<Owner>();
  auto byMember = weakCallback(owner, &Owner::take);
  auto byLambda = weakCallback(owner, [](Owner& o, int value) { o.take(value * 10); });
  byMember(1);
  byLambda(2);
  EXPECT_EQ(owner->received, (std::vector<int>{1, 20}));
  std::weak_ptr<Owner> watch = owner;
  owner.reset();
  byMember(3);
  byLambda(4);
  EXPECT_TRUE(watch.expired()) << "a callback must not keep its owner alive";
}

}  // namespace
}  // namespace quorvex::platform
