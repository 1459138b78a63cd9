// One reference calibration run as its device describes it: the session, the
// dedicated reference iPhone, the displays it calibrates and what it measures,
// with the check that decides whether such a run may begin.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/reference_capture/reference_calibration_evidence.h"
#include "platform/uuid.h"

namespace quorvex {

struct ReferenceCalibrationLimits {
  static constexpr std::size_t minimumDisplayCount = 2;
  static constexpr std::size_t maximumDisplayCount = 4;
};

enum class ReferenceCalibrationHoldingMode { guidedHandheld, supportedStand };
QV_STRING_ENUM(ReferenceCalibrationHoldingMode, guidedHandheld, supportedStand)

// Where the acoustic measurement is taken: the centre only, or centre, left and right.
enum class ReferenceCalibrationMeasurementPattern { quickCenter, spatialThreePoint };
QV_STRING_ENUM(ReferenceCalibrationMeasurementPattern, quickCenter, spatialThreePoint)

// A device that could serve as the reference phone.
struct ReferenceCalibrationCandidate {
  DeviceID deviceID;
  DevicePlatform platform = DevicePlatform::macOS;
  bool isAuthenticated = false;
  bool isDisplayParticipant = false;  // the device is itself one of the setup's displays
  bool supportsRearCamera = false;
  bool supportsMicrophone = false;
  bool cameraPermissionGranted = false;
  bool microphonePermissionGranted = false;

  // What the hardware is, not what the user has allowed: permissions and
  // display participation are the plan's checks.
  bool isDedicatedReferenceIPhone() const {
    return platform == DevicePlatform::iOS && isAuthenticated && supportsRearCamera && supportsMicrophone;
  }

  friend bool operator==(const ReferenceCalibrationCandidate&, const ReferenceCalibrationCandidate&) = default;
};

enum class ReferenceCalibrationPlanError {
  invalidSessionID,
  referenceDeviceIsNotDedicatedIPhone,
  invalidDisplayCount,
  duplicateDisplayID,
  referenceDeviceIsDisplayParticipant,
  cameraPermissionRequired,
  microphonePermissionRequired,
  invalidMicrophoneRoute,
};
QV_STRING_ENUM(ReferenceCalibrationPlanError, invalidSessionID, referenceDeviceIsNotDedicatedIPhone,
               invalidDisplayCount, duplicateDisplayID, referenceDeviceIsDisplayParticipant, cameraPermissionRequired,
               microphonePermissionRequired, invalidMicrophoneRoute)

// Constructing a plan checks nothing; `validate` does, before a run starts.
struct ReferenceCalibrationPlan {
  Uuid sessionID;
  ReferenceCalibrationCandidate referenceDevice;
  std::vector<DeviceID> displayIDs;
  ReferenceCalibrationHoldingMode holdingMode = ReferenceCalibrationHoldingMode::guidedHandheld;
  ReferenceCalibrationMeasurementPattern measurementPattern = ReferenceCalibrationMeasurementPattern::quickCenter;
  bool includesAppearanceMeasurement = false;
  bool includesAcousticMeasurement = false;
  std::optional<ReferenceMicrophoneProfile> microphoneProfile;  // required for acoustic measurement

  // Throws Failure<ReferenceCalibrationPlanError>, the first failing rule.
  // The microphone is looked at only when the plan measures acoustically.
  void validate() const;

  friend bool operator==(const ReferenceCalibrationPlan&, const ReferenceCalibrationPlan&) = default;
};

}  // namespace quorvex
