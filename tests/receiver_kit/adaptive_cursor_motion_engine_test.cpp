// label: stream-kit
#include "receiver_kit/adaptive_cursor_motion_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Non-finite values fed in as coordinates and times to check that `ingest` refuses such samples.
constexpr float floatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float floatInfinity = std::numeric_limits<float>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// All bits set. The refused-sample table reads 0xFFFF'FFFE as -2, so this is type -1, which the
// visibility tests show the engine draws as hidden.
constexpr std::uint32_t hiddenType = 0xFFFF'FFFF;

// Surface size passed to `frame`; targets are clamped to 0..width and 0..height.
constexpr double width = 1920;
constexpr double height = 1080;

// `timestamp` is the sender's clock and feeds velocity, e.g. x 200→300 over 0→0.1 gives 1000.
// `receivedAt` is the local arrival time, and the `now` given to `frame` is measured against it as
// the sample's age.
LatestCursorPacketSnapshot sample(std::uint64_t sequence, float x, float y, double timestamp, double receivedAt,
                                  std::uint32_t type = 0) {
  return {CursorPacket(sequence, x, y, type, timestamp), receivedAt};
}

// Repeated frames at one instant settle on that instant's target exactly,
// thanks to the snap, which exposes the target itself.
CursorVector2 settledTarget(AdaptiveCursorMotionEngine engine, double now) {
  // The engine is taken by value, so settling never disturbs the caller's engine, and later frames
  // in a test see its original state.
  for (int i = 0; i < 200; ++i) engine.frame(now, width, height);
  return engine.frame(now, width, height).position;
}

TEST(AdaptiveCursorMotionEngineFrames, AFirstVisibleSampleSnapsAndIsDrawnSlowly) {
  AdaptiveCursorMotionEngine engine;
  engine.ingest(sample(1, 200, 100, 0, 10));
  CursorRenderFrame frame = engine.frame(10.01, width, height);
  EXPECT_EQ(frame, (CursorRenderFrame{{200, 100}, CursorPointerType::arrow, true, 0.3, false}));
}

// Velocity is (300-200)/(0.1-0) = 1000. At now 0.03 the age is 0.03, so the target is 300 + 1000 ×
// 0.03 = 330. Speed 1000 gives alpha 0.8, and the first frame left the drawn position at 200. At
// 0.2 the offset is held at 0.05 s, giving 350, and the frame no longer reports extrapolating.
TEST(AdaptiveCursorMotionEngineFrames, ExtrapolatesAlongTheVelocityUpToTheLimit) {
  AdaptiveCursorMotionEngine engine;
  // Receive times of 0 keep the ages exact.
  engine.ingest(sample(1, 200, 100, 0, 0));
  engine.frame(0.01, width, height);
  engine.ingest(sample(2, 300, 100, 0.1, 0));
  EXPECT_EQ(engine.velocity, (CursorVector2{1000, 0}));

  CursorRenderFrame early = engine.frame(0.03, width, height);
  EXPECT_DOUBLE_EQ(early.alpha, 0.8);
  EXPECT_TRUE(early.isExtrapolating);
  EXPECT_DOUBLE_EQ(early.position.x, 200 + 0.8 * (330 - 200));
  EXPECT_DOUBLE_EQ(settledTarget(engine, 0.03).x, 330);

  CursorRenderFrame late = engine.frame(0.2, width, height);
  EXPECT_FALSE(late.isExtrapolating);
  EXPECT_DOUBLE_EQ(settledTarget(engine, 0.2).x, 350);
  EXPECT_DOUBLE_EQ(settledTarget(engine, 0.2).y, 100);
}

TEST(AdaptiveCursorMotionEngineFrames, ExtrapolationStartsOnlyAfterTheStartDelay) {
  struct Case {
    double age;
    bool extrapolating;
    double targetX;
  };
  // Velocity 1000: the target moves 1 unit per millisecond of extrapolation.
  const std::vector<Case> cases = {
      {-0.5, false, 300},  // a clock read before the arrival counts as no time
      {0.0, false, 300},
      {0.016, false, 300},
      {0.02, true, 320},
      {0.05, true, 350},
      {0.5, false, 350},
  };
  for (const Case& c : cases) {
    AdaptiveCursorMotionEngine engine;
    engine.ingest(sample(1, 200, 100, 0, 0));
    engine.ingest(sample(2, 300, 100, 0.1, 0));
    EXPECT_EQ(engine.frame(c.age, width, height).isExtrapolating, c.extrapolating) << c.age;
    EXPECT_NEAR(settledTarget(engine, c.age).x, c.targetX, 1e-9) << c.age;
  }
}

// Each case divides dx by 0.5 s. Speeds up to 100 give 0.3 and speeds from 1000 give 0.8; between
// them alpha is linear, so 550, halfway, gives 0.55. The 4000 surface keeps dx 2000 from being
// clamped.
TEST(AdaptiveCursorMotionEngineFrames, AlphaGrowsLinearlyBetweenTheSpeedThresholds) {
  struct Case {
    float dx;
    double alpha;
  };
  // Displacements over 0.5 s: speeds 0, 50, 100, 550, 1000, 4000.
  const std::vector<Case> cases = {{0, 0.3}, {25, 0.3}, {50, 0.3}, {275, 0.55}, {500, 0.8}, {2000, 0.8}};
  for (const Case& c : cases) {
    AdaptiveCursorMotionEngine engine;
    engine.ingest(sample(1, 0, 0, 0, 0));
    engine.ingest(sample(2, c.dx, 0, 0.5, 1));
    EXPECT_DOUBLE_EQ(engine.frame(1, 4000, 4000).alpha, c.alpha) << c.dx;
  }
}

// A 0.5 s gap gives 100/0.5 = 200. 1.0 s still counts, 2.0 s does not, and zero or negative gaps
// give no velocity. The stale {7, 7} shows that the second sample always overwrites velocity, and
// `lastTarget` moves either way.
TEST(AdaptiveCursorMotionEngineIngest, VelocityIsMeasuredOnlyOverAShortPositiveInterval) {
  struct Case {
    double secondTimestamp;
    CursorVector2 velocity;
  };
  const std::vector<Case> cases = {
      {0.5, {200, 0}}, {1.0, {100, 0}}, {2.0, {0, 0}}, {10.0, {0, 0}}, {0.0, {0, 0}}, {-1.0, {0, 0}},
  };
  for (const Case& c : cases) {
    AdaptiveCursorMotionEngine engine;
    engine.ingest(sample(1, 0, 0, 0, 0));
    engine.velocity = {7, 7};  // a stale value the second sample must replace
    engine.ingest(sample(2, 100, 0, c.secondTimestamp, 1));
    EXPECT_EQ(engine.velocity, c.velocity) << c.secondTimestamp;
    EXPECT_EQ(engine.lastTarget, (CursorVector2{100, 0}));
  }
}

TEST(AdaptiveCursorMotionEngineIngest, SpeedAboveTheCapIsScaledKeepingItsDirection) {
  AdaptiveCursorMotionEngine engine;
  engine.ingest(sample(1, 0, 0, 0, 0));
  // (600, 800) over 0.05 s is (12000, 16000), length 20000. Capping the length at 12000 keeps the
  // 3:4 ratio, giving (7200, 9600).
  engine.ingest(sample(2, 600, 800, 0.05, 1));  // 20000 units per second
  EXPECT_NEAR(std::hypot(engine.velocity.x, engine.velocity.y), 12000, 1e-9);
  EXPECT_NEAR(engine.velocity.x, 7200, 1e-9);
  EXPECT_NEAR(engine.velocity.y, 9600, 1e-9);
}

TEST(AdaptiveCursorMotionEngineIngest, AVanishingIntervalStillGivesAFiniteCappedVelocity) {
  AdaptiveCursorMotionEngine engine;
  engine.ingest(sample(1, 0, 0, 0, 0));
  // The overflowing quotient is capped the same way as the previous test, giving (7200, -9600)
  // from the 300:-400 direction. The capped speed is above the fast threshold, so alpha is 0.8.
  engine.ingest(sample(2, 300, -400, std::numeric_limits<double>::denorm_min(), 1));  // dx / dt overflows
  EXPECT_NEAR(engine.velocity.x, 7200, 1e-9);
  EXPECT_NEAR(engine.velocity.y, -9600, 1e-9);
  CursorRenderFrame frame = engine.frame(1.03, width, height);
  EXPECT_TRUE(std::isfinite(frame.position.x) && std::isfinite(frame.position.y));
  EXPECT_DOUBLE_EQ(frame.alpha, 0.8);
}

TEST(AdaptiveCursorMotionEngineIngest, RefusedSamplesChangeNothing) {
  AdaptiveCursorMotionEngine tracking;
  tracking.ingest(sample(5, 100, 100, 1, 1));
  // Every refused snapshot has sequence 6 or below the kept 5, a non-finite field, or an unknown
  // type. Comparing whole engines proves that no field moved, including `latestSequence`.
  const std::vector<LatestCursorPacketSnapshot> refused = {
      sample(5, 300, 300, 2, 2),              // the same sequence again
      sample(4, 300, 300, 2, 2),              // an older sequence
      sample(6, floatNaN, 300, 2, 2),
      sample(6, 300, floatInfinity, 2, 2),
      sample(6, 300, 300, nan, 2),
      sample(6, 300, 300, infinity, 2),
      sample(6, 300, 300, 2, nan),
      sample(6, 300, 300, 2, -infinity),
      sample(6, 300, 300, 2, 2, 7),           // no such cursor shape
      sample(6, 300, 300, 2, 2, 0xFFFF'FFFE),  // -2
  };
  for (const LatestCursorPacketSnapshot& snapshot : refused) {
    // A fresh copy per case keeps one refused sample from affecting the next.
    AdaptiveCursorMotionEngine engine = tracking;
    engine.ingest(snapshot);
    EXPECT_EQ(engine, tracking) << snapshot.packet.sequence << " " << snapshot.packet.cursorType;
  }
}

TEST(AdaptiveCursorMotionEngineIngest, SequencesCompareUnsigned) {
  AdaptiveCursorMotionEngine engine;
  engine.ingest(sample(0, 1, 1, 0, 0));
  // The all-ones sequence is accepted after 0, so sequences compare as plain unsigned integers
  // with no wraparound window.
  engine.ingest(sample(std::numeric_limits<std::uint64_t>::max(), 2, 2, 0.1, 0.1));
  EXPECT_EQ(engine.latestSequence, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(engine.lastTarget, (CursorVector2{2, 2}));
}

TEST(AdaptiveCursorMotionEngineVisibility, AHiddenSampleHidesButKeepsThePosition) {
  AdaptiveCursorMotionEngine engine;
  engine.ingest(sample(1, 200, 100, 0, 0));
  engine.ingest(sample(2, 300, 100, 0.1, 0.1));
  engine.frame(0.1, width, height);
  const CursorVector2 drawn = engine.current;

  // The hidden sample's coordinates are ignored. `lastTarget` stays (300, 100) and velocity
  // becomes zero, while its time 0.25 is kept for the next measurement.
  engine.ingest(sample(3, 999, 999, 0.25, 0.2, hiddenType));
  CursorRenderFrame frame = engine.frame(0.2, width, height);
  EXPECT_EQ(frame, (CursorRenderFrame{drawn, CursorPointerType::hidden, false, 0.3, false}));
  EXPECT_EQ(engine.lastTarget, (CursorVector2{300, 100}));
  EXPECT_EQ(engine.velocity, (CursorVector2{0, 0}));

  // Resuming measures from the last visible position over the time since the hidden sample.
  engine.ingest(sample(4, 350, 100, 0.75, 0.7, 2));
  EXPECT_EQ(engine.current, drawn);
  EXPECT_EQ(engine.velocity, (CursorVector2{100, 0}));
  CursorRenderFrame resumed = engine.frame(0.7, width, height);
  EXPECT_TRUE(resumed.isVisible);
  EXPECT_EQ(resumed.pointerType, CursorPointerType::pointingHand);
}

TEST(AdaptiveCursorMotionEngineVisibility, AHiddenFirstSampleMeansTheNextVisibleOneDoesNotSnap) {
  AdaptiveCursorMotionEngine engine;
  // Only a visible first sample snaps. After a hidden one, `current` stays at (0, 0) and eases
  // toward the new `lastTarget`.
  engine.ingest(sample(1, 0, 0, 0, 0, hiddenType));
  engine.ingest(sample(2, 400, 400, 0.5, 0.5));
  EXPECT_EQ(engine.current, (CursorVector2{0, 0}));
  EXPECT_EQ(engine.lastTarget, (CursorVector2{400, 400}));
}

// Without a sample the frame is invisible at the origin. A zero, negative, NaN or infinite surface
// dimension also yields an invisible frame, and `frame` then leaves the engine unchanged.
TEST(AdaptiveCursorMotionEngineFrames, NoFrameIsVisibleWithoutASampleOrAUsableSurface) {
  AdaptiveCursorMotionEngine empty;
  EXPECT_EQ(empty.frame(1, width, height), (CursorRenderFrame{{0, 0}, CursorPointerType::arrow, false, 0.3, false}));

  AdaptiveCursorMotionEngine tracking;
  tracking.ingest(sample(1, 200, 100, 0, 0));
  const std::vector<std::pair<double, double>> surfaces = {
      {0, height}, {-1, height}, {width, 0}, {width, -5}, {nan, height}, {width, infinity}};
  for (auto [w, h] : surfaces) {
    AdaptiveCursorMotionEngine engine = tracking;
    CursorRenderFrame frame = engine.frame(0.5, w, h);
    EXPECT_FALSE(frame.isVisible) << w << "x" << h;
    EXPECT_EQ(frame.alpha, 0.3);
    EXPECT_EQ(engine, tracking);
  }
}

TEST(AdaptiveCursorMotionEngineFrames, TargetsBeyondTheSurfaceAreClampedToItsEdge) {
  struct Case {
    float x, y;
    CursorVector2 target;
  };
  const std::vector<Case> cases = {
      {-50, 20, {0, 20}}, {5000, 20, {1920, 20}}, {20, -1, {20, 0}}, {20, 2000, {20, 1080}}, {3000, -3, {1920, 0}}};
  for (const Case& c : cases) {
    AdaptiveCursorMotionEngine engine;
    engine.ingest(sample(1, 500, 500, 0, 0));
    // The 2 s gap gives no velocity, so the settled target is just the sample clamped to the
    // 1920×1080 surface, per axis.
    engine.ingest(sample(2, c.x, c.y, 2, 2));  // too late for a velocity
    EXPECT_EQ(settledTarget(engine, 2), c.target) << c.x << "," << c.y;
  }
}

TEST(AdaptiveCursorMotionEngineFrames, EasingSnapsOnlyWithinAHundredthOfAUnit) {
  AdaptiveCursorMotionEngine engine;
  engine.ingest(sample(1, 100, 100, 0, 0));
  // The 5 s gap leaves no velocity, so alpha is the slow 0.3. On y a step of 0.3 × 0.01 leaves
  // under 0.01, so y snaps exactly onto the float target.
  engine.ingest(sample(2, 100.02f, 100.01f, 5, 5));
  CursorVector2 position = engine.frame(5, width, height).position;
  // x moves 0.3 × 0.02 and stays 0.014 away; y ends within the snap distance.
  EXPECT_DOUBLE_EQ(position.x, 100 + 0.3 * (double(100.02f) - 100));
  EXPECT_EQ(position.y, double(100.01f));
}

// `reset` clears all tracked state, including `latestSequence`, and returns the engine to what the
// same configuration constructs. That is why sequence 1 is accepted again and snaps.
TEST(AdaptiveCursorMotionEngineLifecycle, ResetKeepsOnlyTheConfiguration) {
  AdaptiveCursorMotionConfiguration configuration;
  configuration.slowAlpha = 0.1;
  AdaptiveCursorMotionEngine engine(configuration);
  engine.ingest(sample(1, 200, 100, 0, 0));
  engine.ingest(sample(2, 300, 100, 0.1, 0.1));
  engine.frame(0.2, width, height);
  engine.reset();
  EXPECT_EQ(engine, AdaptiveCursorMotionEngine(configuration));

  // The first sample after a reset snaps again, even with an old sequence.
  engine.ingest(sample(1, 40, 30, 0, 0));
  EXPECT_EQ(engine.current, (CursorVector2{40, 30}));
}

}  // namespace
}  // namespace quorvex
