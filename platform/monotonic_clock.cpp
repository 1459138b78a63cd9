// The system's monotonic clock and the virtual clock of tests.
#include "platform/monotonic_clock.h"

#include <time.h>

namespace quorvex::platform {

std::uint64_t SystemMonotonicClock::nowNanoseconds() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

void ManualClock::advanceTo(std::uint64_t nanoseconds) {
  std::uint64_t current = now_.load(std::memory_order_acquire);
  while (nanoseconds > current && !now_.compare_exchange_weak(current, nanoseconds, std::memory_order_acq_rel)) {
  }
}

}  // namespace quorvex::platform
