// label: reference-calibration
#include "core/reference_calibration/reference_calibration_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/core/reference_calibration/reference_calibration_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace reference_calibration_test;
using Error = ReferenceCalibrationPlanError;

// Turns validate's refusal into a value that cases can compare; nullopt means the plan passed.
// Only Failure<Error> is caught, so any other exception escapes and fails the test.
std::optional<Error> validationError(const ReferenceCalibrationPlan& plan) {
  try {
    plan.validate();
  } catch (const Failure<Error>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Each case starts from dedicatedPhone and changes one thing. Only an iOS platform,
// authentication, a rear camera and a microphone decide the answer. Revoked permissions or a
// display-participant flag leave the phone dedicated, because plan validation reports those as
// separate errors.
TEST(ReferenceCalibrationCandidateDedicatedIPhone, LooksAtPlatformAuthenticationCameraAndMicrophoneOnly) {
  struct Case {
    const char* name;
    std::function<void(ReferenceCalibrationCandidate&)> change;
    bool dedicated;
  };
  const Case cases[] = {
      {"an authenticated iPhone with camera and microphone", [](auto&) {}, true},
      {"permissions and display participation are not its business", [](auto& c) {
         c.cameraPermissionGranted = c.microphonePermissionGranted = false;
         c.isDisplayParticipant = true;
       }, true},
      {"an iPad", [](auto& c) { c.platform = DevicePlatform::iPadOS; }, false},
      {"a Mac", [](auto& c) { c.platform = DevicePlatform::macOS; }, false},
      {"not authenticated", [](auto& c) { c.isAuthenticated = false; }, false},
      {"no rear camera", [](auto& c) { c.supportsRearCamera = false; }, false},
      {"no microphone", [](auto& c) { c.supportsMicrophone = false; }, false},
  };
  // A fresh phone per case keeps one case's change from leaking into the next.
  for (const Case& c : cases) {
    ReferenceCalibrationCandidate candidate = dedicatedPhone();
    c.change(candidate);
    EXPECT_EQ(candidate.isDedicatedReferenceIPhone(), c.dedicated) << c.name;
  }
}

// validate checks its rules in a fixed order and reports only the first one broken. The order is:
// session ID not all-zero, dedicated iPhone, phone not flagged as a display, two to four displays,
// no repeated display, and the phone's ID not among the displays. Then come camera permission,
// microphone permission, and finally a built-in route with a confirmed data source. The paired
// cases at the end break two adjacent rules to pin that order.
TEST(ReferenceCalibrationPlanValidation, AppliesEachRuleInOrder) {
  const DeviceID phone = dedicatedPhone().deviceID;
  struct Case {
    const char* name;
    std::function<void(ReferenceCalibrationPlan&)> change;
    std::optional<Error> error;
  };
  // Valid plans come first. Holding mode, pattern and the appearance flag are not validated, and
  // with acoustics off neither the microphone permission nor the profile is read.
  const Case cases[] = {
      {"two displays", [](auto&) {}, std::nullopt},
      {"four displays", [](auto& p) {
         p.displayIDs.push_back(numberedDevice(3));
         p.displayIDs.push_back(numberedDevice(4));
       },
       std::nullopt},
      {"stand, three points and appearance are not judged", [](auto& p) {
         p.holdingMode = ReferenceCalibrationHoldingMode::supportedStand;
         p.measurementPattern = ReferenceCalibrationMeasurementPattern::spatialThreePoint;
         p.includesAppearanceMeasurement = true;
       }, std::nullopt},
      {"neither appearance nor acoustics", [](auto& p) { p.includesAcousticMeasurement = false; }, std::nullopt},
      {"without acoustics the microphone is not looked at", [](auto& p) {
         p.includesAcousticMeasurement = false;
         p.referenceDevice.microphonePermissionGranted = false;
         p.microphoneProfile.reset();
       }, std::nullopt},

      {"all-zero session", [](auto& p) { p.sessionID = allZeroUUID; }, Error::invalidSessionID},
      {"an iPad as reference", [](auto& p) { p.referenceDevice.platform = DevicePlatform::iPadOS; },
       Error::referenceDeviceIsNotDedicatedIPhone},
      {"an unauthenticated phone", [](auto& p) { p.referenceDevice.isAuthenticated = false; },
       Error::referenceDeviceIsNotDedicatedIPhone},
      {"a phone without rear camera", [](auto& p) { p.referenceDevice.supportsRearCamera = false; },
       Error::referenceDeviceIsNotDedicatedIPhone},
      {"a phone without microphone", [](auto& p) { p.referenceDevice.supportsMicrophone = false; },
       Error::referenceDeviceIsNotDedicatedIPhone},
      {"a phone flagged as display", [](auto& p) { p.referenceDevice.isDisplayParticipant = true; },
       Error::referenceDeviceIsDisplayParticipant},
      {"one display", [](auto& p) { p.displayIDs.pop_back(); }, Error::invalidDisplayCount},
      {"no displays", [](auto& p) { p.displayIDs.clear(); }, Error::invalidDisplayCount},
      {"five displays", [](auto& p) {
         // Adds devices 3, 4 and 5 to the two valid displays, giving five, one over the limit of
         // four.
         for (std::uint8_t n = 3; n <= 5; ++n) p.displayIDs.push_back(numberedDevice(n));
       }, Error::invalidDisplayCount},
      {"a display twice", [](auto& p) { p.displayIDs.push_back(p.displayIDs.front()); }, Error::duplicateDisplayID},
      {"the phone among the displays", [&](auto& p) { p.displayIDs.push_back(phone); },
       Error::referenceDeviceIsDisplayParticipant},
      {"no camera permission", [](auto& p) { p.referenceDevice.cameraPermissionGranted = false; },
       Error::cameraPermissionRequired},
      {"no microphone permission", [](auto& p) { p.referenceDevice.microphonePermissionGranted = false; },
       Error::microphonePermissionRequired},
      {"no microphone profile", [](auto& p) { p.microphoneProfile.reset(); }, Error::invalidMicrophoneRoute},
      {"a wired microphone", [](auto& p) { p.microphoneProfile->routeKind = ReferenceMicrophoneRouteKind::wired; },
       Error::invalidMicrophoneRoute},
      {"an unconfirmed data source", [](auto& p) { p.microphoneProfile->selectedDataSourceConfirmed = false; },
       Error::invalidMicrophoneRoute},

      // Two broken rules: the earlier one is reported.
      {"all-zero session before an iPad", [](auto& p) {
         p.sessionID = allZeroUUID;
         p.referenceDevice.platform = DevicePlatform::iPadOS;
       }, Error::invalidSessionID},
      {"an iPad before its display flag", [](auto& p) {
         p.referenceDevice.platform = DevicePlatform::iPadOS;
         p.referenceDevice.isDisplayParticipant = true;
       }, Error::referenceDeviceIsNotDedicatedIPhone},
      {"the display flag before the count", [](auto& p) {
         p.referenceDevice.isDisplayParticipant = true;
         p.displayIDs.clear();
       }, Error::referenceDeviceIsDisplayParticipant},
      {"the count before the phone's own ID", [&](auto& p) {
         // Four displays plus the phone make five, so the count fails before the phone's presence
         // among the displays is noticed.
         for (std::uint8_t n = 3; n <= 4; ++n) p.displayIDs.push_back(numberedDevice(n));
         p.displayIDs.push_back(phone);
       }, Error::invalidDisplayCount},
      {"a repeated display before the phone's own ID", [&](auto& p) {
         // The phone is listed first, yet the repeat of device 1 is reported, so the duplicate
         // rule runs before the phone-ID rule whatever the list order.
         p.displayIDs = {phone, numberedDevice(1), numberedDevice(1)};
       }, Error::duplicateDisplayID},
      {"the phone's own ID before the camera permission", [&](auto& p) {
         p.displayIDs.push_back(phone);
         p.referenceDevice.cameraPermissionGranted = false;
       }, Error::referenceDeviceIsDisplayParticipant},
      {"the camera before the microphone", [](auto& p) {
         p.referenceDevice.cameraPermissionGranted = false;
         p.referenceDevice.microphonePermissionGranted = false;
       }, Error::cameraPermissionRequired},
      {"the microphone permission before its route", [](auto& p) {
         p.referenceDevice.microphonePermissionGranted = false;
         p.microphoneProfile.reset();
       }, Error::microphonePermissionRequired},
  };
  // Every case starts from a valid plan, so the expected error comes from its change alone.
  for (const Case& c : cases) {
    ReferenceCalibrationPlan plan = validPlan();
    c.change(plan);
    EXPECT_EQ(validationError(plan), c.error) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
