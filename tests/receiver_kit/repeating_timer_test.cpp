// label: stream-kit
#include "receiver_kit/repeating_timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "platform/weak_callback.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Nanoseconds per millisecond. Every time here is in nanoseconds on the executor's virtual clock.
constexpr std::uint64_t ms = 1'000'000;

// Records the virtual clock at each handler run. The task captures this, so the recorder must
// outlive every event of its timer.
struct TickRecorder {
  platform::ManualExecutor& executor;
  std::vector<std::uint64_t> ticks;
  platform::Task handler() {
    return [this] { ticks.push_back(executor.nowNanoseconds()); };
  }
};

TEST(RepeatingTimerSchedule, FirstEventAfterTheDelayThenOneEveryIntervalOnTheVirtualClock) {
  // The clock starts at 5 ms, so the first event is due at 5 + 1000 = 1005 ms.
  platform::ManualExecutor executor(5 * ms);
  TickRecorder recorder{executor, {}};
  RepeatingTimer timer(executor, 1000 * ms, 1000 * ms, recorder.handler());
  // Reaching 1004 ms leaves the event undue: advanceBy returns the number of tasks it ran, zero
  // here.
  EXPECT_EQ(executor.advanceBy(999 * ms), 0u);
  EXPECT_TRUE(recorder.ticks.empty());
  // The clock reaches 1004 + 3001 = 4005 ms, and events run at 1005, 2005, 3005 and 4005 ms. The
  // last one is due exactly at the new time, so an event due at the end of an advance still runs.
  executor.advanceBy(3001 * ms);
  EXPECT_EQ(recorder.ticks, (std::vector<std::uint64_t>{1005 * ms, 2005 * ms, 3005 * ms, 4005 * ms}));
}

// The cancel task and the timer's second event are both due at 2000 ms, so the order of posting
// decides which one runs.
TEST(RepeatingTimerSchedule, ACancelOnTheExecutorStopsAnEventThatIsAlreadyDue) {
  platform::ManualExecutor executor;
  TickRecorder recorder{executor, {}};
  std::unique_ptr<RepeatingTimer> timer;
  // Posted first, so it runs first at the shared due time.
  executor.postAfter(2000 * ms, [&] { timer->cancel(); });
  timer = std::make_unique<RepeatingTimer>(executor, 1000 * ms, 1000 * ms, recorder.handler());
  executor.advanceBy(10'000 * ms);
  EXPECT_EQ(recorder.ticks, (std::vector<std::uint64_t>{1000 * ms}));
  // Nothing stays scheduled, so cancel also takes the already-due event off the executor rather
  // than letting it run as a no-op.
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(RepeatingTimerSchedule, AHandlerThatCancelsItsTimerGetsNoFurtherEvent) {
  platform::ManualExecutor executor;
  int events = 0;
  std::unique_ptr<RepeatingTimer> timer;
  timer = std::make_unique<RepeatingTimer>(executor, 10 * ms, 10 * ms, [&] {
    // Cancels on the second event. Over 1000 ms at a 10 ms interval there would otherwise be 100
    // events.
    if (++events == 2) timer->cancel();
  });
  executor.advanceBy(1000 * ms);
  EXPECT_EQ(events, 2);
}

TEST(RepeatingTimerSchedule, CancellingReleasesTheHandlerAtOnce) {
  platform::ManualExecutor executor;
  const auto held = std::make_shared<int>(0);
  RepeatingTimer timer(executor, 10 * ms, 10 * ms, [held] {});
  // One copy of the shared_ptr is held here and one by the handler stored in the timer.
  EXPECT_EQ(held.use_count(), 2);
  timer.cancel();
  // Cancel destroys the stored handler right away, so whatever the handler captured is released.
  // The second cancel shows that cancelling an already cancelled timer is allowed.
  EXPECT_EQ(held.use_count(), 1);
  timer.cancel();
}

// The stream session's tick holds the session weakly: once the owner is gone,
// events still due do nothing.
TEST(RepeatingTimerSchedule, EventsForAnOwnerThatIsGoneDoNothing) {
  struct Owner {
    int ticks = 0;
  };
  platform::ManualExecutor executor;
  auto owner = std::make_shared<Owner>();
  const std::weak_ptr<Owner> watched = owner;
  // weakCallback runs the lambda only while the owner is alive. At 25 ms the events at 10 and 20
  // ms have run, so ticks is 2.
  RepeatingTimer timer(executor, 10 * ms, 10 * ms, platform::weakCallback(owner, [](Owner& o) { ++o.ticks; }));
  executor.advanceBy(25 * ms);
  EXPECT_EQ(owner->ticks, 2);
  owner.reset();
  EXPECT_TRUE(watched.expired());
  // From 25 to 125 ms the timer still fires at 30, 40, …, 120 ms, which makes ten tasks. Each
  // finds the owner gone and does nothing.
  EXPECT_EQ(executor.advanceBy(100 * ms), 10u);
}

TEST(RepeatingTimerSchedule, DestroyingTheTimerCancelsIt) {
  platform::ManualExecutor executor;
  TickRecorder recorder{executor, {}};
  auto timer = std::make_unique<RepeatingTimer>(executor, 10 * ms, 10 * ms, recorder.handler());
  // Exactly one event, at 10 ms, runs before the timer is destroyed.
  executor.advanceBy(10 * ms);
  timer.reset();
  executor.advanceBy(100 * ms);
  EXPECT_EQ(recorder.ticks.size(), 1u);
}

// On a real serial queue: events run on the queue, in turn with the tasks
// posted to it, and a cancel made on the queue is the last word.
TEST(RepeatingTimerSerialQueue, EventsRunOnTheQueueAndStopAtTheCancel) {
  // The serial queue runs on a pool of two threads, so its tasks can land on either thread but
  // never run at once.
  platform::IoContextPool pool(2);
  platform::SerialQueue queue("app.quorvex.receiver.stream", pool);
  std::vector<int> order;
  std::promise<void> threeEvents;
  int events = 0;
  bool offQueue = false;
  std::unique_ptr<RepeatingTimer> timer;
  // The timer is created on the queue, so its events are scheduled from the queue they must run
  // on.
  queue.sync([&] {
    timer = std::make_unique<RepeatingTimer>(queue, 1 * ms, 1 * ms, [&] {
      // Latches true if any single event runs off the queue.
      offQueue = offQueue || !queue.isCurrent();
      if (++events == 3) {
        timer->cancel();
        threeEvents.set_value();
      }
    });
  });
  // These posted tasks interleave with the timer's events. Their recorded order must still be the
  // order they were posted in.
  for (int i = 0; i < 100; ++i) queue.post([&order, i] { order.push_back(i); });
  threeEvents.get_future().wait();
  // Destroying the timer on the queue keeps its teardown from racing an event that is running
  // there.
  queue.sync([&] { timer.reset(); });
  EXPECT_EQ(events, 3);
  EXPECT_FALSE(offQueue);
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace quorvex
