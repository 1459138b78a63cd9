// What every part of the camera display calibration shares: its limits, its
// error, the camera policy and the session that names one run's cameras and
// displays.
#pragma once

#include <cstdint>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

struct DisplayCalibrationLimits {
  static constexpr std::int64_t maximumCameraCount = 8;
  static constexpr std::int64_t minimumDisplayCount = 2;
  static constexpr std::int64_t maximumDisplayCount = 5;
  static constexpr std::int64_t maximumRoundCount = 64;
  static constexpr std::int64_t minimumObservationCount = 2;
  static constexpr std::int64_t maximumObservationCount = 5;
  static constexpr std::int64_t minimumImageDimension = 64;
  static constexpr std::int64_t maximumImageDimension = 32768;
  static constexpr std::int64_t maximumImagePixelCount = 200000000;
  static constexpr double minimumConfidence = 0.05;
  static constexpr double minimumNormalizedArea = 2.5e-5;
  static constexpr double minimumNormalizedEdgeLength = 0.002;
  static constexpr std::int64_t maximumLogicalCoordinate = 1000000;
  // Displays the solver and the cluster anchoring place, in layout units.
  static constexpr std::int64_t maximumDisplayDimension = 8192;
  static constexpr std::int64_t maximumDisplayPixelCount = 33554432;

  // Each side 1...8192 and the area at most 8192 × 4096.
  static bool isAcceptableDisplaySize(std::int64_t width, std::int64_t height);
};

enum class DisplayCalibrationError {
  invalidSessionID,
  invalidRoundID,
  invalidCameraCount,
  invalidDisplayCount,
  duplicateCameraID,
  duplicateDisplayID,
  invalidImageSize,
  invalidConfidence,
  invalidNormalizedPoint,
  invalidQuadrilateral,
  invalidRoundCount,
  invalidObservationCount,
  mismatchedSession,
  unauthorizedCamera,
  unknownDisplay,
  duplicateRound,
  invalidDisplaySize,
  insufficientConnectedObservations,
  invalidReferenceEvidence,
  invalidSolution,
};
QV_STRING_ENUM(DisplayCalibrationError, invalidSessionID, invalidRoundID, invalidCameraCount, invalidDisplayCount,
               duplicateCameraID, duplicateDisplayID, invalidImageSize, invalidConfidence, invalidNormalizedPoint,
               invalidQuadrilateral, invalidRoundCount, invalidObservationCount, mismatchedSession, unauthorizedCamera,
               unknownDisplay, duplicateRound, invalidDisplaySize, insufficientConnectedObservations,
               invalidReferenceEvidence, invalidSolution)

// The session's own check leaves the policy alone; the control protocol
// enforces it on what it receives.
enum class DisplayCalibrationCameraPolicy { participatingDisplays, dedicatedExternalReference };
QV_STRING_ENUM(DisplayCalibrationCameraPolicy, participatingDisplays, dedicatedExternalReference)

struct DisplayCalibrationSession {
  Uuid id;
  std::vector<DeviceID> cameraIDs;
  std::vector<DeviceID> displayIDs;  // order matters: the solver places relative to the first
  DisplayCalibrationCameraPolicy cameraPolicy = DisplayCalibrationCameraPolicy::participatingDisplays;

  // Throws Failure<DisplayCalibrationError>; all-zero checks come before repeat checks.
  void validate() const;
  // The displays in order, then the cameras that are not also displays.
  std::vector<DeviceID> participantIDs() const;

  QV_RECORD(DisplayCalibrationSession, id, cameraIDs, displayIDs, cameraPolicy)
};

}  // namespace quorvex
