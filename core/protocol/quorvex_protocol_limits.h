// The numeric bounds of the control protocol; the validators compare against
// exactly these values.
#pragma once

#include <cstdint>

namespace quorvex {

// Shared bounds for the validators, all inclusive, so a value equal to a minimum or maximum
// passes.
struct QuorvexProtocolLimits {
  // Counted in UTF-8 bytes after trimming the name's blank ends, not in characters.
  static constexpr std::int64_t maximumDeviceNameBytes = 128;
  static constexpr std::int64_t minimumPixelDimension = 320;
  static constexpr std::int64_t maximumPixelDimension = 8192;
  // Exactly 8192 times 4096, so a display at the largest width may be at most 4096 pixels high.
  static constexpr std::int64_t maximumPixelCount = 33'554'432;
  static constexpr std::int64_t minimumRefreshRate = 24;
  static constexpr std::int64_t maximumRefreshRate = 240;
  static constexpr std::int64_t minimumBitrate = 500'000;
  static constexpr std::int64_t maximumBitrate = 100'000'000;
  static constexpr std::int64_t videoSessionTokenByteCount = 16;
  // Input grants last between 10 seconds and 5 minutes.
  static constexpr std::int64_t minimumInputGrantMilliseconds = 10'000;
  static constexpr std::int64_t maximumInputGrantMilliseconds = 300'000;
  // Scroll and pointer delta limits apply to magnitudes, so each bound is checked in both
  // directions.
  static constexpr double maximumScrollDelta = 10'000.0;
  static constexpr double maximumPointerDelta = 2'000.0;
  static constexpr std::int64_t minimumCalibrationRoundCount = 1;
  static constexpr std::int64_t maximumCalibrationRoundCount = 64;
  static constexpr std::int64_t maximumCalibrationCameraCount = 8;
  static constexpr std::int64_t maximumCalibrationDisplayCount = 5;
  static constexpr std::int64_t maximumCalibrationObservationCount = 5;
  static constexpr std::int64_t minimumCalibrationImageDimension = 64;
  static constexpr std::int64_t maximumCalibrationImageDimension = 32'768;
  static constexpr std::int64_t maximumCalibrationImagePixelCount = 200'000'000;
};

}  // namespace quorvex
