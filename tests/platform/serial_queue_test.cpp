// label: platform
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/worker_pool.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// Bounds every wait, so a stuck queue fails the test instead of hanging it.
constexpr auto wallLimit = std::chrono::seconds(30);

// Four threads each post 2000 tasks. inside counts the tasks running at once, and any task that
// enters while another is running sets overlapped. Each producer's log must read 0 to 1999 in
// order. The seen vectors are written without a lock, which is only sound if tasks never overlap.
TEST(SerialQueueOrdering, TasksFromManyThreadsRunOneAtATimeInEachPostersOrder) {
  IoContextPool pool(4);
  SerialQueue queue("test.ordering", pool);
  constexpr int producers = 4;
  constexpr int perProducer = 2000;
  std::vector<std::vector<int>> seen(producers);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < perProducer; ++i) {
        queue.post([&, p, i] {
          if (inside.fetch_add(1) != 0) overlapped = true;
          seen[p].push_back(i);
          inside.fetch_sub(1);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The empty task is posted after every producer has joined, so its return means every earlier
  // task has run.
  queue.sync([] {});
  EXPECT_FALSE(overlapped);
  for (int p = 0; p < producers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(perProducer));
    for (int i = 0; i < perProducer; ++i) ASSERT_EQ(seen[p][i], i);
  }
}

// isCurrent is true only inside a task of that very queue. A second queue on the same pool reports
// false even while a pool thread is running the first queue's task.
TEST(SerialQueueOrdering, IsCurrentOnlyOnItsOwnStrand) {
  IoContextPool pool(2);
  SerialQueue queue("test.current", pool);
  SerialQueue other("test.other", pool);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
  EXPECT_FALSE(queue.sync([&] { return other.isCurrent(); }));
}

// sync hands back the task's return value, and an exception thrown inside the task reaches the
// caller.
TEST(SerialQueueSync, ReturnsTheResultOrRethrows) {
  IoContextPool pool(1);
  SerialQueue queue("test.sync", pool);
  EXPECT_EQ(queue.sync([] { return 42; }), 42);
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("work failed"); }), std::runtime_error);
}

// A sync from inside a task of the same queue throws logic_error instead of waiting on itself. The
// promise and the bounded wait turn a deadlock into a test failure.
TEST(SerialQueueSync, RefusesToWaitForItselfInsteadOfDeadlocking) {
  IoContextPool pool(1);
  SerialQueue queue("test.self", pool);
  std::promise<bool> refused;
  queue.post([&] {
    try {
      queue.sync([] {});
      refused.set_value(false);
    } catch (const std::logic_error&) {
      refused.set_value(true);
    }
  });
  auto result = refused.get_future();
  ASSERT_EQ(result.wait_for(wallLimit), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// A zero-delay timer is posted and cancelled within one task. The strand is held throughout, so
// the timer cannot run in between.
TEST(SerialQueueTimers, ADueTimerCancelledOnTheQueueBeforeItsTurnNeverRuns) {
  IoContextPool pool(2);
  SerialQueue queue("test.cancel", pool);
  std::atomic<bool> ran{false};
  queue.sync([&] {
    // The timer cannot fire while this task holds the strand.
    TaskHandle handle = queue.postAfter(0, [&] { ran = true; });
    handle.cancel();
  });
  std::promise<void> later;
  // A later zero-delay timer gives a point after which the cancelled one would already have run;
  // the sync then drains whatever is left.
  queue.postAfter(0, [&] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(wallLimit), std::future_status::ready);
  queue.sync([] {});
  EXPECT_FALSE(ran);
}

// The lambda holds the only remaining owner of sentinel after reset, so watch expires only once
// the queue destroys the stored task.
TEST(SerialQueueTimers, CancellingALongTimerReleasesItsTaskAtOnce) {
  IoContextPool pool(2);
  SerialQueue queue("test.release", pool);
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  // The delay is far beyond any run of this test, so only the cancel can release the task.
  TaskHandle handle = queue.postAfter(3'600'000'000'000ull, [sentinel] {});
  sentinel.reset();
  // While the timer is pending, the queue keeps the task and its capture alive.
  EXPECT_FALSE(watch.expired());
  handle.cancel();  // from a thread that is not the queue's
  // The aborted wait reaches the strand a moment later; a bounded wait for it.
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) queue.sync([] {});
  EXPECT_TRUE(watch.expired()) << "a cancelled timer must not hold its task until it would have fired";
}

TEST(SerialQueueTimers, DueTimersRunOnTheQueue) {
  IoContextPool pool(2);
  SerialQueue queue("test.timer", pool);
  std::promise<bool> onQueue;
  // The task records whether it ran on this queue, showing where timer tasks are delivered.
  queue.postAfter(1'000'000, [&] { onQueue.set_value(queue.isCurrent()); });
  auto result = onQueue.get_future();
  ASSERT_EQ(result.wait_for(wallLimit), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// ThreadExecutor runs all 100 tasks in posting order on one thread of its own, not the test
// thread. order and threads are written without a lock, since all writes come from that single
// thread.
TEST(ThreadExecutorLoop, RunsEveryTaskOnItsOneOwnThreadInOrder) {
  ThreadExecutor executor("test.main");
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<void> done;
  for (int i = 0; i < 100; ++i) {
    executor.post([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      // Setting the promise in the last task makes its writes visible to the test thread once the
      // future is ready.
      if (i == 99) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(wallLimit), std::future_status::ready);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

// The pool has one I/O thread, and the worker pool has one worker, which is parked on the latch.
// The queue still answers sync, so worker jobs do not run on the I/O threads.
TEST(WorkerPoolJobs, ABlockingJobDoesNotHoldUpTheIoThreads) {
  IoContextPool pool(1);
  SerialQueue queue("test.io", pool);
  WorkerPool workers(1);
  std::latch release(1);
  std::promise<void> jobStarted;
  std::promise<void> jobFinished;
  workers.post([&] {
    jobStarted.set_value();
    release.wait();
    jobFinished.set_value();
  });
  ASSERT_EQ(jobStarted.get_future().wait_for(wallLimit), std::future_status::ready);
  // With the worker blocked, the single I/O thread still serves the queue.
  EXPECT_EQ(queue.sync([] { return 7; }), 7);
  // Releasing the worker lets the job finish before the latch, promises, workers and queue are
  // destroyed.
  release.count_down();
  ASSERT_EQ(jobFinished.get_future().wait_for(wallLimit), std::future_status::ready);
}

}  // namespace
}  // namespace quorvex::platform
