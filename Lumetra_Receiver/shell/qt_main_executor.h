// The application model's main executor over the Qt GUI thread: posted tasks
// run as queued calls in posting order, delayed tasks from one queue of due
// times on a precise timer of the same monotonic clock; what a task throws is
// logged and goes no further.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include <QObject>
#include <QTimer>

#include "platform/executor.h"
#include "platform/monotonic_clock.h"

namespace quorvex {

class QtMainExecutor final : public platform::Executor {
 public:
  // Binds to the thread that creates it (the GUI thread). It must outlive
  // every thread that posts to it.
  QtMainExecutor();
  ~QtMainExecutor() override;

  void post(platform::Task task) override;
  platform::TaskHandle postAfter(std::uint64_t delayNanoseconds, platform::Task task) override;
  bool isCurrent() const override;
  const platform::MonotonicClock& clock() const override { return clock_; }

 private:
  // Due time, then posting order.
  using DelayedKey = std::pair<std::uint64_t, std::uint64_t>;
  struct Delayed {
    std::shared_ptr<platform::TaskControl> control;
    platform::Task task;
  };

  // GUI thread only, as are the queue and the timer.
  void schedule(DelayedKey key, Delayed delayed);
  void runDue();
  void arm();

  platform::SystemMonotonicClock clock_;
  std::atomic<std::uint64_t> nextSequence_{0};
  // Queued calls and the timer are bound to it: destroying the executor drops
  // what has not run yet.
  std::unique_ptr<QObject> context_;
  QTimer* timer_;
  std::map<DelayedKey, Delayed> delayed_;
};

}  // namespace quorvex
