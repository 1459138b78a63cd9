// Turns one distributed stereo calibration run (its context, the speakers'
// endpoint timings and the room measurements of their test sounds) into a
// per-speaker plan: who plays, where in the image, with which delay, trim and
// equalizer, and what the user must do before the plan can be used.
#pragma once

#include <map>
#include <vector>

#include "core/devices/device_identifiers.h"
#include "core/stereo/distributed_audio_calibration_context.h"
#include "core/stereo/distributed_stereo_calibration_records.h"
#include "platform/uuid.h"

namespace quorvex {

// One speaker's room measurements condensed; the calibrator's working value.
struct SpeakerRoomAggregate {
  double measuredLevelDBFS = 0;          // median
  double directArrivalMilliseconds = 0;  // median
  // Per band centre (exact doubles: no two centres are merged), the median
  // response measured there.
  std::map<double, double> frequencyResponse;
  double confidence = 0;  // 0…1 for valid measurements
};

struct DistributedStereoCalibrator {
  // Throws Failure<DistributedStereoAudioError>: invalidSessionID for a nil
  // session, invalidSpeakerCount outside 2…4 speakers, duplicateSpeaker for a
  // speaker listed twice. The identifiers themselves and the order are not
  // looked at.
  static void validateSpeakerSet(const Uuid& sourceSessionID, const std::vector<DeviceID>& orderedSpeakerIDs);

  // The measurements of one speaker, already validated. The confidence is the
  // lowest of the measurements' own confidence and three scores limited to
  // 0…1: signal to noise (level − noise − 6) / 18, direct to reflected
  // (ratio + 3) / 15 and reverberation (1.5 − time) / 1.2. Never throws; the
  // calibrator never passes an empty list (that would give NaN levels and
  // confidence 0).
  static SpeakerRoomAggregate aggregateRoomMeasurements(const std::vector<RoomAcousticMeasurement>& measurements);

  // Builds the plan and checks it before returning it. Throws the context's
  // Failure<DistributedAudioCalibrationContextError> for an invalid context,
  // otherwise Failure<DistributedStereoAudioError> for the first input or
  // result that fails; nothing is kept.
  static DistributedStereoCalibrationPlan makePlan(const DistributedStereoCalibrationContext& context,
                                                   const std::vector<DistributedAudioEndpointTiming>& endpointTimings,
                                                   const std::vector<RoomAcousticMeasurement>& measurements,
                                                   DistributedSpeakerTopologyMode topologyMode);
};

}  // namespace quorvex
