#include "core/clock/master_media_clock.h"

#include <cmath>
#include <limits>
#include <utility>

namespace quorvex {
namespace {

constexpr double maximumLeadTimeMilliseconds = 60'000.0;
// An accepted lead converts to an integer without a range test of its own.
static_assert(maximumLeadTimeMilliseconds * 1'000'000.0 < 18446744073709551616.0);

}  // namespace

MasterMediaClock::MasterMediaClock(std::function<std::uint64_t()> nowProvider)
    : nowProvider_(std::make_shared<const std::function<std::uint64_t()>>(std::move(nowProvider))) {}

std::uint64_t MasterMediaClock::presentationTime(double afterLeadTimeMilliseconds) const {
  double lead = afterLeadTimeMilliseconds;
  // −0 < 0 is false: a negative zero is a lead of zero.
  if (!std::isfinite(lead) || lead < 0 || lead > maximumLeadTimeMilliseconds) {
    fail(MasterMediaClockError::invalidLeadTime);
  }
  auto leadNanoseconds = static_cast<std::uint64_t>(std::ceil(lead * 1'000'000.0));
  std::uint64_t start = now();
  if (leadNanoseconds > std::numeric_limits<std::uint64_t>::max() - start) fail(MasterMediaClockError::timeOverflow);
  return start + leadNanoseconds;
}

}  // namespace quorvex
