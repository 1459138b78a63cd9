// How many wrong codes one pairing attempt tolerates, and for how long codes
// may be tried at all. Time is monotonic uptime in nanoseconds, passed in.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvex {

struct PairingAttemptLimiter {
  // What both pairing sessions start with.
  static constexpr std::int64_t sessionMaximumAttempts = 5;
  static constexpr double sessionLockoutDurationSeconds = 600;
  static constexpr double sessionValidityDurationSeconds = 120;

  std::int64_t maximumAttempts;
  double lockoutDurationSeconds;
  double validityDurationSeconds;
  std::uint64_t createdAtNanoseconds;
  std::int64_t failedAttempts = 0;
  std::optional<std::uint64_t> lockedUntilNanoseconds;

  // Durations of zero or less are kept as 0.
  PairingAttemptLimiter(std::int64_t maximumAttempts, double lockoutDurationSeconds, double validityDurationSeconds,
                        std::uint64_t createdAtNanoseconds);
  static PairingAttemptLimiter forSession(std::uint64_t nowNanoseconds) {
    return PairingAttemptLimiter(sessionMaximumAttempts, sessionLockoutDurationSeconds,
                                 sessionValidityDurationSeconds, nowNanoseconds);
  }

  // Whether a code may be tried now; clears a lockout that has ended.
  bool canAttempt(std::uint64_t nowNanoseconds);
  // Counts a wrong code; at the limit, starts (or restarts) the lockout.
  void recordFailure(std::uint64_t nowNanoseconds);
  // Forgets failures and lockout and opens a new validity window at `now`.
  void reset(std::uint64_t nowNanoseconds);

  friend bool operator==(const PairingAttemptLimiter&, const PairingAttemptLimiter&) = default;
};

}  // namespace quorvex
