// label: stream-kit
#include "receiver_kit/pointer_motion_frame_coalescer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// NaN and infinity feed the non-finite cases. A minimum movement of these kinds falls back to the
// default, and an offered position of these kinds is ignored.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using Decision = PointerMotionOfferDecision;

// emitNow builds the decision expected when a position should go out at once, with the position it
// carries. queued and ignored are the other two outcomes, compared whole with EXPECT_EQ.
Decision emitNow(double x, double y) { return Decision::EmitNow{{x, y}}; }
const Decision queued = Decision::Queued{};
const Decision ignored = Decision::Ignored{};

// The table pins the range for each maximum. The first value is floored at 60 unless the maximum
// itself is lower (30 gives 30, 30, 30 and 1 gives 1, 1, 1). The others are capped at 120 (240
// gives 60, 120, 120). Zero, negative maxima and the int64 minimum all give 60, 60, 60.
TEST(PointerMotionFrameRatePolicyRange, CapsAtOneHundredTwentyAndFloorsTheMinimumAtSixty) {
  struct Case {
    std::int64_t maximum;
    PointerMotionFrameRateRange range;
  };
  const std::vector<Case> cases = {
      {120, {60, 120, 120}}, {60, {60, 60, 60}},   {30, {30, 30, 30}},  {240, {60, 120, 120}},
      {0, {60, 60, 60}},     {-5, {60, 60, 60}},   {1, {1, 1, 1}},      {90, {60, 90, 90}},
      {std::numeric_limits<std::int64_t>::min(), {60, 60, 60}},
  };
  for (const Case& c : cases) EXPECT_EQ(PointerMotionFrameRatePolicy::range(c.maximum), c.range) << c.maximum;
}

TEST(PointerMotionFrameCoalescerConstruction, AnUnusableMinimumFallsBackToTheDefault) {
  struct Case {
    double minimum;
    double squared;
  };
  // The coalescer stores the squared minimum, so 2 gives 4 and 0.5 gives 0.25. A negative,
  // infinite or NaN minimum falls back to a default whose square is 0.015625 (0.125 squared),
  // while zero and negative zero stay zero.
  const std::vector<Case> cases = {{-1, 0.015625}, {infinity, 0.015625}, {-infinity, 0.015625}, {nan, 0.015625},
                                   {0, 0},         {-0.0, 0},            {2, 4},                  {0.5, 0.25}};
  for (const Case& c : cases) {
    PointerMotionFrameCoalescer coalescer(c.minimum);
    EXPECT_EQ(coalescer.minimumMovementSquared, c.squared) << c.minimum;
    // A freshly built coalescer has nothing pending, nothing emitted and no frame loop running.
    EXPECT_FALSE(coalescer.pending || coalescer.lastEmitted || coalescer.isFrameLoopActive);
  }
}

TEST(PointerMotionFrameCoalescerOffer, FollowsTheFrameRhythmAndTheMinimumMovement) {
  PointerMotionFrameCoalescer coalescer(1);
  // While idle, the first offer is emitted at once and starts the frame loop. Later offers are
  // measured against a minimum of 1: 0.5 from (0, 0) falls short and is ignored.
  EXPECT_EQ(coalescer.offer(0, 0), emitNow(0, 0));
  EXPECT_TRUE(coalescer.isFrameLoopActive);
  EXPECT_EQ(coalescer.offer(0.5, 0), ignored);
  EXPECT_EQ(coalescer.offer(1, 0), queued);  // exactly the minimum passes
  EXPECT_EQ(coalescer.offer(1.2, 0), ignored);  // measured from the pending (1, 0)
  // A tick sends the pending (1, 0) and keeps the loop alive. The next tick finds nothing pending,
  // returns nothing and ends the loop, so the following offer emits at once again.
  EXPECT_EQ(coalescer.frameTick(), (PointerMotionPosition{1, 0}));
  EXPECT_TRUE(coalescer.isFrameLoopActive);
  EXPECT_EQ(coalescer.frameTick(), std::nullopt);
  EXPECT_FALSE(coalescer.isFrameLoopActive);
  EXPECT_EQ(coalescer.offer(5, 5), emitNow(5, 5));
}

TEST(PointerMotionFrameCoalescerOffer, OnlyTheNewestQueuedPositionIsSent) {
  PointerMotionFrameCoalescer coalescer(1);
  coalescer.offer(0, 0);
  // Each queued offer replaces the pending position rather than adding to it. The tick therefore
  // returns only (30, 0) and records it as the last one emitted.
  EXPECT_EQ(coalescer.offer(10, 0), queued);
  EXPECT_EQ(coalescer.offer(20, 0), queued);
  EXPECT_EQ(coalescer.offer(30, 0), queued);
  EXPECT_EQ(coalescer.pending, (PointerMotionPosition{30, 0}));
  EXPECT_EQ(coalescer.frameTick(), (PointerMotionPosition{30, 0}));
  EXPECT_EQ(coalescer.lastEmitted, (PointerMotionPosition{30, 0}));
}

TEST(PointerMotionFrameCoalescerOffer, NonFinitePositionsAreIgnoredWithoutChange) {
  PointerMotionFrameCoalescer coalescer(0);
  for (auto [x, y] : std::vector<std::pair<double, double>>{{nan, 0}, {0, nan}, {infinity, 0}, {0, -infinity}}) {
    EXPECT_EQ(coalescer.offer(x, y), ignored);
    // After every non-finite offer the coalescer still compares equal to a fresh one, so none of
    // its fields changed.
    EXPECT_EQ(coalescer, PointerMotionFrameCoalescer(0));
  }
}

TEST(PointerMotionFrameCoalescerOffer, AZeroMinimumLetsEvenAnUnchangedPositionThrough) {
  PointerMotionFrameCoalescer coalescer(0);
  EXPECT_EQ(coalescer.offer(3, 4), emitNow(3, 4));
  // With a minimum of zero, a distance of zero meets the at-least comparison. A repeat of the same
  // position is therefore queued while the loop runs, not ignored.
  EXPECT_EQ(coalescer.offer(3, 4), queued);
  EXPECT_EQ(coalescer.offer(3, 4), queued);
}

TEST(PointerMotionFrameCoalescerOffer, TheDistanceIsMeasuredFromTheLastEmittedWhenNothingIsPending) {
  PointerMotionFrameCoalescer coalescer(1);
  coalescer.offer(0, 0);
  coalescer.frameTick();  // loop ends with (0, 0) as the last one sent
  EXPECT_EQ(coalescer.offer(0.6, 0.6), ignored);  // 0.85 away
  // Compared squared: 0.6² + 0.6² = 0.72 is below 1, while 0.6² + 0.8² = 1 reaches it exactly. The
  // loop had ended, so this offer emits at once rather than being queued.
  EXPECT_EQ(coalescer.offer(0.6, 0.8), emitNow(0.6, 0.8));  // exactly 1 away
}

TEST(PointerMotionFrameCoalescerFlush, SendsThePendingPositionAndKeepsTheLoopState) {
  PointerMotionFrameCoalescer idle(1);
  // flush returns nothing when idle or when nothing is pending. When a position is pending, it
  // returns that position, clears pending and records it as last emitted, but never changes
  // isFrameLoopActive.
  EXPECT_EQ(idle.flush(), std::nullopt);
  EXPECT_FALSE(idle.isFrameLoopActive);

  PointerMotionFrameCoalescer active(1);
  active.offer(0, 0);
  EXPECT_EQ(active.flush(), std::nullopt);
  EXPECT_TRUE(active.isFrameLoopActive);
  active.offer(5, 0);
  EXPECT_EQ(active.flush(), (PointerMotionPosition{5, 0}));
  EXPECT_TRUE(active.isFrameLoopActive);
  EXPECT_EQ(active.pending, std::nullopt);
  EXPECT_EQ(active.lastEmitted, (PointerMotionPosition{5, 0}));
}

TEST(PointerMotionFrameCoalescerReset, ForgetsHistoryButKeepsTheMinimum) {
  PointerMotionFrameCoalescer coalescer(2);
  coalescer.offer(0, 0);
  coalescer.offer(10, 0);
  // reset drops pending, last emitted and loop state but keeps the minimum, so the coalescer
  // equals a fresh one built with 2. The next offer then emits at once even 0.1 away.
  coalescer.reset();
  EXPECT_EQ(coalescer, PointerMotionFrameCoalescer(2));
  EXPECT_EQ(coalescer.offer(0.1, 0), emitNow(0.1, 0));  // no reference left to measure from
}

}  // namespace
}  // namespace quorvex
