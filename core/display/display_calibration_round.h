// One camera image of a calibration session (a round), with its check, and
// the records in which the solver reports what it made of the rounds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/display/calibration_image_geometry.h"
#include "core/display/display_layout.h"
#include "core/reference_capture/reference_calibration_evidence.h"
#include "platform/uuid.h"

namespace quorvex {

struct DisplayCalibrationRound {
  Uuid sessionID;
  Uuid roundID;
  DeviceID cameraID;
  CalibrationImageSize imageSize;
  std::vector<DisplayCalibrationObservation> observations;  // in the order reported
  std::optional<ReferenceCalibrationCaptureEvidence> referenceCaptureEvidence;

  // Checks the round on its own; whether it belongs to a session is the
  // solver's question. Throws Failure<DisplayCalibrationError>.
  void validate() const;

  QV_RECORD(DisplayCalibrationRound, sessionID, roundID, cameraID, imageSize, observations, referenceCaptureEvidence)
};

struct DisplayCalibrationMeasurement {
  DeviceID displayID;
  NormalizedCalibrationPoint center;
  double apparentWidth = 0;   // image heights
  double apparentHeight = 0;  // image heights
  double rotationDegrees = 0;
  double confidence = 0;

  QV_RECORD(DisplayCalibrationMeasurement, displayID, center, apparentWidth, apparentHeight, rotationDegrees,
            confidence)
};

struct DisplayCalibrationRelationship {
  DeviceID fromDisplayID;
  DeviceID toDisplayID;
  DisplayEdge edge = DisplayEdge::right;  // the side of `from` on which `to` lies
  CalibrationVector centerOffset;         // image heights, with the camera's tilt removed
  double relativeScale = 1;
  double rotationDegrees = 0;
  double confidence = 0;

  QV_RECORD(DisplayCalibrationRelationship, fromDisplayID, toDisplayID, edge, centerOffset, relativeScale,
            rotationDegrees, confidence)
};

struct DisplayCalibrationRoundGeometry {
  Uuid sessionID;
  Uuid roundID;
  DeviceID cameraID;
  double globalRotationDegrees = 0;
  std::vector<DeviceID> orderedDisplayIDs;
  std::vector<DisplayCalibrationMeasurement> measurements;
  std::vector<DisplayCalibrationRelationship> relationships;

  QV_RECORD(DisplayCalibrationRoundGeometry, sessionID, roundID, cameraID, globalRotationDegrees, orderedDisplayIDs,
            measurements, relationships)
};

struct DisplayCalibrationPlacement {
  DeviceID displayID;
  DeviceID anchorID;
  DisplayEdge edge = DisplayEdge::right;  // the side of the anchor on which it sits
  std::int64_t order = 0;                 // its index in the proposal's orderedDisplayIDs
  DisplayPoint offset;                    // top-left corner relative to the reference display's
  double relativeScale = 1;
  double rotationDegrees = 0;
  double confidence = 0;

  QV_RECORD(DisplayCalibrationPlacement, displayID, anchorID, edge, order, offset, relativeScale, rotationDegrees,
            confidence)
};

struct DisplayCalibrationProposal {
  Uuid sessionID;
  DeviceID referenceDisplayID;  // the session's first display
  std::vector<DeviceID> orderedDisplayIDs;
  std::vector<DisplayCalibrationPlacement> placements;
  std::int64_t contributingRoundCount = 0;
  double confidence = 0;

  QV_RECORD(DisplayCalibrationProposal, sessionID, referenceDisplayID, orderedDisplayIDs, placements,
            contributingRoundCount, confidence)
};

}  // namespace quorvex
