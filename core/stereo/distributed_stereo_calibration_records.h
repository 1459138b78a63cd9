// The records of a distributed stereo calibration and the family's error.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class DistributedStereoAudioError {
  invalidSessionID,
  unexpectedChallenge,
  invalidSpeakerCount,
  duplicateSpeaker,
  invalidSpeakerOrder,
  missingEndpointTiming,
  invalidEndpointTiming,
  unsupportedOutputRoute,
  invalidMeasurement,
  missingMeasurement,
  duplicateMeasurement,
  invalidFrequencyBand,
  invalidCalibrationPlan,
};
QV_STRING_ENUM(DistributedStereoAudioError, invalidSessionID, unexpectedChallenge, invalidSpeakerCount,
               duplicateSpeaker, invalidSpeakerOrder, missingEndpointTiming, invalidEndpointTiming,
               unsupportedOutputRoute, invalidMeasurement, missingMeasurement, duplicateMeasurement,
               invalidFrequencyBand, invalidCalibrationPlan)

// How much of each source channel a speaker plays, as linear gains.
struct DistributedSpeakerChannelMix {
  double leftGain = 0;
  double rightGain = 0;

  // Throws invalidCalibrationPlan unless both gains are finite and within 0…1.
  void validate() const;

  QV_RECORD(DistributedSpeakerChannelMix, leftGain, rightGain)
};

}  // namespace quorvex
