#include "platform/callback_gate.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace quorvex::platform {
namespace {

// The gates whose callbacks this thread is inside, innermost last: endRun()
// on this thread does not wait for those.
thread_local std::vector<const CallbackGate*> gatesPassedOnThisThread;

}  // namespace

CallbackGate::Run CallbackGate::currentRun() const {
  const std::lock_guard lock(mutex_);
  // While a run ends, only its own callbacks (the ones it waits for) arm
  // handlers; those must not outlast it. Any run before run_ never passes
  // again.
  return ending_ > 0 ? run_ - 1 : run_;
}

bool CallbackGate::enter(Run run) {
  const std::lock_guard lock(mutex_);
  if (run != run_) return false;
  passing_ += 1;
  gatesPassedOnThisThread.push_back(this);
  return true;
}

void CallbackGate::leave() {
  const std::lock_guard lock(mutex_);
  passing_ -= 1;
  // Passages on one thread nest, so this one is the innermost of its gate.
  const auto innermost = std::find(gatesPassedOnThisThread.rbegin(), gatesPassedOnThisThread.rend(), this);
  gatesPassedOnThisThread.erase(std::next(innermost).base());
  // Under the lock: the stop this wakes may destroy the gate as it returns.
  left_.notify_all();
}

void CallbackGate::endRun() {
  std::unique_lock lock(mutex_);
  run_ += 1;
  const auto ownPassages = static_cast<std::size_t>(
      std::count(gatesPassedOnThisThread.begin(), gatesPassedOnThisThread.end(), this));
  ending_ += 1;
  left_.wait(lock, [&] { return passing_ == ownPassages; });
  ending_ -= 1;
}

}  // namespace quorvex::platform
