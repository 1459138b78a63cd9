// A repeating event on a serial executor, such as the stream session's
// once-a-second statistics tick: the first event after a delay, then one
// every interval, each on the executor, until the timer is cancelled.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/executor.h"

namespace quorvex {

class RepeatingTimer {
 public:
  // Starts at once. The executor must outlive the timer's scheduled events
  // (it owns them; the timer only holds their handles).
  RepeatingTimer(platform::Executor& executor, std::uint64_t firstDelayNanoseconds,
                 std::uint64_t intervalNanoseconds, platform::Task handler);
  // Cancels.
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // Called on the executor, no event runs after it, not even one already
  // due; from another thread, an event that has begun still finishes. The
  // handler is released at once, so nothing it holds outlives the cancel.
  void cancel();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvex
