// A unit conversion that several files of the correction family share.
#pragma once

#include <cstdint>

namespace quorvex::detail {

// Monotonic times count nanoseconds; intervals and cooldowns are given in milliseconds.
inline constexpr std::uint64_t nanosecondsPerMillisecond = 1'000'000;

}  // namespace quorvex::detail
