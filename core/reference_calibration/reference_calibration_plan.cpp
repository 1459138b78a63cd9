// The reference calibration plan's check.
#include "core/reference_calibration/reference_calibration_plan.h"

#include <unordered_set>

namespace quorvex {
namespace {

using PlanError = ReferenceCalibrationPlanError;

}  // namespace

// Rules are checked in this order, and the first broken one is thrown.
void ReferenceCalibrationPlan::validate() const {
  using Limits = ReferenceCalibrationLimits;
  require(!sessionID.isNil(), PlanError::invalidSessionID);
  require(referenceDevice.isDedicatedReferenceIPhone(), PlanError::referenceDeviceIsNotDedicatedIPhone);
  require(!referenceDevice.isDisplayParticipant, PlanError::referenceDeviceIsDisplayParticipant);
  require(Limits::minimumDisplayCount <= displayIDs.size() && displayIDs.size() <= Limits::maximumDisplayCount,
          PlanError::invalidDisplayCount);
  std::unordered_set<DeviceID> seen;
  // insert's second member is false when the ID was already present.
  for (const DeviceID& display : displayIDs) require(seen.insert(display).second, PlanError::duplicateDisplayID);
  // A phone that is also one of the displays would have to film itself.
  require(!seen.contains(referenceDevice.deviceID), PlanError::referenceDeviceIsDisplayParticipant);
  require(referenceDevice.cameraPermissionGranted, PlanError::cameraPermissionRequired);
  // A plan without acoustic measurement is valid whatever its microphone permission or profile.
  if (!includesAcousticMeasurement) return;
  require(referenceDevice.microphonePermissionGranted, PlanError::microphonePermissionRequired);
  // The profile's presence is tested first, so isUsableForCalibration is only called on a present
  // value.
  require(microphoneProfile && microphoneProfile->isUsableForCalibration(), PlanError::invalidMicrophoneRoute);
}

}  // namespace quorvex
