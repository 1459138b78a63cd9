#include "core/acoustic_calibration/acoustic_calibration_retry_policy.h"

namespace quorvex {

std::optional<double> AcousticCalibrationAutomaticRetryPolicy::targetPeakDBFS(std::int64_t attempt) {
  if (attempt < 0 || attempt >= maximumAttempts) return std::nullopt;
  return targetPeakLevelsDBFS[static_cast<std::size_t>(attempt)];
}

bool AcousticCalibrationAutomaticRetryPolicy::shouldRetry(AcousticCalibrationFailure failure, std::int64_t attempt) {
  // attempt + 1 is never formed: the largest attempt number would overflow.
  return failure == AcousticCalibrationFailure::signalNotFound && attempt >= -1 && attempt < maximumAttempts - 1;
}

}  // namespace quorvex
