// Serial executors: where every object with state runs its work, one task at a
// time, in the order posted. Production code runs on serial queues (Asio
// strands) and a main executor; tests run the same code on a ManualExecutor
// whose virtual clock moves only when the test says so.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/monotonic_clock.h"

namespace quorvex::platform {

using Task = std::function<void()>;

// The shared state of one delayed task. The executor checks it right before
// running the task; a cancel that happens on the executor itself therefore
// always wins, while a cancel from another thread cannot stop a task that has
// already begun.
class TaskControl {
 public:
  // `onCancel` lets an executor release the task's resources early; it runs
  // once, on the thread of the first cancel.
  explicit TaskControl(std::function<void()> onCancel = {}) : onCancel_(std::move(onCancel)) {}
  void cancel();
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
  std::function<void()> onCancel_;
};

// A cancellable delayed task. An empty handle cancels nothing. Copies share
// the task; dropping every handle does not cancel it.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<TaskControl> control) : control_(std::move(control)) {}
  // Idempotent; callable from any thread.
  void cancel() const {
    if (control_) control_->cancel();
  }

 private:
  std::shared_ptr<TaskControl> control_;
};

// A serial, FIFO executor with delayed tasks on its own monotonic clock.
// Tasks posted with post() run in posting order; delayed tasks run once due,
// ordered by due time and, for equal times, by posting order. A task should
// not throw. The production executors run every task through runCatching, so
// an exception that escapes one (an allocation failure under load, say) is
// logged and the executor goes on; an object whose state the task left half
// changed must catch first and end its session itself. The ManualExecutor
// lets the exception reach the test that drives it.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(Task task) = 0;
  virtual TaskHandle postAfter(std::uint64_t delayNanoseconds, Task task) = 0;
  // True while the calling thread runs one of this executor's tasks.
  virtual bool isCurrent() const = 0;
  // The clock that delays are measured on; read it for every "now" that is
  // compared with those delays.
  virtual const MonotonicClock& clock() const = 0;
};

// Runs `task`; an exception that escapes it is logged once (logTaskFailure,
// with `where` naming the executor) and swallowed, so that it never ends the
// thread, or with it the process.
void runCatching(const Task& task, std::string_view where) noexcept;

// The application model's executor: a role, not a kind. Headless programs use
// a ThreadExecutor (serial_queue.h), tests a ManualExecutor, the UI shell its
// GUI thread.
using MainExecutor = Executor;

// Deterministic executor for tests. Nothing runs until the test drives it:
// runUntilIdle() runs what is due now, advanceBy() moves the virtual clock
// forward and runs each task at its due time, in order. Other threads may post
// (completions of real sockets do); runUntil() waits for those.
class ManualExecutor final : public Executor {
 public:
  explicit ManualExecutor(std::uint64_t startNanoseconds = 0) : clock_(startNanoseconds) {}

  void post(Task task) override;
  TaskHandle postAfter(std::uint64_t delayNanoseconds, Task task) override;
  bool isCurrent() const override;
  const MonotonicClock& clock() const override { return clock_; }

  std::uint64_t nowNanoseconds() const { return clock_.nowNanoseconds(); }
  // Runs every task due now, including those that they post; returns how many ran.
  std::size_t runUntilIdle();
  // Moves the clock forward by `nanoseconds`, stopping at each due task's time
  // to run it (so it reads its own due time as now); returns how many ran.
  std::size_t advanceBy(std::uint64_t nanoseconds);
  // Runs due tasks, waiting for tasks from other threads, until `done` holds
  // (checked after each task, each wake-up and every pollInterval while idle)
  // or `wallLimit` of real time has passed. Virtual time does not move.
  // Returns whether `done` held.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds wallLimit);
  static constexpr std::chrono::milliseconds pollInterval{5};
  // Tasks neither run nor cancelled.
  std::size_t pendingCount() const;
  // The due time of the first of those, if any.
  std::optional<std::uint64_t> nextDueNanoseconds() const;

 private:
  struct Key {
    std::uint64_t due;
    std::uint64_t sequence;
    friend bool operator<(const Key& a, const Key& b) {
      return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    }
  };
  struct Entry {
    Task task;
    std::shared_ptr<TaskControl> control;  // absent for plain posts
  };

  void enqueue(std::uint64_t due, Task task, std::shared_ptr<TaskControl> control);
  // Runs the first task due at or before `limit`, first moving the clock to its
  // due time; false when there is none.
  bool runNextDueBy(std::uint64_t limit);

  ManualClock clock_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::map<Key, Entry> tasks_;
  std::uint64_t nextSequence_ = 0;
  std::atomic<std::thread::id> runningThread_{};
};

}  // namespace quorvex::platform
