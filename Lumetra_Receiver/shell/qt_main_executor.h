// The application model's main executor over the Qt GUI thread: posted tasks
// run as queued calls in posting order, delayed tasks on precise timers of the
// same monotonic clock; what a task throws is logged and goes no further.
#pragma once

#include <memory>

#include <QObject>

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
  platform::SystemMonotonicClock clock_;
  // Queued calls and timers are bound to it: destroying the executor drops
  // what has not run yet.
  std::unique_ptr<QObject> context_;
};

}  // namespace quorvex
