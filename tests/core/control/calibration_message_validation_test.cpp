// label: protocol
#include "core/control/calibration_message_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/control/control_message.h"
#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::axisAligned;
using testing::deviceNumber;
using testing::observation;
using testing::uuidNumber;
using testing::zeroDevice;
using enum ProtocolValidationError;
using Policy = DisplayCalibrationCameraPolicy;

// The three displays d1 to d3, plus a fourth device outside every display list, which the tests
// use as the external reference camera.
const DeviceID d1 = deviceNumber(1), d2 = deviceNumber(2), d3 = deviceNumber(3), phone = deviceNumber(100);

// Runs the check and gives nullopt when it returns normally, or the error carried by a thrown
// Failure<ProtocolValidationError>; any other exception escapes and fails the test.
template <class F>
std::optional<ProtocolValidationError> failureOf(F&& check) {
  try {
    check();
    return std::nullopt;
  } catch (const Failure<ProtocolValidationError>& failure) {
    return failure.error();
  }
}

// A valid session under the dedicated-reference policy: exactly one camera, and that camera is not
// one of the three displays.
DisplayCalibrationSession referenceSession() {
  return {uuidNumber(1), {phone}, {d1, d2, d3}, Policy::dedicatedExternalReference};
}
// A valid session under the participating policy: both cameras, d1 and d2, are also listed among
// the displays.
DisplayCalibrationSession participatingSession() {
  return {uuidNumber(1), {d1, d2}, {d1, d2, d3}, Policy::participatingDisplays};
}

// Stability sample placed at the accepted limits, so a case that nudges one field by a small step
// shows where that bound lies; for example 2000 ms passes while 1999 ms fails.
ReferenceHandheldMotionSample steady() { return {7.0, 10.0, 0.8, 0.12, 2000, true}; }

// Builds a 1920x1080 round in session uuidNumber(1), with one axis-aligned observation per seen
// display. Each box is 0.2 wide and starts 0.3 after the previous one, so three displays give left
// edges 0.05, 0.35 and 0.65 and the boxes never overlap. roundNumber sets the round identifier, so
// callers can build rounds with distinct identifiers.
DisplayCalibrationRound roundFrom(const DeviceID& camera, std::vector<DeviceID> seen, std::uint8_t roundNumber = 7) {
  DisplayCalibrationRound round{uuidNumber(1), uuidNumber(roundNumber), camera, {1920, 1080}, {}, std::nullopt};
  double left = 0.05;
  for (const DeviceID& display : seen) {
    round.observations.push_back(observation(display, axisAligned(left, 0.3, left + 0.2, 0.6)));
    left += 0.3;
  }
  return round;
}

// The phone sees all three displays and carries capture evidence; the cases below show that
// dedicated-reference rounds need this evidence and participating rounds must not have it.
DisplayCalibrationRound referenceRound(std::uint8_t roundNumber = 7) {
  DisplayCalibrationRound round = roundFrom(phone, {d1, d2, d3}, roundNumber);
  round.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{uuidNumber(9), steady()};
  return round;
}

// Each session is validated on its own, without any round, so every failure here comes from the
// session's own shape.
TEST(CalibrationSessionMessageCheck, EnforcesTheCameraPolicy) {
  struct Case {
    std::string name;
    DisplayCalibrationSession session;
    std::optional<ProtocolValidationError> expected;
  };
  const std::vector<Case> cases{
      {"one external reference camera", referenceSession(), std::nullopt},
      {"cameras that are displays", participatingSession(), std::nullopt},
      {"two reference cameras",
       {uuidNumber(1), {phone, deviceNumber(101)}, {d1, d2}, Policy::dedicatedExternalReference},
       invalidCalibrationSession},
      {"reference camera also a display",
       {uuidNumber(1), {d1}, {d1, d2}, Policy::dedicatedExternalReference},
       invalidCalibrationSession},
      {"participating camera not a display",
       {uuidNumber(1), {d1, phone}, {d1, d2}, Policy::participatingDisplays},
       invalidCalibrationSession},
      {"no camera: the session's own fault",
       {uuidNumber(1), {}, {d1, d2}, Policy::participatingDisplays},
       invalidCalibrationSession},
      {"zero identifier",
       {allZeroUUID, {phone}, {d1, d2}, Policy::dedicatedExternalReference},
       invalidCalibrationSession},
      {"repeated display",
       {uuidNumber(1), {phone}, {d1, d1}, Policy::dedicatedExternalReference},
       invalidCalibrationSession},
  };
  // The case name is streamed into the message, so a failing row can be identified in the test
  // output.
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { validateForControlMessage(c.session); }), c.expected) << c.name;
  }
}

// The cases put the accepted range at 1 to 64 inclusive. Both neighbours, 0 and 65, and negative
// values down to INT64_MIN are refused, and every refusal is reported as
// invalidCalibrationSession.
TEST(CalibrationRoundCountCheck, AcceptsOneToSixtyFour) {
  struct Case {
    std::int64_t count;
    bool valid;
  };
  for (Case c :
       {Case{0, false}, Case{1, true}, Case{64, true}, Case{65, false}, Case{-1, false}, Case{INT64_MIN, false}}) {
    EXPECT_EQ(failureOf([&] { validateCalibrationRoundCount(c.count); }),
              c.valid ? std::nullopt : std::optional(invalidCalibrationSession))
        << c.count;
  }
}

// The pairs pin down each bound. 64x64 passes but a 63 side fails. 32768 per side passes but 32769
// fails. 20000x10000 passes but one more row fails, which bounds the product. The aspect limit
// holds in both orientations: 640x6400 and 6400x640 pass, while 639x6400 and 6401x640 fail.
// INT64_MAX squared must also be refused without the product overflowing into an accepted value.
TEST(CalibrationImageSizeMessageCheck, BoundsProductAndAspect) {
  struct Case {
    std::int64_t width, height;
    bool valid;
  };
  for (Case c : {Case{640, 6400, true}, Case{639, 6400, false}, Case{20000, 10000, true}, Case{20000, 10001, false},
                 Case{63, 1000, false}, Case{64, 64, true}, Case{32768, 6000, true}, Case{32769, 6000, false},
                 Case{6400, 640, true}, Case{6401, 640, false}, Case{INT64_MAX, INT64_MAX, false}}) {
    EXPECT_EQ(failureOf([&] { validateCalibrationImageSize(c.width, c.height); }),
              c.valid ? std::nullopt : std::optional(invalidCalibrationImageSize))
        << c.width << "x" << c.height;
  }
}

// Every case starts from a valid reference round and changes one thing, so each expected error
// belongs to that single change.
TEST(CalibrationRoundMessageCheck, TranslatesTheRoundsOwnErrors) {
  struct Case {
    std::string name;
    std::function<void(DisplayCalibrationRound&)> change;
    std::optional<ProtocolValidationError> expected;
  };
  const std::vector<Case> cases{
      {"valid", [](auto&) {}, std::nullopt},
      {"invalidConfidence", [](auto& r) { r.observations[0].confidence = 0.01; }, invalidCalibrationObservation},
      {"invalidNormalizedPoint", [](auto& r) { r.observations[1].corners.topLeft.y = -0.5; },
       invalidCalibrationObservation},
      {"invalidQuadrilateral",
       [](auto& r) { std::swap(r.observations[0].corners.topLeft, r.observations[0].corners.topRight); },
       invalidCalibrationObservation},
      {"unknownDisplay", [](auto& r) { r.observations[2].displayID = zeroDevice(); }, invalidCalibrationObservation},
      {"invalidImageSize",
       [](auto& r) {
         // 63 is below the 64-pixel minimum side shown in the image-size test.
         r.imageSize = {63, 1000};
       },
       invalidCalibrationImageSize},
      {"invalidObservationCount", [](auto& r) { r.observations.resize(1); }, invalidCalibrationRound},
      {"invalidSessionID", [](auto& r) { r.sessionID = allZeroUUID; }, invalidCalibrationRound},
      {"invalidRoundID", [](auto& r) { r.roundID = allZeroUUID; }, invalidCalibrationRound},
      {"unauthorizedCamera", [](auto& r) { r.cameraID = zeroDevice(); }, invalidCalibrationRound},
      {"duplicateDisplayID", [](auto& r) { r.observations[1].displayID = d1; }, invalidCalibrationRound},
      {"invalidReferenceEvidence",
       [](auto& r) { r.referenceCaptureEvidence->cameraConfigurationRevision = allZeroUUID; }, invalidCalibrationRound},
  };
  // A fresh round is built for each case so that changes never carry over from one row to the
  // next.
  for (const Case& c : cases) {
    // referenceRound carries evidence, so the invalidReferenceEvidence case can dereference
    // referenceCaptureEvidence without checking it first.
    DisplayCalibrationRound round = referenceRound();
    c.change(round);
    EXPECT_EQ(failureOf([&] { validateForControlMessage(round); }), c.expected) << c.name;
  }
}

// Validates a round against its session. The cases fix the order of checks: session faults first,
// then the round's own faults, then the links between round and session.
TEST(CalibrationRoundMessageCheck, TiesTheRoundToItsSessionAndPolicy) {
  struct Case {
    std::string name;
    DisplayCalibrationSession session;
    std::function<DisplayCalibrationRound()> round;
    std::optional<ProtocolValidationError> expected;
  };
  // Produces a round generator whose handheld motion sample is changed by the given function. The
  // change is captured by value because the generator is called later, inside the loop, after this
  // expression has ended.
  auto withSample = [](std::function<void(ReferenceHandheldMotionSample&)> change) {
    return [change] {
      DisplayCalibrationRound r = referenceRound();
      change(r.referenceCaptureEvidence->handheldMotionSample);
      return r;
    };
  };
  const std::vector<Case> cases{
      {"reference round at the stability bounds", referenceSession(), [] { return referenceRound(); }, std::nullopt},
      {"participating round without evidence", participatingSession(),
       [] {
         // The camera d1 must not report itself, so it sees only the other displays, d2 and d3.
         return roundFrom(d1, {d2, d3});
       },
       std::nullopt},
      {"bad session first",
       {uuidNumber(1), {phone, d1}, {d1, d2}, Policy::dedicatedExternalReference},
       [] { return DisplayCalibrationRound{}; },
       invalidCalibrationSession},
      {"round's own fault before the link", referenceSession(),
       [] {
         // The round has both a foreign session and a bad image size. The image-size error wins,
         // so the round's own checks run before its link to the session is checked.
         DisplayCalibrationRound r = referenceRound();
         r.sessionID = uuidNumber(2);
         r.imageSize = {63, 1000};
         return r;
       },
       invalidCalibrationImageSize},
      {"another session", referenceSession(),
       [] {
         DisplayCalibrationRound r = referenceRound();
         r.sessionID = uuidNumber(2);
         return r;
       },
       invalidCalibrationRound},
      {"camera not in the session", participatingSession(),
       [] {
         // d3 is a display in the participating session but not one of its cameras.
         return roundFrom(d3, {d1, d2});
       },
       invalidCalibrationRound},
      {"camera reports itself", participatingSession(),
       [] {
         return roundFrom(d1, {d1, d2});
       },
       invalidCalibrationRound},
      {"display outside the session", participatingSession(),
       [] {
         // deviceNumber(50) is not among the session's displays.
         return roundFrom(d1, {d2, deviceNumber(50)});
       },
       invalidCalibrationRound},
      {"participating round with evidence", participatingSession(),
       [] {
         // Evidence is refused under the participating policy even though the same evidence is
         // valid on a reference round.
         DisplayCalibrationRound r = roundFrom(d1, {d2, d3});
         r.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{uuidNumber(9), steady()};
         return r;
       },
       invalidCalibrationRound},
      {"reference round without evidence", referenceSession(),
       [] {
         DisplayCalibrationRound r = referenceRound();
         r.referenceCaptureEvidence.reset();
         return r;
       },
       invalidCalibrationRound},
      {"rolled by 7.5 degrees", referenceSession(), withSample([](auto& s) { s.rollDeviationDegrees = 7.5; }),
       invalidCalibrationRound},
      {"stable for 1999 ms", referenceSession(), withSample([](auto& s) { s.stableDurationMilliseconds = 1999; }),
       invalidCalibrationRound},
      {"marker lock lost", referenceSession(), withSample([](auto& s) { s.cameraMarkerLockMaintained = false; }),
       invalidCalibrationRound},
      {"pitch of -10 counts by magnitude", referenceSession(),
       withSample([](auto& s) { s.pitchDeviationDegrees = -10; }), std::nullopt},
  };
  // The round comes from a generator, so every case gets a fresh value.
  for (const Case& c : cases) {
    DisplayCalibrationRound round = c.round();
    EXPECT_EQ(failureOf([&] { validate(round, c.session); }), c.expected) << c.name;
  }
}

// Validates a session together with its whole list of rounds. The session is checked first, then
// the round count and repeated round identifiers across the list, and only after that each round
// on its own.
TEST(CalibrationSessionRoundsCheck, CountsAndRepeatsBeforeEachRound) {
  std::vector<DisplayCalibrationRound> sixtyFour, sixtyFive;
  for (int i = 0; i < 65; ++i) {
    // Round identifiers 10 to 74 are all distinct, so the two lists differ only in length.
    DisplayCalibrationRound r = referenceRound(static_cast<std::uint8_t>(10 + i));
    if (i < 64) sixtyFour.push_back(r);
    sixtyFive.push_back(r);
  }
  // broken has round identifier 80, distinct from the 81 used in its cases, so a
  // repeated-identifier failure can only come from the two copies of round 81.
  DisplayCalibrationRound broken = referenceRound(80);
  // A confidence of 2 is out of range, which is an observation fault.
  broken.observations[0].confidence = 2;
  struct Case {
    std::string name;
    std::vector<DisplayCalibrationRound> rounds;
    std::optional<ProtocolValidationError> expected;
  };
  const std::vector<Case> cases{
      {"one", {referenceRound()}, std::nullopt},
      {"sixty-four", sixtyFour, std::nullopt},
      {"none", {}, invalidCalibrationRound},
      {"sixty-five", sixtyFive, invalidCalibrationRound},
      {"repeated round identifier before a broken round",
       {broken, referenceRound(81), referenceRound(81)},
       invalidCalibrationRound},
      {"broken round", {referenceRound(81), broken}, invalidCalibrationObservation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { validate(referenceSession(), c.rounds); }), c.expected) << c.name;
  }
  // A session with no camera and an empty round list reports the session fault rather than the
  // zero round count.
  DisplayCalibrationSession bad = referenceSession();
  bad.cameraIDs.clear();
  EXPECT_EQ(failureOf([&] { validate(bad, std::vector<DisplayCalibrationRound>{}); }), invalidCalibrationSession);
}

// Command validation hands session faults through unchanged and reports its own faults as
// invalidCalibrationCommand.
TEST(CalibrationCommandMessageCheck, PassesSessionFaultsThrough) {
  struct Case {
    std::string name;
    DisplayCalibrationCommand command;
    std::optional<ProtocolValidationError> expected;
  };
  DisplayCalibrationSession invalidSession = referenceSession();
  // Leaving a single display makes the session invalid, as the bad-session case expects.
  invalidSession.displayIDs.resize(1);
  const std::vector<Case> cases{
      {"begin", DisplayCalibrationBeginRound{referenceSession(), uuidNumber(7), phone}, std::nullopt},
      {"finish", DisplayCalibrationFinish{uuidNumber(1)}, std::nullopt},
      {"cancel", DisplayCalibrationCancel{uuidNumber(1)}, std::nullopt},
      {"finish with nil session", DisplayCalibrationFinish{allZeroUUID}, invalidCalibrationCommand},
      {"cancel with nil session", DisplayCalibrationCancel{allZeroUUID}, invalidCalibrationCommand},
      {"begin with a bad session and a bad camera", DisplayCalibrationBeginRound{invalidSession, allZeroUUID, d3},
       invalidCalibrationSession},
      {"begin with nil round", DisplayCalibrationBeginRound{referenceSession(), allZeroUUID, phone},
       invalidCalibrationCommand},
      {"begin with nil camera", DisplayCalibrationBeginRound{referenceSession(), uuidNumber(7), zeroDevice()},
       invalidCalibrationCommand},
      {"begin with a camera not in the session", DisplayCalibrationBeginRound{referenceSession(), uuidNumber(7), d1},
       invalidCalibrationCommand},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { validate(c.command); }), c.expected) << c.name;
  }
}

// A valid surface: a 3840x2160 mode at scale 2.0 and 60 Hz on a macOS receiver whose native size
// and maximum refresh rate match that mode exactly, so raising any value in the mode exceeds a
// capability.
CalibrationSurfaceValidation surface() {
  ReceiverCapabilities capabilities;
  capabilities.platform = DevicePlatform::macOS;
  capabilities.nativeWidth = 3840;
  capabilities.nativeHeight = 2160;
  capabilities.maximumRefreshRate = 60;
  return {uuidNumber(1), uuidNumber(2), d1, {3840, 2160, 2.0, 60}, capabilities};
}

// Every failure in this test is reported as invalidCalibrationSurface, whichever field caused it.
TEST(CalibrationSurfaceMessageCheck, ModeMustFitTheCapabilities) {
  struct Case {
    std::string name;
    std::function<void(CalibrationSurfaceValidation&)> change;
    bool valid;
  };
  // The stream-dimension cases show that a maximum stream dimension equal to the mode's long edge,
  // 3840, passes, while 2560 is too small.
  const std::vector<Case> cases{
      {"4K at 60", [](auto&) {}, true},
      {"stream dimension equal to the long edge", [](auto& s) { s.capabilities.maximumStreamPixelDimension = 3840; },
       true},
      {"nil session", [](auto& s) { s.sessionID = allZeroUUID; }, false},
      {"nil challenge", [](auto& s) { s.challengeID = allZeroUUID; }, false},
      {"nil receiver", [](auto& s) { s.receiverID = zeroDevice(); }, false},
      {"bad display mode", [](auto& s) { s.displayMode.refreshRate = 241; }, false},
      {"input bits above 63", [](auto& s) { s.capabilities.remoteInputCapabilities = RemoteInputCapabilities{64}; },
       false},
      {"native size out of range", [](auto& s) { s.capabilities.nativeWidth = 319; }, false},
      {"stream dimension 2560 for a 3840 mode", [](auto& s) { s.capabilities.maximumStreamPixelDimension = 2560; },
       false},
      {"mode wider than native", [](auto& s) { s.displayMode.pixelWidth = 4096; }, false},
      {"mode faster than the screen",
       [](auto& s) {
         // The mode is raised and the maximum is lowered, so the mode exceeds what the screen
         // reports it can do.
         s.displayMode.refreshRate = 120;
         s.capabilities.maximumRefreshRate = 100;
       },
       false},
  };
  for (const Case& c : cases) {
    // A fresh surface is built for each case, so every change is applied on its own.
    CalibrationSurfaceValidation s = surface();
    c.change(s);
    EXPECT_EQ(failureOf([&] { validate(s); }), c.valid ? std::nullopt : std::optional(invalidCalibrationSurface))
        << c.name;
  }
}

// The readiness record has to come from the same device it names, that device must be on iOS, and
// every permission and capability has to be present.
TEST(CalibrationSensorMessageCheck, OnlyAReadyIPhoneWithItsOwnMicrophone) {
  auto ready = [] {
    // The valid profile is a built-in microphone at the bottom, sampling at 48000 Hz with one
    // channel; the failing cases show that a wired route and 8000 Hz are refused.
    ReferenceMicrophoneProfile microphone{ReferenceMicrophoneRouteKind::builtIn,
                                          std::nullopt,
                                          ReferenceMicrophoneOrientation::bottom,
                                          48000,
                                          1,
                                          true,
                                          uuidNumber(5)};
    // The readiness names phone, which matches the sender in the valid case; sending it from d1
    // fails.
    return ReferenceCalibrationSensorReadiness{phone, true, true, true, uuidNumber(6), microphone};
  };
  struct Case {
    std::string name;
    std::function<void(ReferenceCalibrationSensorReadiness&)> change;
    DeviceID sender;
    DevicePlatform platform;
    bool valid;
  };
  const std::vector<Case> cases{
      {"ready iPhone", [](auto&) {}, phone, DevicePlatform::iOS, true},
      {"reported by another device", [](auto&) {}, d1, DevicePlatform::iOS, false},
      {"from a Mac", [](auto&) {}, phone, DevicePlatform::macOS, false},
      {"from an iPad", [](auto&) {}, phone, DevicePlatform::iPadOS, false},
      {"no rear camera", [](auto& r) { r.supportsRearCamera = false; }, phone, DevicePlatform::iOS, false},
      {"no camera permission", [](auto& r) { r.cameraPermissionGranted = false; }, phone, DevicePlatform::iOS, false},
      {"no microphone permission", [](auto& r) { r.microphonePermissionGranted = false; }, phone, DevicePlatform::iOS,
       false},
      {"nil camera revision", [](auto& r) { r.cameraConfigurationRevision = allZeroUUID; }, phone, DevicePlatform::iOS,
       false},
      {"wired microphone", [](auto& r) { r.microphoneProfile.routeKind = ReferenceMicrophoneRouteKind::wired; }, phone,
       DevicePlatform::iOS, false},
      {"unusable sample rate", [](auto& r) { r.microphoneProfile.sampleRate = 8000; }, phone, DevicePlatform::iOS,
       false},
  };
  for (const Case& c : cases) {
    ReferenceCalibrationSensorReadiness readiness = ready();
    c.change(readiness);
    EXPECT_EQ(failureOf([&] { validate(readiness, c.sender, c.platform); }),
              c.valid ? std::nullopt : std::optional(invalidCalibrationSensor))
        << c.name;
  }
}

// Dispatches on the message kind. Non-calibration kinds are not checked, so even negative
// statistics pass. A calibration observation is checked without its session, which is why a round
// from another session passes here.
TEST(CalibrationPayloadCheck, ChecksEachCalibrationKindAndPassesTheRest) {
  DisplayCalibrationRound badRound = referenceRound();
  badRound.imageSize = {63, 1000};
  CalibrationSurfaceValidation badSurface = surface();
  // A nil challenge identifier fails surface validation, as the surface test shows.
  badSurface.challengeID = allZeroUUID;
  struct Case {
    std::string name;
    ControlMessage message;
    std::optional<ProtocolValidationError> expected;
  };
  const std::vector<Case> cases{
      {"statistics unchecked", ControlMessage{ControlMessage::Statistics{ReceiverStatistics{-5}}}, std::nullopt},
      {"command", ControlMessage{ControlMessage::CalibrationCommand{DisplayCalibrationFinish{allZeroUUID}}},
       invalidCalibrationCommand},
      {"observation", ControlMessage{ControlMessage::CalibrationObservation{badRound}}, invalidCalibrationImageSize},
      {"observation of another session passes here", ControlMessage{ControlMessage::CalibrationObservation{[] {
         // The round is valid on its own and differs only in its session identifier.
         DisplayCalibrationRound r = referenceRound();
         r.sessionID = uuidNumber(3);
         return r;
       }()}},
       std::nullopt},
      {"declined", ControlMessage{ControlMessage::CalibrationDeclined{uuidNumber(1), uuidNumber(2), phone}},
       std::nullopt},
      {"declined with nil round",
       ControlMessage{ControlMessage::CalibrationDeclined{uuidNumber(1), allZeroUUID, phone}},
       invalidCalibrationCommand},
      {"declined with nil camera",
       ControlMessage{ControlMessage::CalibrationDeclined{uuidNumber(1), uuidNumber(2), zeroDevice()}},
       invalidCalibrationCommand},
      {"surface request", ControlMessage{ControlMessage::CalibrationSurfaceValidationRequest{badSurface}},
       invalidCalibrationSurface},
      {"surface response, refused or not",
       ControlMessage{ControlMessage::CalibrationSurfaceValidationResponse{badSurface, false}},
       invalidCalibrationSurface},
      {"good surface response", ControlMessage{ControlMessage::CalibrationSurfaceValidationResponse{surface(), true}},
       std::nullopt},
  };
  // Each case is validated through the payload entry point alone, never through the session-aware
  // checks.
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { validateCalibrationPayload(c.message); }), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
