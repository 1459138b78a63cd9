// What makes an acoustic endpoint's sample counts usable for ranging: the
// kind of audio route it uses, its sample clock over one window and its
// input and output latency; with the limits and the error of spatial ranging.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"

namespace quorvex {

struct SpatialPositioningLimits {
  static constexpr double minimumSampleRateHz = 8000.0;
  static constexpr double maximumSampleRateHz = 192000.0;
  static constexpr double minimumDistanceMeters = 0.03;
  static constexpr double maximumDistanceMeters = 20.0;
  static constexpr int minimumParticipantCount = 2;
  static constexpr int maximumParticipantCount = 4;
  static constexpr double speedOfSoundMetersPerSecond = 343.2;
  static constexpr int minimumSamplesPerDirection = 2;
  static constexpr int maximumExchangeCount = 128;
  static constexpr double maximumAllowedClockDriftPPM = 1000.0;
  static constexpr double maximumEndpointLatencySeconds = 0.5;
  // In seconds of the counting device's own clock.
  static constexpr double maximumExchangeDurationSeconds = 120.0;
  static constexpr double minimumAcousticConfidence = 0.62;
  static constexpr double minimumEvidenceConfidence = 0.65;
};

enum class SpatialPositioningError {
  invalidSessionID,
  invalidChallengeID,
  invalidParticipantCount,
  duplicateParticipant,
  unknownParticipant,
  identicalParticipants,
  duplicateChallenge,
  invalidSampleClock,
  excessiveClockDrift,
  invalidLatency,
  unsupportedAudioRoute,
  invalidTiming,
  invalidSignalQuality,
  invalidDistance,
  tooManyExchanges,
  incompleteDistanceMatrix,
  missingBidirectionalSamples,
  inconsistentBidirectionalRange,
  invalidDirectionalEvidence,
  invalidManualAnchor,
  ambiguousTopology,
};
QV_STRING_ENUM(SpatialPositioningError, invalidSessionID, invalidChallengeID, invalidParticipantCount,
               duplicateParticipant, unknownParticipant, identicalParticipants, duplicateChallenge,
               invalidSampleClock, excessiveClockDrift, invalidLatency, unsupportedAudioRoute, invalidTiming,
               invalidSignalQuality, invalidDistance, tooManyExchanges, incompleteDistanceMatrix,
               missingBidirectionalSamples, inconsistentBidirectionalRange, invalidDirectionalEvidence,
               invalidManualAnchor, ambiguousTopology)

enum class AcousticAudioRouteKind { builtIn, wired, usb, bluetooth, airPlay, external };
QV_STRING_ENUM(AcousticAudioRouteKind, builtIn, wired, usb, bluetooth, airPlay, external)

// Ties the device's sample counter to its monotonic host clock over one
// capture or emission window. Sample counts become seconds at the rate the
// device measured over that window, never at its nominal rate.
struct AcousticSampleClock {
  double nominalSampleRateHz = 0;
  std::int64_t startSampleTime = 0;
  std::int64_t endSampleTime = 0;
  std::uint64_t startHostTimeNanoseconds = 0;
  std::uint64_t endHostTimeNanoseconds = 0;

  // Samples per host second over the window; NaN for an empty or backward
  // window, or one whose sample count does not fit 64 bits.
  double measuredSampleRateHz() const;
  // The measured rate's deviation from the nominal one, in parts per million.
  double clockDriftPPM() const;
  // Throws Failure<SpatialPositioningError>: invalidSampleClock unless the
  // nominal and the measured rate are finite within 8000…192000 Hz over a
  // forward window; then excessiveClockDrift above 1000 ppm.
  void validate() const;

  QV_RECORD(AcousticSampleClock, nominalSampleRateHz, startSampleTime, endSampleTime, startHostTimeNanoseconds,
            endHostTimeNanoseconds)
};

struct AcousticEndpointLatency {
  AcousticAudioRouteKind route = AcousticAudioRouteKind::builtIn;
  double inputSeconds = 0;
  double outputSeconds = 0;

  // Throws Failure<SpatialPositioningError>: unsupportedAudioRoute for any
  // route but the built-in one, whatever the latencies; then invalidLatency
  // unless both latencies are finite within 0…0.5 s.
  void validate() const;

  QV_RECORD(AcousticEndpointLatency, route, inputSeconds, outputSeconds)
};

}  // namespace quorvex
