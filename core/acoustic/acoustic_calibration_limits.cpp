/*
 * Chooses the level at which a chirp is emitted from a requested peak and an optional room noise
 * floor, and grades a measured environment by its signal-to-noise ratio and multipath quality.
 * Both are stateless static functions, and validPeakDBFS bounds every level the policy returns.
 */
#include "core/acoustic/acoustic_calibration_limits.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr double fallbackPeakDBFS = -30.0;
constexpr double lowestNoiseFloorDBFS = -140.0;
constexpr double highestNoiseFloorDBFS = 0.0;
constexpr double highestUsableSignalToNoiseRatioDB = 120.0;
constexpr double elevatedNoiseBelowDB = 14.0;
constexpr double lowestUsableMultipathQuality = 0.15;
constexpr double strongReflectionsBelowQuality = 0.42;

// Clamps to −42…−18 dBFS: −50 becomes −42, −10 becomes −18, and NaN or infinity becomes −30.
double validPeakDBFS(double level) {
  if (!std::isfinite(level)) return fallbackPeakDBFS;
  if (level <= AcousticCalibrationLimits::minimumTargetPeakDBFS) return AcousticCalibrationLimits::minimumTargetPeakDBFS;
  if (level > AcousticCalibrationLimits::maximumTargetPeakDBFS) return AcousticCalibrationLimits::maximumTargetPeakDBFS;
  return level;
}

}  // namespace

AcousticAdaptiveSignalLevelDecision AcousticAdaptiveSignalLevelPolicy::decision(
    double requestedPeakDBFS, std::optional<double> ambientNoiseFloorDBFS) {
  double requested = validPeakDBFS(requestedPeakDBFS);
  bool floorCounts = ambientNoiseFloorDBFS && std::isfinite(*ambientNoiseFloorDBFS) &&
                     *ambientNoiseFloorDBFS >= lowestNoiseFloorDBFS && *ambientNoiseFloorDBFS <= highestNoiseFloorDBFS;
  // Without a usable floor the valid request is both requested and selected, and no quieter room
  // is asked for.
  if (!floorCounts) return {requested, requested, std::nullopt, false};
  double floor = *ambientNoiseFloorDBFS;
  // Floor −50 gives target −32, so a −30 request stays −30 with a 20 dB margin; floor −25 caps the
  // target at −18, leaving 7 dB, under the 12 dB minimum, so a quieter environment is required.
  double target = std::min(floor + headroomAboveNoiseFloorDB, maximumAdaptivePeakDBFS);
  double selected = validPeakDBFS(std::max(requested, target));
  return {requested, selected, floor, selected - floor < minimumMarginAboveNoiseFloorDB};
}

AcousticEnvironmentAssessment AcousticEnvironmentAssessor::assess(double signalToNoiseRatioDB, double multipathQuality) {
  auto condition = [&] {
    // Written as negated ranges so that a NaN ratio or quality fails the test and yields
    // unreliable.
    if (!(signalToNoiseRatioDB >= AcousticCalibrationLimits::minimumSignalToNoiseRatioDB &&
          signalToNoiseRatioDB <= highestUsableSignalToNoiseRatioDB)) {
      return AcousticEnvironmentCondition::unreliable;
    }
    if (!(multipathQuality >= lowestUsableMultipathQuality && multipathQuality <= 1.0)) {
      return AcousticEnvironmentCondition::unreliable;
    }
    bool noise = signalToNoiseRatioDB < elevatedNoiseBelowDB;
    bool reflections = multipathQuality < strongReflectionsBelowQuality;
    if (noise && reflections) return AcousticEnvironmentCondition::noiseAndReflections;
    if (noise) return AcousticEnvironmentCondition::elevatedNoise;
    if (reflections) return AcousticEnvironmentCondition::strongReflections;
    return AcousticEnvironmentCondition::suitable;
  }();
  // The inputs are returned unchanged, even when the condition is unreliable.
  return {condition, signalToNoiseRatioDB, multipathQuality};
}

}  // namespace quorvex
