// What a calibrated speaker's motion sensors saw, reported to the host so it
// can decide whether the calibrated placement still holds.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

struct SpeakerPlacementMotionEvidence {
  DeviceID deviceID;
  std::uint64_t placementRevision = 0;
  double attitudeDeltaDegrees = 0;
  double peakUserAccelerationG = 0;
  double peakRotationRateRadiansPerSecond = 0;
  std::int64_t stableDurationMilliseconds = 0;  // time at rest since the motion
  // Evidence without sensors still carries in-range values (zeros).
  bool sensorAvailable = false;

  // Throws Failure<ListenerAcousticLocalizationError> invalidObservation, the
  // all-zero device included, unless the revision is not 0, the attitude
  // change lies within 0…180°, the acceleration within 0…20 g, the rotation
  // rate within 0…100 rad/s and the stable duration is not negative. The
  // sensor flag is not looked at.
  void validate() const;

  QV_RECORD(SpeakerPlacementMotionEvidence, deviceID, placementRevision, attitudeDeltaDegrees, peakUserAccelerationG,
            peakRotationRateRadiansPerSecond, stableDurationMilliseconds, sensorAvailable)
};

struct SpeakerPlacementMotionReport {
  Uuid deviceSessionID;
  SpeakerPlacementMotionEvidence evidence;

  // Throws Failure<ListenerAcousticLocalizationError>: invalidSessionBinding
  // for the all-zero device session, whatever the evidence holds; then what
  // the evidence's validation throws.
  void validate() const;

  QV_RECORD(SpeakerPlacementMotionReport, deviceSessionID, evidence)
};

}  // namespace quorvex
