// Cancellable tasks and the deterministic executor of tests.
#include "platform/executor.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "platform/log.h"

namespace quorvex::platform {

void runCatching(const Task& task, std::string_view where) noexcept {
  try {
    task();
  } catch (const std::exception& error) {
    logTaskFailure(where, error.what());
  } catch (...) {
    logTaskFailure(where, "unknown exception");
  }
}

void TaskControl::cancel() {
  // exchange() returns the previous flag, so only the first cancel sees false and runs onCancel_,
  // on that caller's thread; later cancels, from any thread, do nothing, and an empty onCancel_ is
  // skipped.
  if (!cancelled_.exchange(true, std::memory_order_acq_rel) && onCancel_) {
    onCancel_();
  }
}

void ManualExecutor::post(Task task) {
  // A plain post is due at the current virtual time and has no control, so it cannot be cancelled;
  // its sequence number keeps it behind earlier posts that are due at the same time.
  enqueue(clock_.nowNanoseconds(), std::move(task), nullptr);
}

TaskHandle ManualExecutor::postAfter(std::uint64_t delayNanoseconds, Task task) {
  const std::uint64_t now = clock_.nowNanoseconds();
  // Saturating add: with now = max - 10 and a delay of 20, due becomes max instead of wrapping to
  // 9, which would run the task at once.
  const std::uint64_t due = delayNanoseconds > std::numeric_limits<std::uint64_t>::max() - now
                                ? std::numeric_limits<std::uint64_t>::max()
                                : now + delayNanoseconds;
  // The executor's entry and the returned handle share this control; a cancel through the handle
  // sets the flag that runNextDueBy checks.
  auto control = std::make_shared<TaskControl>();
  enqueue(due, std::move(task), control);
  return TaskHandle(std::move(control));
}

void ManualExecutor::enqueue(std::uint64_t due, Task task, std::shared_ptr<TaskControl> control) {
  {
    std::lock_guard lock(mutex_);
    // The sequence is taken under the lock, so every key is unique and ties in due time fall back
    // to posting order.
    tasks_.emplace(Key{due, nextSequence_++}, Entry{std::move(task), std::move(control)});
  }
  // Notified after the lock is released; this wakes a runUntil() that is waiting on another
  // thread.
  posted_.notify_all();
}

bool ManualExecutor::isCurrent() const {
  return runningThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool ManualExecutor::runNextDueBy(std::uint64_t limit) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    for (;;) {
      auto first = tasks_.begin();
      if (first == tasks_.end() || first->first.due > limit) {
        return false;
      }
      const std::uint64_t due = first->first.due;
      entry = std::move(first->second);
      tasks_.erase(first);
      if (entry.control && entry.control->isCancelled()) {
        continue;
      }
      clock_.advanceTo(due);
      break;
    }
  }
  // The task runs outside the lock so that it can post, and so can others.
  const std::thread::id outer = runningThread_.exchange(std::this_thread::get_id(), std::memory_order_acq_rel);
  // Checked again outside the lock, so a cancel that lands after the entry was taken still stops
  // the task, as long as the task has not yet begun.
  if (!entry.control || !entry.control->isCancelled()) {
    entry.task();
  }
  runningThread_.store(outer, std::memory_order_release);
  return true;
}

std::size_t ManualExecutor::runUntilIdle() {
  std::size_t ran = 0;
  // Now is re-read on every pass, so tasks that a running task posts for the same instant also run
  // here.
  while (runNextDueBy(clock_.nowNanoseconds())) {
    ++ran;
  }
  return ran;
}

std::size_t ManualExecutor::advanceBy(std::uint64_t nanoseconds) {
  const std::uint64_t now = clock_.nowNanoseconds();
  const std::uint64_t target = nanoseconds > std::numeric_limits<std::uint64_t>::max() - now
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : now + nanoseconds;
  std::size_t ran = 0;
  while (runNextDueBy(target)) {
    ++ran;
  }
  // The clock ends at the target even when the last task was due earlier: from 100, advanceBy(50)
  // with a task due at 120 runs that task at 120, then sets the clock to 150.
  clock_.advanceTo(target);
  return ran;
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds wallLimit) {
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  for (;;) {
    // done is checked after each task, so the run stops as soon as it holds and any later due
    // tasks stay queued.
    while (runNextDueBy(clock_.nowNanoseconds())) {
      if (done()) return true;
    }
    if (done()) return true;
    // `done` may also turn true on another thread without a task posted
    // here (a peer's callback on its own queue), so it is looked at again
    // every few milliseconds, not only when a task arrives.
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    std::unique_lock lock(mutex_);
    // Wakes at the earlier of the deadline and now + pollInterval, or sooner when a task due now
    // arrives; the predicate guards against spurious wake-ups.
    posted_.wait_until(lock, std::min(deadline, now + pollInterval),
                       [&] { return !tasks_.empty() && tasks_.begin()->first.due <= clock_.nowNanoseconds(); });
  }
}

// Cancelled entries stay in tasks_ until runNextDueBy reaches them, so they are skipped here; the
// map's key order makes the first live entry the earliest.
std::optional<std::uint64_t> ManualExecutor::nextDueNanoseconds() const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : tasks_) {
    if (!entry.control || !entry.control->isCancelled()) return key.due;
  }
  return std::nullopt;
}

std::size_t ManualExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [key, entry] : tasks_) {
    if (!entry.control || !entry.control->isCancelled()) ++count;
  }
  return count;
}

}  // namespace quorvex::platform
