#include "core/reference_capture/reference_handheld_stability.h"

#include "core/codec/json_codec.h"

#include <cmath>

namespace quorvex {

bool ReferenceHandheldStabilityPolicy::accepts(const ReferenceHandheldMotionSample& sample) const {
  const double maxima[] = {maximumRollDeviationDegrees, maximumPitchDeviationDegrees,
                           maximumRotationRateRadiansPerSecond, maximumUserAccelerationG};
  const double readings[] = {sample.rollDeviationDegrees, sample.pitchDeviationDegrees,
                             sample.rotationRateRadiansPerSecond, sample.userAccelerationG};
  for (double value : maxima) {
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
    if (!(std::fabs(readings[i]) <= maxima[i])) return false;
  }
  if (sample.stableDurationMilliseconds < minimumStableDurationMilliseconds) return false;
  return sample.cameraMarkerLockMaintained;
}



QV_RECORD_JSON(ReferenceHandheldMotionSample)

}  // namespace quorvex
