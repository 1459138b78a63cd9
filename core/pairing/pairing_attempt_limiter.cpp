#include "core/pairing/pairing_attempt_limiter.h"

#include <cmath>
#include <limits>

namespace quorvex {
namespace {

// NaN fails `> 0` and is kept as it is, so it later refuses every attempt.
double clampedDuration(double seconds) { return seconds > 0 || std::isnan(seconds) ? seconds : 0; }

constexpr std::uint64_t maximumTime = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t now, double nanoseconds) {
  // 2^64 as a double; anything at or above it cannot be converted.
  constexpr double beyondRange = 18446744073709551616.0;
  if (nanoseconds >= beyondRange) return maximumTime;
  const auto span = static_cast<std::uint64_t>(nanoseconds);
  return span > maximumTime - now ? maximumTime : now + span;
}

}  // namespace

PairingAttemptLimiter::PairingAttemptLimiter(std::int64_t maximumAttempts, double lockoutDurationSeconds,
                                             double validityDurationSeconds, std::uint64_t createdAtNanoseconds)
    : maximumAttempts(maximumAttempts),
      lockoutDurationSeconds(clampedDuration(lockoutDurationSeconds)),
      validityDurationSeconds(clampedDuration(validityDurationSeconds)),
      createdAtNanoseconds(createdAtNanoseconds) {}

bool PairingAttemptLimiter::canAttempt(std::uint64_t now) {
  if (now >= createdAtNanoseconds) {
    const double elapsedSeconds = static_cast<double>(now - createdAtNanoseconds) / 1e9;
    // Written so that a NaN validity refuses.
    if (!(elapsedSeconds <= validityDurationSeconds)) return false;
  } else if (!(validityDurationSeconds >= 0)) {
    return false;
  }
  if (!lockedUntilNanoseconds) return true;
  if (now < *lockedUntilNanoseconds) return false;
  lockedUntilNanoseconds.reset();
  failedAttempts = 0;
  return true;
}

void PairingAttemptLimiter::recordFailure(std::uint64_t now) {
  ++failedAttempts;
  if (failedAttempts < maximumAttempts) return;
  const double lockoutNanoseconds = lockoutDurationSeconds * 1e9;
  // An endless lockout locks for as long as time can be counted; only a zero
  // (or undefined) one ends at the failure itself.
  lockedUntilNanoseconds = lockoutNanoseconds > 0 ? saturatingAdd(now, lockoutNanoseconds) : now;
}

void PairingAttemptLimiter::reset(std::uint64_t now) {
  failedAttempts = 0;
  lockedUntilNanoseconds.reset();
  createdAtNanoseconds = now;
}

}  // namespace quorvex
