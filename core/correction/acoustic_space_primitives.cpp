#include "core/correction/acoustic_space_primitives.h"

#include "core/codec/json_codec.h"

#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticVector3)
QV_RECORD_JSON(AcousticOrientation)
QV_RECORD_JSON(SpeakerAcousticCapabilities)
QV_RECORD_JSON(SpeakerTimingState)

namespace {

using Limits = AdaptiveAcousticSpaceLimits;

// False for NaN, so every range test below also refuses it.
bool isWithin(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

}  // namespace

void AcousticVector3::validate() const {
  constexpr double bound = Limits::maximumCoordinateMagnitudeMeters;
  if (!(isWithin(xMeters, -bound, bound) && isWithin(yMeters, -bound, bound) && isWithin(zMeters, -bound, bound))) {
    fail(AdaptiveAcousticSpaceValidationError::invalidCoordinate);
  }
}

double AcousticVector3::distance(const AcousticVector3& other) const {
  return std::hypot(std::hypot(other.xMeters - xMeters, other.yMeters - yMeters), other.zMeters - zMeters);
}

void AcousticOrientation::validate() const {
  if (!(isWithin(yawDegrees, -180, 180) && isWithin(pitchDegrees, -90, 90) && isWithin(rollDegrees, -180, 180))) {
    fail(AdaptiveAcousticSpaceValidationError::invalidOrientation);
  }
}

void SpeakerAcousticCapabilities::validate() const {
  bool valid = isWithin(lowerReliableFrequencyHz, Limits::minimumReliableFrequencyHz,
                        Limits::maximumReliableFrequencyHz) &&
               isWithin(upperReliableFrequencyHz, Limits::minimumReliableFrequencyHz,
                        Limits::maximumReliableFrequencyHz) &&
               isWithin(maximumCorrectionBoostDB, 0, Limits::maximumCorrectionBoostDB) &&
               isWithin(maximumSafeDigitalGainDB, 0, Limits::maximumCorrectionBoostDB) &&
               lowerReliableFrequencyHz < upperReliableFrequencyHz &&
               (!distortionThresholdDBFS ||
                isWithin(*distortionThresholdDBFS, Limits::minimumDistortionThresholdDBFS, 0));
  if (!valid) fail(AdaptiveAcousticSpaceValidationError::invalidCapabilities);
}

void SpeakerTimingState::validate() const {
  constexpr double longest = Limits::maximumLatencyComponentMilliseconds;
  bool valid = isWithin(networkOneWayMilliseconds, 0, longest) &&
               isWithin(networkJitterMarginMilliseconds, 0, longest) &&
               isWithin(decodeAndSchedulingMilliseconds, 0, longest) &&
               isWithin(outputPresentationLatencyMilliseconds, 0, longest) &&
               isWithin(acousticPropagationMilliseconds, 0, longest) &&
               isWithin(manualTrimMilliseconds, Limits::minimumManualTrimMilliseconds,
                        Limits::maximumManualTrimMilliseconds) &&
               isWithin(confidence, 0, 1);
  if (valid) {
    switch (arrivalMeasurementBasis) {
      case ArrivalMeasurementBasis::measuredEndToEnd:
        valid = measuredEndToEndArrivalMilliseconds && isWithin(*measuredEndToEndArrivalMilliseconds, 0, longest);
        break;
      case ArrivalMeasurementBasis::decomposedOutputAndPropagation:
        valid = !measuredEndToEndArrivalMilliseconds;
        break;
    }
  }
  if (!valid) fail(AdaptiveAcousticSpaceValidationError::invalidTiming);
}

double SpeakerTimingState::deliveryMilliseconds() const {
  return networkOneWayMilliseconds + networkJitterMarginMilliseconds + decodeAndSchedulingMilliseconds;
}

double SpeakerTimingState::outputToArrivalMilliseconds() const {
  if (arrivalMeasurementBasis == ArrivalMeasurementBasis::measuredEndToEnd) {
    return manualTrimMilliseconds + measuredEndToEndArrivalMilliseconds.value_or(0);
  }
  return (outputPresentationLatencyMilliseconds + acousticPropagationMilliseconds) + manualTrimMilliseconds;
}

}  // namespace quorvex
