// Named intervals for performance tracing, such as the stream session's
// "Receiver frame decode": each has an identifier of its own, so intervals of
// the same name that overlap stay apart. They go to the process's one sink,
// none by default, in which case an interval reads no clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/monotonic_clock.h"

namespace quorvex {

struct SignpostInterval {
  std::string subsystem;
  std::string category;
  std::string name;
  std::uint64_t identifier = 0;
  std::uint64_t beginNanoseconds = 0;
  std::uint64_t endNanoseconds = 0;

  friend bool operator==(const SignpostInterval&, const SignpostInterval&) = default;
};

class SignpostSink {
 public:
  virtual ~SignpostSink() = default;
  // May be called from any thread.
  virtual void record(const SignpostInterval& interval) = 0;
};

// Replaces the sink for the whole process; nullptr turns tracing off.
void installSignpostSink(std::shared_ptr<SignpostSink> sink);

class Signposter {
 public:
  // An open interval: it ends when `end()` is called or the object goes,
  // whichever comes first, so every way out of a traced stretch closes it.
  class Interval {
   public:
    Interval(Interval&& other) noexcept;
    Interval& operator=(Interval&&) = delete;
    ~Interval() { end(); }
    void end();

   private:
    friend class Signposter;
    Interval(const Signposter* owner, std::string_view name, std::shared_ptr<SignpostSink> sink);

    const Signposter* owner_;
    std::string_view name_;
    std::shared_ptr<SignpostSink> sink_;
    std::uint64_t identifier_ = 0;
    std::uint64_t beginNanoseconds_ = 0;
  };

  // The clock must outlive the signposter.
  Signposter(std::string subsystem, std::string category, const platform::MonotonicClock& clock);

  // `name` must outlive the interval (a literal, as a rule).
  Interval beginInterval(std::string_view name) const;

 private:
  const std::string subsystem_;
  const std::string category_;
  const platform::MonotonicClock& clock_;
  mutable std::atomic<std::uint64_t> nextIdentifier_{1};
};

}  // namespace quorvex
