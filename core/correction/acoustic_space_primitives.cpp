/*
 * Checks the acoustic-space building blocks against the shared AdaptiveAcousticSpaceLimits and
 * derives distances and per-speaker delay sums; the QV_RECORD_JSON lines give the four records
 * their JSON coding. Each validate raises a single error kind through fail, chosen by its type.
 * The timing sums read the fields as they stand and validate nothing, so a caller that needs
 * bounded sums validates first.
 */
#include "core/correction/acoustic_space_primitives.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticVector3)
QV_RECORD_JSON(AcousticOrientation)
QV_RECORD_JSON(SpeakerAcousticCapabilities)
QV_RECORD_JSON(SpeakerTimingState)

namespace {

using SpaceLimits = AdaptiveAcousticSpaceLimits;

}  // namespace

void AcousticVector3::validate() const {
  constexpr double bound = SpaceLimits::maximumCoordinateMagnitudeMeters;
  // The test is negated as a whole, so any coordinate that isFiniteWithin rejects, a NaN or an
  // infinity as much as 150 m, fails the vector.
  if (!(isFiniteWithin(xMeters, -bound, bound) && isFiniteWithin(yMeters, -bound, bound) && isFiniteWithin(zMeters, -bound, bound))) {
    fail(AdaptiveAcousticSpaceValidationError::invalidCoordinate);
  }
}

double AcousticVector3::distance(const AcousticVector3& other) const {
  return std::hypot(std::hypot(other.xMeters - xMeters, other.yMeters - yMeters), other.zMeters - zMeters);
}

void AcousticOrientation::validate() const {
  // Pitch spans half the range of yaw and roll, so a pitch of 120 degrees fails even though it
  // would be a valid yaw.
  if (!(isFiniteWithin(yawDegrees, -180, 180) && isFiniteWithin(pitchDegrees, -90, 90) && isFiniteWithin(rollDegrees, -180, 180))) {
    fail(AdaptiveAcousticSpaceValidationError::invalidOrientation);
  }
}

void SpeakerAcousticCapabilities::validate() const {
  // Both gains share the one boost ceiling, so a safe digital gain of 4 dB fails even beside a 2
  // dB boost. The strict comparison also rejects equal frequencies, such as 1000 and 1000 Hz, and
  // a distortion threshold is tested only when present.
  bool valid = isFiniteWithin(lowerReliableFrequencyHz, SpaceLimits::minimumReliableFrequencyHz,
                              SpaceLimits::maximumReliableFrequencyHz) &&
               isFiniteWithin(upperReliableFrequencyHz, SpaceLimits::minimumReliableFrequencyHz,
                              SpaceLimits::maximumReliableFrequencyHz) &&
               isFiniteWithin(maximumCorrectionBoostDB, 0, SpaceLimits::maximumCorrectionBoostDB) &&
               isFiniteWithin(maximumSafeDigitalGainDB, 0, SpaceLimits::maximumCorrectionBoostDB) &&
               lowerReliableFrequencyHz < upperReliableFrequencyHz &&
               (!distortionThresholdDBFS ||
                isFiniteWithin(*distortionThresholdDBFS, SpaceLimits::minimumDistortionThresholdDBFS, 0));
  if (!valid) fail(AdaptiveAcousticSpaceValidationError::invalidCapabilities);
}

void SpeakerTimingState::validate() const {
  constexpr double longest = SpaceLimits::maximumLatencyComponentMilliseconds;
  bool valid = isFiniteWithin(networkOneWayMilliseconds, 0, longest) &&
               isFiniteWithin(networkJitterMarginMilliseconds, 0, longest) &&
               isFiniteWithin(decodeAndSchedulingMilliseconds, 0, longest) &&
               isFiniteWithin(outputPresentationLatencyMilliseconds, 0, longest) &&
               isFiniteWithin(acousticPropagationMilliseconds, 0, longest) &&
               isFiniteWithin(manualTrimMilliseconds, SpaceLimits::minimumManualTrimMilliseconds,
                              SpaceLimits::maximumManualTrimMilliseconds) &&
               isFiniteWithin(confidence, 0, 1);
  // The basis is examined only once the ranges pass. A measured basis needs the measured arrival,
  // and a decomposed basis needs it absent, so a stray measured value fails too.
  if (valid) {
    switch (arrivalMeasurementBasis) {
      case ArrivalMeasurementBasis::measuredEndToEnd:
        valid = measuredEndToEndArrivalMilliseconds && isFiniteWithin(*measuredEndToEndArrivalMilliseconds, 0, longest);
        break;
      case ArrivalMeasurementBasis::decomposedOutputAndPropagation:
        valid = !measuredEndToEndArrivalMilliseconds;
        break;
    }
  }
  if (!valid) fail(AdaptiveAcousticSpaceValidationError::invalidTiming);
}

double SpeakerTimingState::deliveryMilliseconds() const {
  // The jitter margin is added in full, not averaged: 20 + 5 + 3 gives 28 ms.
  return networkOneWayMilliseconds + networkJitterMarginMilliseconds + decodeAndSchedulingMilliseconds;
}

double SpeakerTimingState::outputToArrivalMilliseconds() const {
  if (arrivalMeasurementBasis == ArrivalMeasurementBasis::measuredEndToEnd) {
    // A validated state always carries the value here; an unvalidated one without it yields the
    // trim alone. Example: trim −2 and measured 15 give 13 ms.
    return manualTrimMilliseconds + measuredEndToEndArrivalMilliseconds.value_or(0);
  }
  // Example: output 10, propagation 3 and trim −2 give 11 ms.
  return (outputPresentationLatencyMilliseconds + acousticPropagationMilliseconds) + manualTrimMilliseconds;
}

}  // namespace quorvex
