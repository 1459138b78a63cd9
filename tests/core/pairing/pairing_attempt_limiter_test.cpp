// label: pairing-crypto
#include "core/pairing/pairing_attempt_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Clock values are nanoseconds, so one second is 10^9 and t0 is 5,000 s, or 5×10^12 ns. That
// leaves room to test times before the start.
constexpr std::uint64_t second = 1'000'000'000;
constexpr std::uint64_t t0 = 5'000 * second;
// The largest clock value, which a lockout end must saturate to instead of wrapping.
constexpr std::uint64_t maximumTime = std::numeric_limits<std::uint64_t>::max();

TEST(PairingAttemptLimiter, ValidityWindowIncludesItsLastNanosecond) {
  struct Case {
    std::uint64_t now;
    bool allowed;
  };
  // forSession gives a 120 s window closed at both ends: t0 + 120 s is still allowed and one
  // nanosecond later is not. Times before the start, down to 0, are allowed too.
  for (const Case c : {Case{t0, true}, Case{t0 + 120 * second, true}, Case{t0 + 120 * second + 1, false},
                       Case{t0 - 1, true}, Case{0, true}}) {
    // Each case gets a fresh limiter because canAttempt can change state: it clears an ended
    // lockout.
    PairingAttemptLimiter limiter = PairingAttemptLimiter::forSession(t0);
    EXPECT_EQ(limiter.canAttempt(c.now), c.allowed) << c.now;
  }
}

TEST(PairingAttemptLimiter, FifthFailureLocksForTheWholeLockout) {
  // A window long enough that only the lockout decides.
  PairingAttemptLimiter limiter(5, 600, 10'000, t0);
  // Four failures at t0 to t0 + 3 stay under the limit of five, so no lockout end is set yet.
  for (int i = 0; i < 4; ++i) limiter.recordFailure(t0 + i);
  EXPECT_TRUE(limiter.canAttempt(t0 + 10));
  EXPECT_FALSE(limiter.lockedUntilNanoseconds);

  const std::uint64_t t1 = t0 + 20 * second;
  // The fifth failure reaches the limit, and the end is counted from this failure, not the first.
  limiter.recordFailure(t1);
  EXPECT_EQ(limiter.lockedUntilNanoseconds, t1 + 600 * second);
  EXPECT_FALSE(limiter.canAttempt(t1 + 600 * second - 1));
  EXPECT_EQ(limiter.failedAttempts, 5);
  // The lockout's end clears it and the count.
  EXPECT_TRUE(limiter.canAttempt(t1 + 600 * second));
  EXPECT_EQ(limiter.failedAttempts, 0);
  EXPECT_FALSE(limiter.lockedUntilNanoseconds);
}

TEST(PairingAttemptLimiter, SessionLimiterNeverAllowsAnotherCodeOnceLocked) {
  PairingAttemptLimiter limiter = PairingAttemptLimiter::forSession(t0);
  // All five failures share the time t0 + 1 s, so the lockout begins inside the window.
  for (int i = 0; i < 5; ++i) limiter.recordFailure(t0 + second);
  // The lockout outlasts the window.
  EXPECT_FALSE(limiter.canAttempt(t0 + 2 * second));
  // At t0 + 601 s the 120 s window has also ended, so either rule alone refuses.
  EXPECT_FALSE(limiter.canAttempt(t0 + 601 * second));
}

TEST(PairingAttemptLimiter, FailuresBeyondTheLimitRenewTheLockout) {
  // A limit of one failure and a 10 s lockout make every failure lock.
  PairingAttemptLimiter limiter(1, 10, 10'000, t0);
  limiter.recordFailure(t0);
  EXPECT_EQ(limiter.lockedUntilNanoseconds, t0 + 10 * second);
  // A failure during the lockout recomputes the end from its own time: 4 s + 10 s = 14 s past t0.
  limiter.recordFailure(t0 + 4 * second);
  EXPECT_EQ(limiter.lockedUntilNanoseconds, t0 + 14 * second);
}

TEST(PairingAttemptLimiter, ZeroLockoutEndsAtTheFailureItself) {
  // With a zero lockout the end equals the failure time. Because the end instant itself is free,
  // the lock lasts no time at all.
  PairingAttemptLimiter limiter(2, 0, 10'000, t0);
  limiter.recordFailure(t0);
  limiter.recordFailure(t0 + 7);
  EXPECT_EQ(limiter.lockedUntilNanoseconds, t0 + 7);
  EXPECT_TRUE(limiter.canAttempt(t0 + 7));
  EXPECT_EQ(limiter.failedAttempts, 0);
}

TEST(PairingAttemptLimiter, LockoutEndSaturatesInsteadOfWrapping) {
  struct Case {
    double lockoutSeconds;
    std::uint64_t failureAt;
  };
  // There are three overflow paths: a finite lockout near the clock's top (max − 1 s + 600 s), a
  // lockout too large for nanoseconds, and an infinite one. Each must give maximumTime.
  for (const Case c : {Case{600, maximumTime - second}, Case{1e300, t0},
                       Case{std::numeric_limits<double>::infinity(), t0}}) {
    // The 1e300 s window starting at 0 never refuses, so only the lockout decides at maximumTime −
    // 1.
    PairingAttemptLimiter limiter(1, c.lockoutSeconds, 1e300, 0);
    limiter.recordFailure(c.failureAt);
    EXPECT_EQ(limiter.lockedUntilNanoseconds, maximumTime) << c.lockoutSeconds;
    EXPECT_FALSE(limiter.canAttempt(maximumTime - 1));
  }
}

TEST(PairingAttemptLimiter, NonPositiveDurationsAreStoredAsZeroAndNaNRefusesEverything) {
  const PairingAttemptLimiter negative(5, -3, -1, t0);
  EXPECT_EQ(negative.lockoutDurationSeconds, 0);
  EXPECT_EQ(negative.validityDurationSeconds, 0);

  PairingAttemptLimiter zeroWindow(5, 600, 0, t0);
  // A zero window still allows its single start instant and nothing after it.
  EXPECT_TRUE(zeroWindow.canAttempt(t0));
  EXPECT_FALSE(zeroWindow.canAttempt(t0 + 1));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN window is kept as NaN and refuses every time, even before the start, where a numeric
  // window allows.
  PairingAttemptLimiter undefinedWindow(5, 600, nan, t0);
  EXPECT_TRUE(std::isnan(undefinedWindow.validityDurationSeconds));
  for (const std::uint64_t now : {t0 - 1, t0, t0 + 1}) EXPECT_FALSE(undefinedWindow.canAttempt(now)) << now;

  // A NaN lockout acts like a zero one: the end lands on the failure time itself.
  PairingAttemptLimiter undefinedLockout(1, nan, 10'000, t0);
  undefinedLockout.recordFailure(t0 + 3);
  EXPECT_EQ(undefinedLockout.lockedUntilNanoseconds, t0 + 3);
}

TEST(PairingAttemptLimiter, ResetReopensAnExpiredWindowAndForgetsTheLockout) {
  PairingAttemptLimiter limiter = PairingAttemptLimiter::forSession(t0);
  limiter.recordFailure(t0);
  // 200 s past the start lies beyond the 120 s window, so this refusal comes from the window, not
  // the single failure.
  const std::uint64_t late = t0 + 200 * second;
  EXPECT_FALSE(limiter.canAttempt(late));
  limiter.reset(late);
  // reset(late) must leave exactly the state forSession(late) builds, compared with operator==.
  EXPECT_EQ(limiter, PairingAttemptLimiter::forSession(late));
  EXPECT_TRUE(limiter.canAttempt(late + 120 * second));

  for (int i = 0; i < 5; ++i) limiter.recordFailure(late);
  // A reset one nanosecond after a fresh lockout clears both the lock and the failure count.
  limiter.reset(late + 1);
  EXPECT_TRUE(limiter.canAttempt(late + 1));
  EXPECT_EQ(limiter.failedAttempts, 0);
}

}  // namespace
}  // namespace quorvex
