// How still the reference phone was when it took a calibration image, the
// policy that decides whether that was still enough, and the tracker that
// follows the phone's readings towards a still capture.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"

namespace quorvex {

// Deviations and rates keep their sign; the policy judges their magnitudes.
struct ReferenceHandheldMotionSample {
  double rollDeviationDegrees = 0;
  double pitchDeviationDegrees = 0;
  double rotationRateRadiansPerSecond = 0;
  double userAccelerationG = 0;
  std::int64_t stableDurationMilliseconds = 0;
  bool cameraMarkerLockMaintained = false;

  QV_RECORD(ReferenceHandheldMotionSample, rollDeviationDegrees, pitchDeviationDegrees,
            rotationRateRadiansPerSecond, userAccelerationG, stableDurationMilliseconds,
            cameraMarkerLockMaintained)
};

struct ReferenceHandheldStabilityPolicy {
  double maximumRollDeviationDegrees = 0;
  double maximumPitchDeviationDegrees = 0;
  double maximumRotationRateRadiansPerSecond = 0;
  double maximumUserAccelerationG = 0;
  std::int64_t minimumStableDurationMilliseconds = 0;

  // The policy that judges every capture a receiving side is given, whatever
  // policy the phone tracked with.
  static const ReferenceHandheldStabilityPolicy standard;

  // Limits are inclusive. A policy with a negative or non-finite limit accepts nothing.
  bool accepts(const ReferenceHandheldMotionSample& sample) const;

  friend bool operator==(const ReferenceHandheldStabilityPolicy&, const ReferenceHandheldStabilityPolicy&) = default;
};

inline constexpr ReferenceHandheldStabilityPolicy ReferenceHandheldStabilityPolicy::standard{7.0, 10.0, 0.8, 0.12, 2000};

enum class ReferenceHandheldStabilityState {
  sensorUnavailable,
  markerLockRequired,
  portraitAlignmentRequired,
  movementDetected,
  stabilizing,
  stable,
};
QV_STRING_ENUM(ReferenceHandheldStabilityState, sensorUnavailable, markerLockRequired, portraitAlignmentRequired,
               movementDetected, stabilizing, stable)

// How far a handheld reference is on its way to a still capture.
struct ReferenceHandheldStabilityAssessment {
  ReferenceHandheldStabilityState state = ReferenceHandheldStabilityState::sensorUnavailable;
  ReferenceHandheldMotionSample sample;
  double progress = 0;  // 0…1

  // Clamps the progress into 0…1 (a NaN is kept as it is).
  static ReferenceHandheldStabilityAssessment make(ReferenceHandheldStabilityState state,
                                                   ReferenceHandheldMotionSample sample, double progress) {
    if (progress <= 0) progress = 0;
    if (progress > 1) progress = 1;
    return {state, sample, progress};
  }
  bool isStable() const { return state == ReferenceHandheldStabilityState::stable; }

  // Doubles compare by value, so a NaN progress is never equal.
  friend bool operator==(const ReferenceHandheldStabilityAssessment& a, const ReferenceHandheldStabilityAssessment& b) {
    const auto& x = a.sample;
    const auto& y = b.sample;
    return a.state == b.state && x.rollDeviationDegrees == y.rollDeviationDegrees &&
           x.pitchDeviationDegrees == y.pitchDeviationDegrees &&
           x.rotationRateRadiansPerSecond == y.rotationRateRadiansPerSecond &&
           x.userAccelerationG == y.userAccelerationG &&
           x.stableDurationMilliseconds == y.stableDurationMilliseconds &&
           x.cameraMarkerLockMaintained == y.cameraMarkerLockMaintained && a.progress == b.progress;
  }
};

// Follows one phone's readings, one at a time, in milliseconds on any
// monotonic base. A negative or backward time is not an error: it only ends
// the stable stretch, since the phone's clock base may restart under it.
class ReferenceHandheldStabilityTracker {
 public:
  explicit ReferenceHandheldStabilityTracker(const ReferenceHandheldStabilityPolicy& policy) : policy_(policy) {}

  const ReferenceHandheldStabilityPolicy& policy() const { return policy_; }
  // When the current stable stretch began; absent outside one.
  std::optional<std::int64_t> stableSinceMilliseconds() const { return stableSinceMilliseconds_; }
  std::optional<std::int64_t> lastTimestampMilliseconds() const { return lastTimestampMilliseconds_; }

  void reset();
  // Tests in order sensors, marker lock, upright attitude, stillness; the
  // first failure names the state and ends the stretch. The policy's limits
  // are used as they are, unchecked.
  ReferenceHandheldStabilityAssessment update(std::int64_t timestampMilliseconds, double rollDeviationDegrees,
                                              double pitchDeviationDegrees, double rotationRateRadiansPerSecond,
                                              double userAccelerationG, bool cameraMarkerLockMaintained);

  friend bool operator==(const ReferenceHandheldStabilityTracker&, const ReferenceHandheldStabilityTracker&) = default;

 private:
  ReferenceHandheldStabilityPolicy policy_;
  std::optional<std::int64_t> stableSinceMilliseconds_;
  std::optional<std::int64_t> lastTimestampMilliseconds_;
};

}  // namespace quorvex
