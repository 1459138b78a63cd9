// How loud each attempt of a two-device calibration emits its chirp, and
// whether a failed attempt is tried again: only a chirp that was not found,
// and then 3 dB louder, at most three attempts in all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/acoustic_calibration/acoustic_calibration_messages.h"

namespace quorvex {

struct AcousticCalibrationAutomaticRetryPolicy {
  static constexpr std::int64_t maximumAttempts = 3;
  // Indexed by attempt number from 0; all within the chirp's −42…−18 dBFS.
  static constexpr std::array<double, maximumAttempts> targetPeakLevelsDBFS{-24.0, -21.0, -18.0};

  // The level of attempt 0, 1 or 2; nothing for any other number.
  static std::optional<double> targetPeakDBFS(std::int64_t attempt);
  // True exactly after signalNotFound when the next attempt has a level.
  static bool shouldRetry(AcousticCalibrationFailure failure, std::int64_t attempt);
};

}  // namespace quorvex
