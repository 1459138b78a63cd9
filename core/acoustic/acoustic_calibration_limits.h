// What the two-device chirp calibration and room measurement share: the
// family's limits, the choice of the level at which a chirp is emitted, the
// grading of a measured environment, the family's error and a device's role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"

namespace quorvex {

struct AcousticCalibrationLimits {
  static constexpr std::uint64_t minimumCaptureDurationMilliseconds = 1000;
  static constexpr std::uint64_t maximumCaptureDurationMilliseconds = 3000;
  // Each emission starts at least this far into the capture and ends more than
  // this far before its end.
  static constexpr std::uint64_t emissionGuardMilliseconds = 200;
  static constexpr std::uint64_t minimumChirpDurationMilliseconds = 20;
  static constexpr std::uint64_t maximumChirpDurationMilliseconds = 200;
  static constexpr double minimumChirpFrequencyHz = 300.0;
  static constexpr double maximumChirpFrequencyHz = 12000.0;
  static constexpr double minimumTargetPeakDBFS = -42.0;
  static constexpr double maximumTargetPeakDBFS = -18.0;
  static constexpr double minimumSignalToNoiseRatioDB = 8.0;
  static constexpr std::size_t sessionBindingTokenLength = 16;
};

enum class AcousticCalibrationError {
  invalidIdentifier,
  identicalParticipants,
  invalidSessionToken,
  invalidTiming,
  invalidSignal,
  invalidRole,
  invalidObservation,
  mismatchedObservation,
  signalNotFound,
  invalidClockBinding,
  invalidStart,
};
QV_STRING_ENUM(AcousticCalibrationError, invalidIdentifier, identicalParticipants, invalidSessionToken,
               invalidTiming, invalidSignal, invalidRole, invalidObservation, mismatchedObservation, signalNotFound,
               invalidClockBinding, invalidStart)

// The initiator emits its chirp first, the responder second.
enum class AcousticCalibrationRole { initiator, responder };
QV_STRING_ENUM(AcousticCalibrationRole, initiator, responder)

struct AcousticAdaptiveSignalLevelDecision {
  double requestedPeakDBFS = 0;  // the request made valid, not the raw argument
  double selectedPeakDBFS = 0;   // always within −42…−18 dBFS
  std::optional<double> ambientNoiseFloorDBFS;  // absent when none was given or it was rejected
  bool requiresQuieterEnvironment = false;

  // More than 0.001 dB above the request.
  bool isRaisedAboveRequest() const { return requestedPeakDBFS + 0.001 < selectedPeakDBFS; }

  friend bool operator==(const AcousticAdaptiveSignalLevelDecision&, const AcousticAdaptiveSignalLevelDecision&) = default;
};

// Raises a chirp, never lowers it, to stay 18 dB above the room's noise but
// never above −18 dBFS; when even that leaves less than 12 dB over the noise,
// the room is too loud for a reliable measurement.
struct AcousticAdaptiveSignalLevelPolicy {
  static constexpr double headroomAboveNoiseFloorDB = 18.0;
  static constexpr double minimumMarginAboveNoiseFloorDB = 12.0;
  static constexpr double maximumAdaptivePeakDBFS = -18.0;

  // A requested level that is not finite counts as −30 dBFS; a floor counts
  // only when finite within −140…0 dBFS.
  static AcousticAdaptiveSignalLevelDecision decision(double requestedPeakDBFS,
                                                      std::optional<double> ambientNoiseFloorDBFS);
};

enum class AcousticEnvironmentCondition { suitable, elevatedNoise, strongReflections, noiseAndReflections, unreliable };
QV_STRING_ENUM(AcousticEnvironmentCondition, suitable, elevatedNoise, strongReflections, noiseAndReflections,
               unreliable)

struct AcousticEnvironmentAssessment {
  AcousticEnvironmentCondition condition = AcousticEnvironmentCondition::unreliable;
  double signalToNoiseRatioDB = 0;
  double multipathQuality = 0;

  bool isUsable() const { return condition != AcousticEnvironmentCondition::unreliable; }
  bool hasReflections() const {
    return condition == AcousticEnvironmentCondition::strongReflections ||
           condition == AcousticEnvironmentCondition::noiseAndReflections;
  }

  friend bool operator==(const AcousticEnvironmentAssessment&, const AcousticEnvironmentAssessment&) = default;
};

struct AcousticEnvironmentAssessor {
  // Usable inputs: a ratio within 8…120 dB and a quality within 0.15…1; below
  // 14 dB the noise is elevated, below a quality of 0.42 reflections are strong.
  static AcousticEnvironmentAssessment assess(double signalToNoiseRatioDB, double multipathQuality);
};

}  // namespace quorvex
