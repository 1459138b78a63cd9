// Re-arms itself on the executor after each event.
#include "receiver_kit/repeating_timer.h"

#include <mutex>
#include <utility>

namespace quorvex {

struct RepeatingTimer::State {
  platform::Executor& executor;
  const std::uint64_t intervalNanoseconds;
  std::mutex mutex;
  platform::Task handler;
  platform::TaskHandle next;

  State(platform::Executor& executor, std::uint64_t intervalNanoseconds, platform::Task handler)
      : executor(executor), intervalNanoseconds(intervalNanoseconds), handler(std::move(handler)) {}

  // The events hold the state weakly: a timer gone takes its state along.
  static void schedule(const std::shared_ptr<State>& state, std::uint64_t delayNanoseconds) {
    state->next = state->executor.postAfter(delayNanoseconds, [weak = std::weak_ptr<State>(state)] {
      if (const std::shared_ptr<State> strong = weak.lock()) fire(strong);
    });
  }

  static void fire(const std::shared_ptr<State>& state) {
    platform::Task handler;
    {
      std::lock_guard guard(state->mutex);
      if (!state->handler) return;
      // The next event is due one interval after this one was; scheduling it
      // first lets the handler cancel it.
      schedule(state, state->intervalNanoseconds);
      handler = state->handler;
    }
    handler();
  }
};

RepeatingTimer::RepeatingTimer(platform::Executor& executor, std::uint64_t firstDelayNanoseconds,
                               std::uint64_t intervalNanoseconds, platform::Task handler)
    : state_(std::make_shared<State>(executor, intervalNanoseconds, std::move(handler))) {
  std::lock_guard guard(state_->mutex);
  State::schedule(state_, firstDelayNanoseconds);
}

RepeatingTimer::~RepeatingTimer() { cancel(); }

void RepeatingTimer::cancel() {
  platform::Task released;
  {
    std::lock_guard guard(state_->mutex);
    released = std::exchange(state_->handler, {});
    state_->next.cancel();
  }
}

}  // namespace quorvex
