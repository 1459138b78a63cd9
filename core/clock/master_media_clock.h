// The media clock: the current time of an injected source, and the time on
// that same clock at which media handed over now should be presented.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/codec/json_record.h"

namespace quorvex {

enum class MasterMediaClockError { invalidLeadTime, timeOverflow };
QV_STRING_ENUM(MasterMediaClockError, invalidLeadTime, timeOverflow)

class MasterMediaClock {
 public:
  // The source returns nanoseconds and must be callable from any thread.
  // Copies of the clock share one source.
  explicit MasterMediaClock(std::function<std::uint64_t()> nowProvider);

  std::uint64_t now() const { return (*nowProvider_)(); }
  // now() plus the lead rounded up to whole nanoseconds. Throws
  // Failure<MasterMediaClockError>: invalidLeadTime for a lead outside
  // 0 … 60,000 ms (without reading the source), timeOverflow when the sum
  // does not fit.
  std::uint64_t presentationTime(double afterLeadTimeMilliseconds) const;

 private:
  std::shared_ptr<const std::function<std::uint64_t()>> nowProvider_;
};

}  // namespace quorvex
