// label: reference-calibration
#include "core/reference_capture/reference_handheld_stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Non-finite values for readings and for policy limits.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using State = ReferenceHandheldStabilityState;
using Tracker = ReferenceHandheldStabilityTracker;

ReferenceHandheldMotionSample stillSample() {
  // Roll 1.5, pitch -2.0, rotation 0.1, acceleration 0.02, 2400 ms stable and lock held: inside
  // every standard limit.
  return {1.5, -2.0, 0.1, 0.02, 2400, true};
}

struct SampleCase {
  const char* fault;
  std::function<void(ReferenceHandheldMotionSample&, ReferenceHandheldStabilityPolicy&)> change;
  bool accepted;
};

TEST(ReferenceHandheldStabilityPolicyAccepts, JudgesLimitsInclusivelyAndRefusesBrokenInput) {
  // Readings are judged by size against inclusive limits of 7 roll, 10 pitch, 0.8 rotation and
  // 0.12 acceleration, so -7 passes like 7. Any non-finite reading fails. A negative, infinite or
  // NaN maximum rejects the sample, and so does a negative minimum duration. A zero minimum
  // accepts a zero-length stretch.
  const SampleCase cases[] = {
      {"every reading exactly at its limit",
       [](auto& s, auto&) { s = {7.0, -10.0, 0.8, 0.12, 2000, true}; }, true},
      {"negative readings at their limits", [](auto& s, auto&) { s = {-7.0, 10.0, -0.8, -0.12, 2000, true}; }, true},
      {"stable one millisecond too short", [](auto& s, auto&) { s.stableDurationMilliseconds = 1999; }, false},
      {"marker lock lost", [](auto& s, auto&) { s.cameraMarkerLockMaintained = false; }, false},
      {"roll over its limit", [](auto& s, auto&) { s.rollDeviationDegrees = 7.0001; }, false},
      {"pitch over its limit", [](auto& s, auto&) { s.pitchDeviationDegrees = -10.01; }, false},
      {"rotation over its limit", [](auto& s, auto&) { s.rotationRateRadiansPerSecond = 0.81; }, false},
      {"acceleration over its limit", [](auto& s, auto&) { s.userAccelerationG = -0.13; }, false},
      {"NaN reading", [](auto& s, auto&) { s.rotationRateRadiansPerSecond = nan; }, false},
      {"infinite reading", [](auto& s, auto&) { s.userAccelerationG = -inf; }, false},
      {"negative maximum", [](auto&, auto& p) { p.maximumRollDeviationDegrees = -1; }, false},
      {"infinite maximum", [](auto&, auto& p) { p.maximumPitchDeviationDegrees = inf; }, false},
      {"NaN maximum", [](auto&, auto& p) { p.maximumUserAccelerationG = nan; }, false},
      {"negative minimum duration", [](auto& s, auto& p) {
         p.minimumStableDurationMilliseconds = -1;
         s.stableDurationMilliseconds = 0;
       }, false},
      {"zero minimum with a zero-length stretch", [](auto& s, auto& p) {
         p.minimumStableDurationMilliseconds = 0;
         s.stableDurationMilliseconds = 0;
       }, true},
  };
  for (const auto& c : cases) {
    ReferenceHandheldMotionSample sample = stillSample();
    // A copy of the standard policy, so the cases can change its limits without touching the
    // shared constant.
    ReferenceHandheldStabilityPolicy policy = ReferenceHandheldStabilityPolicy::standard;
    c.change(sample, policy);
    EXPECT_EQ(policy.accepts(sample), c.accepted) << c.fault;
  }
}

TEST(ReferenceHandheldMotionSampleJson, RoundTripsWithEveryKeyRequired) {
  ReferenceHandheldMotionSample sample = stillSample();
  // Keys come out in alphabetical order, and whole doubles keep a trailing .0, as with -2.0.
  EXPECT_EQ(json::encode(sample),
            R"({"cameraMarkerLockMaintained":true,"pitchDeviationDegrees":-2.0,"rollDeviationDegrees":1.5,)"
            R"("rotationRateRadiansPerSecond":0.1,"stableDurationMilliseconds":2400,"userAccelerationG":0.02})");
  EXPECT_EQ(json::decode<ReferenceHandheldMotionSample>(json::encode(sample)), sample);
  // The only key missing here is stableDurationMilliseconds. Decoding still throws, because every
  // key is required.
  EXPECT_THROW(json::decode<ReferenceHandheldMotionSample>(
                   R"({"rollDeviationDegrees":1,"pitchDeviationDegrees":1,"rotationRateRadiansPerSecond":1,)"
                   R"("userAccelerationG":1,"cameraMarkerLockMaintained":true})"),
               Failure<json::JsonError>);
}

// One reading fed to the tracker and what it must answer.
struct Reading {
  std::int64_t time;
  // The defaults are inside the standard limits with the lock held, so a step needs only its time
  // unless it tests a fault.
  double roll = 1, pitch = -2, rotation = 0.1, acceleration = 0.05;
  bool lock = true;
};
struct Expected {
  State state;
  std::int64_t duration;
  double progress;
  std::optional<std::int64_t> stableSince;  // the tracker's stretch start afterwards
};
struct Step {
  Reading reading;
  Expected expected;
};

// Each timeline uses a new tracker. At every step it checks the state, the reported duration,
// progress, the stretch start and the last time, and that isStable agrees with the state.
void runTimeline(const char* name, const std::vector<Step>& steps,
                 const ReferenceHandheldStabilityPolicy& policy = ReferenceHandheldStabilityPolicy::standard) {
  Tracker tracker(policy);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Reading& r = steps[i].reading;
    const Expected& e = steps[i].expected;
    const auto assessment = tracker.update(r.time, r.roll, r.pitch, r.rotation, r.acceleration, r.lock);
    EXPECT_EQ(assessment.state, e.state) << name << " step " << i;
    EXPECT_EQ(assessment.sample.stableDurationMilliseconds, e.duration) << name << " step " << i;
    EXPECT_EQ(assessment.progress, e.progress) << name << " step " << i;
    EXPECT_EQ(tracker.stableSinceMilliseconds(), e.stableSince) << name << " step " << i;
    // A negative time is stored as 0.
    EXPECT_EQ(tracker.lastTimestampMilliseconds(), std::max<std::int64_t>(r.time, 0)) << name << " step " << i;
    EXPECT_EQ(assessment.isStable(), e.state == State::stable) << name << " step " << i;
  }
}

TEST(ReferenceHandheldStabilityTrackerTimeline, CountsAStableStretchAndRestartsItOnEveryBreak) {
  // Duration is the time minus the stretch start, and progress is duration over the 2000 ms
  // minimum. At 6000 ms that is 1000 / 2000 = 0.5. At 2000 ms progress reaches 1 and the state
  // turns stable, and an equal timestamp keeps the stretch.
  runTimeline("stabilizing to stable",
              {{{5000}, {State::stabilizing, 0, 0, 5000}},
               {{6000}, {State::stabilizing, 1000, 0.5, 5000}},
               {{7000}, {State::stable, 2000, 1, 5000}},
               {{7000}, {State::stable, 2000, 1, 5000}},   // the same time keeps the stretch
               {{9000}, {State::stable, 4000, 1, 5000}}});
  // A time earlier than the last one restarts the stretch at that time, 6500. Stability then needs
  // a full 2000 ms again, which it reaches at 8500.
  runTimeline("a backward timestamp",
              {{{5000}, {State::stabilizing, 0, 0, 5000}},
               {{7000}, {State::stable, 2000, 1, 5000}},
               {{6500}, {State::stabilizing, 0, 0, 6500}},
               {{7500}, {State::stabilizing, 1000, 0.5, 6500}},
               {{8500}, {State::stable, 2000, 1, 6500}}});
  // -40 becomes 0, which is earlier than 2500, so the stretch restarts at 0. At 2000 it has lasted
  // 2000 ms.
  runTimeline("a negative timestamp counts as time 0 and breaks the stretch",
              {{{1000}, {State::stabilizing, 0, 0, 1000}},
               {{2500}, {State::stabilizing, 1500, 0.75, 1000}},
               {{-40}, {State::stabilizing, 0, 0, 0}},
               {{2000}, {State::stable, 2000, 1, 0}}});
  // Losing the lock clears the stretch start. The next good reading begins a new stretch at its
  // own time, 7200, not at the earlier start.
  runTimeline("marker lock lost",
              {{{5000}, {State::stabilizing, 0, 0, 5000}},
               {{7000}, {State::stable, 2000, 1, 5000}},
               {{7100, 1, -2, 0.1, 0.05, false}, {State::markerLockRequired, 0, 0, std::nullopt}},
               {{7200}, {State::stabilizing, 0, 0, 7200}}});
  // Excess rotation or acceleration gives movementDetected, excess pitch gives
  // portraitAlignmentRequired, and each one clears the stretch. Readings exactly at the limits
  // pass, so a new stretch opens at 2400.
  runTimeline("one reading over a limit drops a stable phone back",
              {{{0}, {State::stabilizing, 0, 0, 0}},
               {{2000}, {State::stable, 2000, 1, 0}},
               {{2100, 1, -2, 0.81}, {State::movementDetected, 0, 0, std::nullopt}},
               {{2200, 1, -2, 0.1, -0.13}, {State::movementDetected, 0, 0, std::nullopt}},
               {{2300, 1, 10.5}, {State::portraitAlignmentRequired, 0, 0, std::nullopt}},
               {{2400, 7, -10, 0.8, 0.12}, {State::stabilizing, 0, 0, 2400}}});  // limits are inclusive
  // The states show the order of the checks: a non-finite reading is reported first, then a lost
  // lock, then alignment, then movement. Roll 8 with rotation 2 names alignment, and adding a lost
  // lock names the lock.
  runTimeline("the first failing test names the state",
              {{{100, 8, 0, 2}, {State::portraitAlignmentRequired, 0, 0, std::nullopt}},
               {{200, 8, 0, 2, 0.5, false}, {State::markerLockRequired, 0, 0, std::nullopt}},
               {{300, nan, 0, 2, 0.5, false}, {State::sensorUnavailable, 0, 0, std::nullopt}},
               {{400, 0, 0, 0, inf}, {State::sensorUnavailable, 0, 0, std::nullopt}}});
  runTimeline("a zero minimum is stable at once",
              {{{300}, {State::stable, 0, 1, 300}}, {{300}, {State::stable, 0, 1, 300}}},
              {7.0, 10.0, 0.8, 0.12, 0});
  runTimeline("a negative maximum fails every finite reading",
              {{{100, 0, 0, 0, 0}, {State::portraitAlignmentRequired, 0, 0, std::nullopt}}},
              {-1, 10.0, 0.8, 0.12, 2000});
}

TEST(ReferenceHandheldStabilityTrackerSample, ReportsTheReadingsAsGivenAndVouchesForNoLockWithoutSensors) {
  Tracker tracker(ReferenceHandheldStabilityPolicy::standard);
  // A NaN roll gives sensorUnavailable. The sample still carries the readings as given, but the
  // lock is reported false and the duration 0.
  auto a = tracker.update(5000, nan, -3, 0.2, 0.01, true);
  EXPECT_EQ(a.state, State::sensorUnavailable);
  EXPECT_TRUE(std::isnan(a.sample.rollDeviationDegrees));
  EXPECT_EQ(a.sample.pitchDeviationDegrees, -3);
  EXPECT_FALSE(a.sample.cameraMarkerLockMaintained);
  EXPECT_EQ(a.sample.stableDurationMilliseconds, 0);

  a = tracker.update(5100, 8, -3, 0.2, 0.01, true);
  EXPECT_EQ(a.sample.rollDeviationDegrees, 8);
  // Outside sensorUnavailable, the sample reports the lock exactly as it was passed in, here
  // alongside an alignment failure.
  EXPECT_TRUE(a.sample.cameraMarkerLockMaintained);  // the lock as passed in

  // The sample of a stable reading is what the capture evidence carries:
  // the receiving side's standard check must accept it, and only then.
  tracker.update(6000, -6.5, 9.5, -0.7, 0.11, true);
  // The stretch starts at 6000, so at 7999 it has lasted 1999 ms: still stabilizing, and the
  // standard policy refuses the sample too. One millisecond later both agree on 2000 ms.
  a = tracker.update(7999, -6.5, 9.5, -0.7, 0.11, true);
  EXPECT_EQ(a.state, State::stabilizing);
  EXPECT_FALSE(ReferenceHandheldStabilityPolicy::standard.accepts(a.sample));
  a = tracker.update(8000, -6.5, 9.5, -0.7, 0.11, true);
  EXPECT_EQ(a.sample, (ReferenceHandheldMotionSample{-6.5, 9.5, -0.7, 0.11, 2000, true}));
  EXPECT_TRUE(ReferenceHandheldStabilityPolicy::standard.accepts(a.sample));
}

TEST(ReferenceHandheldStabilityTrackerReset, ForgetsTheStretchAndTheLastTime) {
  // The tracker can be copied and compared. After reset it must equal the untouched copy, with no
  // stretch start and no last time.
  const Tracker fresh(ReferenceHandheldStabilityPolicy::standard);
  Tracker tracker = fresh;
  tracker.update(9000, 0, 0, 0, 0, true);
  tracker.update(10000, 0, 0, 0, 0, true);
  EXPECT_NE(tracker, fresh);
  tracker.reset();
  EXPECT_EQ(tracker, fresh);
  EXPECT_EQ(tracker.stableSinceMilliseconds(), std::nullopt);
  EXPECT_EQ(tracker.lastTimestampMilliseconds(), std::nullopt);
  // After a reset an earlier time is no longer a step back.
  const auto a = tracker.update(100, 0, 0, 0, 0, true);
  EXPECT_EQ(a.state, State::stabilizing);
  EXPECT_EQ(tracker.stableSinceMilliseconds(), 100);
}

TEST(ReferenceHandheldStabilityAssessmentValue, ClampsProgressAndComparesIt) {
  const auto sample = stillSample();
  // make clamps progress into 0 to 1. NaN is passed through unclamped, as the isnan check shows.
  EXPECT_EQ(ReferenceHandheldStabilityAssessment::make(State::stabilizing, sample, -0.5).progress, 0);
  EXPECT_EQ(ReferenceHandheldStabilityAssessment::make(State::stabilizing, sample, 1.5).progress, 1);
  EXPECT_EQ(ReferenceHandheldStabilityAssessment::make(State::stabilizing, sample, 0.25).progress, 0.25);
  EXPECT_TRUE(std::isnan(ReferenceHandheldStabilityAssessment::make(State::stabilizing, sample, nan).progress));

  const auto quarter = ReferenceHandheldStabilityAssessment::make(State::stabilizing, sample, 0.25);
  // Equality includes progress, so assessments that differ only in progress are unequal.
  EXPECT_NE(quarter, ReferenceHandheldStabilityAssessment::make(State::stabilizing, sample, 0.5));
  EXPECT_EQ(quarter, ReferenceHandheldStabilityAssessment::make(State::stabilizing, sample, 0.25));
  EXPECT_FALSE(quarter.isStable());
  EXPECT_TRUE(ReferenceHandheldStabilityAssessment::make(State::stable, sample, 1).isStable());
}

}  // namespace
}  // namespace quorvex
