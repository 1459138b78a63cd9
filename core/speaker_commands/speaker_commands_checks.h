// Bounds that several files of the speaker command family share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvex::detail {

// The length of a speaker's audio session token.
inline constexpr std::size_t audioSessionTokenLength = 16;

// Host times travel as unsigned values but must also fit a signed 64-bit one.
inline constexpr std::uint64_t latestHostTimeNanoseconds = std::numeric_limits<std::int64_t>::max();

}  // namespace quorvex::detail
