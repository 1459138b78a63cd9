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

  QV_RECORD(SpeakerPlacementMotionEvidence, deviceID, placementRevision, attitudeDeltaDegrees, peakUserAccelerationG,
            peakRotationRateRadiansPerSecond, stableDurationMilliseconds, sensorAvailable)
};

struct SpeakerPlacementMotionReport {
  Uuid deviceSessionID;
  SpeakerPlacementMotionEvidence evidence;

  QV_RECORD(SpeakerPlacementMotionReport, deviceSessionID, evidence)
};

}  // namespace quorvex
