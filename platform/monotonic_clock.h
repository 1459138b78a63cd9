// The one source of "now" for timers, time-outs and round-trip times:
// nanoseconds since an arbitrary start, never going backwards.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvex::platform {

// Monotonic times count nanoseconds; delays and intervals are often given in
// milliseconds.
inline constexpr std::uint64_t nanosecondsPerMillisecond = 1'000'000;

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::uint64_t nowNanoseconds() const = 0;
};

// CLOCK_MONOTONIC: the clock Asio's steady timers run on, so a delay measured
// here and a timer armed on a serial queue agree.
class SystemMonotonicClock final : public MonotonicClock {
 public:
  std::uint64_t nowNanoseconds() const override;
};

// Virtual time for tests: moves only when told to. Readable from any thread.
class ManualClock final : public MonotonicClock {
 public:
  explicit ManualClock(std::uint64_t startNanoseconds = 0) : now_(startNanoseconds) {}
  std::uint64_t nowNanoseconds() const override { return now_.load(std::memory_order_acquire); }
  // Moving backwards is ignored: the clock is monotonic.
  void advanceTo(std::uint64_t nanoseconds);

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace quorvex::platform
