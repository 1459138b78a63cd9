// The reference calibration plan's check.
#include "core/reference_calibration/reference_calibration_plan.h"

#include <unordered_set>

namespace quorvex {
namespace {

using Error = ReferenceCalibrationPlanError;

void require(bool condition, Error error) {
  if (!condition) fail(error);
}

}  // namespace

void ReferenceCalibrationPlan::validate() const {
  using Limits = ReferenceCalibrationLimits;
  require(!sessionID.isNil(), Error::invalidSessionID);
  require(referenceDevice.isDedicatedReferenceIPhone(), Error::referenceDeviceIsNotDedicatedIPhone);
  require(!referenceDevice.isDisplayParticipant, Error::referenceDeviceIsDisplayParticipant);
  require(Limits::minimumDisplayCount <= displayIDs.size() && displayIDs.size() <= Limits::maximumDisplayCount,
          Error::invalidDisplayCount);
  std::unordered_set<DeviceID> seen;
  for (const DeviceID& display : displayIDs) require(seen.insert(display).second, Error::duplicateDisplayID);
  // A phone that is also one of the displays would have to film itself.
  require(!seen.contains(referenceDevice.deviceID), Error::referenceDeviceIsDisplayParticipant);
  require(referenceDevice.cameraPermissionGranted, Error::cameraPermissionRequired);
  if (!includesAcousticMeasurement) return;
  require(referenceDevice.microphonePermissionGranted, Error::microphonePermissionRequired);
  require(microphoneProfile && microphoneProfile->isUsableForCalibration(), Error::invalidMicrophoneRoute);
}

}  // namespace quorvex
