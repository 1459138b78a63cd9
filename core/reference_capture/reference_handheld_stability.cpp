/*
 * Judges motion samples against a policy and follows a stream of readings towards a stable
 * stretch. accepts is a one-shot check on finished evidence. The tracker applies the same limits
 * reading by reading, keeping when the current stretch began and the last timestamp, and reports
 * progress towards the policy's minimum duration. Any failed test clears the stretch, so the next
 * good reading starts timing from zero.
 */
#include "core/reference_capture/reference_handheld_stability.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

bool ReferenceHandheldStabilityPolicy::accepts(const ReferenceHandheldMotionSample& sample) const {
  const double maxima[] = {maximumRollDeviationDegrees, maximumPitchDeviationDegrees,
                           maximumRotationRateRadiansPerSecond, maximumUserAccelerationG};
  const double readings[] = {sample.rollDeviationDegrees, sample.pitchDeviationDegrees,
                             sample.rotationRateRadiansPerSecond, sample.userAccelerationG};
  for (double value : maxima) {
    // A NaN limit would slip past the negative-limit test below, since every comparison with NaN
    // is false.
    if (!std::isfinite(value)) return false;
  }
  for (double value : readings) {
    if (!std::isfinite(value)) return false;
  }
  for (double value : maxima) {
    if (value < 0) return false;
  }
  if (minimumStableDurationMilliseconds < 0) return false;
  for (int i = 0; i < 4; ++i) {
    // A reading equal to its limit passes; the negated test keeps anything not comparable from
    // passing.
    if (!(std::fabs(readings[i]) <= maxima[i])) return false;
  }
  // With the standard policy 1999 ms fails and 2000 ms passes.
  if (sample.stableDurationMilliseconds < minimumStableDurationMilliseconds) return false;
  return sample.cameraMarkerLockMaintained;
}

void ReferenceHandheldStabilityTracker::reset() {
  stableSinceMilliseconds_.reset();
  lastTimestampMilliseconds_.reset();
}

ReferenceHandheldStabilityAssessment ReferenceHandheldStabilityTracker::update(
    std::int64_t timestampMilliseconds, double rollDeviationDegrees, double pitchDeviationDegrees,
    double rotationRateRadiansPerSecond, double userAccelerationG, bool cameraMarkerLockMaintained) {
  using State = ReferenceHandheldStabilityState;
  // A reading at the same time as the last one keeps the stretch.
  if (timestampMilliseconds < 0 ||
      (lastTimestampMilliseconds_ && timestampMilliseconds < *lastTimestampMilliseconds_)) {
    stableSinceMilliseconds_.reset();
  }
  // Negative times end the stretch above and are then stored as 0, so stored times stay
  // non-negative.
  const std::int64_t now = std::max<std::int64_t>(timestampMilliseconds, 0);
  lastTimestampMilliseconds_ = now;

  ReferenceHandheldMotionSample sample{rollDeviationDegrees, pitchDeviationDegrees, rotationRateRadiansPerSecond,
                                       userAccelerationG,    0,                     cameraMarkerLockMaintained};
  auto broken = [&](State state) {
    stableSinceMilliseconds_.reset();
    return ReferenceHandheldStabilityAssessment::make(state, sample, 0);
  };
  if (!std::isfinite(rollDeviationDegrees) || !std::isfinite(pitchDeviationDegrees) ||
      !std::isfinite(rotationRateRadiansPerSecond) || !std::isfinite(userAccelerationG)) {
    // Without sensors the lock cannot be vouched for either.
    sample.cameraMarkerLockMaintained = false;
    return broken(State::sensorUnavailable);
  }
  if (!cameraMarkerLockMaintained) return broken(State::markerLockRequired);
  if (std::fabs(rollDeviationDegrees) > policy_.maximumRollDeviationDegrees ||
      std::fabs(pitchDeviationDegrees) > policy_.maximumPitchDeviationDegrees) {
    return broken(State::portraitAlignmentRequired);
  }
  if (std::fabs(rotationRateRadiansPerSecond) > policy_.maximumRotationRateRadiansPerSecond ||
      std::fabs(userAccelerationG) > policy_.maximumUserAccelerationG) {
    return broken(State::movementDetected);
  }

  // The first good reading after a break starts the stretch, giving a duration of 0.
  if (!stableSinceMilliseconds_) stableSinceMilliseconds_ = now;
  // Both ends are at least 0 and the start is never later than now, so the
  // difference neither overflows nor goes negative.
  sample.stableDurationMilliseconds = now - *stableSinceMilliseconds_;
  const std::int64_t minimum = policy_.minimumStableDurationMilliseconds;
  // With a 2000 ms minimum, a stretch begun at 1000 ms and read at 2500 ms gives 1500 ms and
  // progress 0.75; a minimum of 0 gives stable on the first good reading.
  if (sample.stableDurationMilliseconds < minimum) {
    return ReferenceHandheldStabilityAssessment::make(
        State::stabilizing, sample,
        static_cast<double>(sample.stableDurationMilliseconds) / static_cast<double>(minimum));
  }
  return ReferenceHandheldStabilityAssessment::make(State::stable, sample, 1);
}

QV_RECORD_JSON(ReferenceHandheldMotionSample)

}  // namespace quorvex
