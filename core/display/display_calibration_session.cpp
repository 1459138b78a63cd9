/*
 * Checks a calibration session's identifier and its camera and display lists, judges whether a
 * display size is acceptable, lists the session's participants, and gives the session its JSON
 * form.
 */
#include "core/display/display_calibration_session.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <unordered_set>

namespace quorvex {

namespace {

// Building a set drops repeats, so a smaller set means some identifier occurs more than once.
bool containsRepeatedDevice(const std::vector<DeviceID>& ids) {
  std::unordered_set<DeviceID> seen(ids.begin(), ids.end());
  return seen.size() < ids.size();
}

}  // namespace

bool DisplayCalibrationLimits::isAcceptableDisplaySize(std::int64_t width, std::int64_t height) {
  if (width < 1 || width > maximumDisplayDimension || height < 1 || height > maximumDisplayDimension) return false;
  return width * height <= maximumDisplayPixelCount;  // both at most 8192: no overflow
}

void DisplayCalibrationSession::validate() const {
  using enum DisplayCalibrationError;
  auto isZero = [](const DeviceID& device) { return device.rawValue == allZeroUUID; };
  auto cameraCount = static_cast<std::int64_t>(cameraIDs.size());
  auto displayCount = static_cast<std::int64_t>(displayIDs.size());
  if (id == allZeroUUID) fail(invalidSessionID);
  // At least one camera is required, up to maximumCameraCount.
  if (cameraCount < 1 || cameraCount > DisplayCalibrationLimits::maximumCameraCount) fail(invalidCameraCount);
  if (displayCount < DisplayCalibrationLimits::minimumDisplayCount ||
      displayCount > DisplayCalibrationLimits::maximumDisplayCount) {
    fail(invalidDisplayCount);
  }
  // An all-zero identifier is reported as a bad count, not under an error of its own.
  if (std::any_of(cameraIDs.begin(), cameraIDs.end(), isZero)) fail(invalidCameraCount);
  if (std::any_of(displayIDs.begin(), displayIDs.end(), isZero)) fail(invalidDisplayCount);
  if (containsRepeatedDevice(cameraIDs)) fail(duplicateCameraID);
  if (containsRepeatedDevice(displayIDs)) fail(duplicateDisplayID);
}

// Displays come first in their given order, then each camera that is not also a display, so a
// device in both lists appears once. Example: displays A, B and cameras B, C give A, B, C.
std::vector<DeviceID> DisplayCalibrationSession::participantIDs() const {
  std::vector<DeviceID> participants = displayIDs;
  for (const DeviceID& camera : cameraIDs) {
    if (std::find(displayIDs.begin(), displayIDs.end(), camera) == displayIDs.end()) participants.push_back(camera);
  }
  return participants;
}



QV_RECORD_JSON(DisplayCalibrationSession)

}  // namespace quorvex
