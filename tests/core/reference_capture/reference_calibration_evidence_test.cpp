// label: reference-calibration
#include "core/reference_capture/reference_calibration_evidence.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "core/codec/json_codec.h"
#include "core/reference_capture/reference_handheld_stability.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Non-finite values used to show that rates and readings must be finite.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Dereferences the parse result without checking it, so every literal passed in must parse.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

ReferenceHandheldMotionSample stillSample() {
  // The fields are roll, pitch, rotation rate, user acceleration, stable milliseconds and marker
  // lock. Each reading is inside the standard limits, and 2400 ms is over the 2000 ms minimum.
  return {1.5, -2.0, 0.1, 0.02, 2400, true};
}

ReferenceMicrophoneProfile usableProfile() {
  // A built-in, back-facing microphone at 48000 Hz with one channel, a confirmed selected source
  // and a non-zero route revision. Each profile case changes one part of it.
  return {ReferenceMicrophoneRouteKind::builtIn, 3, ReferenceMicrophoneOrientation::back, 48000.0, 1, true,
          uuid("5B1D3C52-7A9E-4B4F-9B1E-2F1C9E0D8A11")};
}

ReferenceCalibrationSensorReadiness readyPhone() {
  // The three flags are rear camera support, camera permission and microphone permission, followed
  // by a non-zero camera revision and the usable profile.
  return {DeviceID{uuid("0F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A")}, true, true, true,
          uuid("A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9"), usableProfile()};
}

struct ProfileCase {
  const char* fault;
  std::function<void(ReferenceMicrophoneProfile&)> change;
  bool usable;
};

TEST(ReferenceMicrophoneProfileUsability, NeedsTheBuiltInMicrophoneAtAKnownRate) {
  // The rate must be finite and inside 44100 to 192000 inclusive. Channels must be 1 to 8. Only
  // the builtIn route passes. An unconfirmed selection fails only when a data source is named, and
  // the route revision must not be all zero.
  const ProfileCase cases[] = {
      {"lowest rate, one channel", [](auto& p) { p.sampleRate = 44100; }, true},
      {"highest rate, eight channels", [](auto& p) { p.sampleRate = 192000; p.channelCount = 8; }, true},
      {"rate just below", [](auto& p) { p.sampleRate = 44099.999; }, false},
      {"rate just above", [](auto& p) { p.sampleRate = 192000.001; }, false},
      {"infinite rate", [](auto& p) { p.sampleRate = inf; }, false},
      {"NaN rate", [](auto& p) { p.sampleRate = nan; }, false},
      {"no channels", [](auto& p) { p.channelCount = 0; }, false},
      {"nine channels", [](auto& p) { p.channelCount = 9; }, false},
      {"negative channels", [](auto& p) { p.channelCount = -1; }, false},
      {"wired route", [](auto& p) { p.routeKind = ReferenceMicrophoneRouteKind::wired; }, false},
      {"usb route", [](auto& p) { p.routeKind = ReferenceMicrophoneRouteKind::usb; }, false},
      {"bluetooth route", [](auto& p) { p.routeKind = ReferenceMicrophoneRouteKind::bluetooth; }, false},
      {"AirPlay route", [](auto& p) { p.routeKind = ReferenceMicrophoneRouteKind::airPlay; }, false},
      {"unknown route", [](auto& p) { p.routeKind = ReferenceMicrophoneRouteKind::unknown; }, false},
      {"selected source unconfirmed", [](auto& p) { p.selectedDataSourceConfirmed = false; }, false},
      {"no selected source, unconfirmed", [](auto& p) {
         p.dataSourceIdentifier.reset();
         p.selectedDataSourceConfirmed = false;
       }, true},
      {"all-zero route revision", [](auto& p) { p.routeRevision = allZeroUUID; }, false},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh usable profile, so only the fault it names is present.
    ReferenceMicrophoneProfile profile = usableProfile();
    c.change(profile);
    EXPECT_EQ(profile.isUsableForCalibration(), c.usable) << c.fault;
  }
}

struct ReadinessCase {
  const char* fault;
  std::function<void(ReferenceCalibrationSensorReadiness&)> change;
};

TEST(ReferenceCalibrationSensorReadinessCheck, EveryFlagRevisionAndTheProfileMustHold) {
  EXPECT_TRUE(readyPhone().isReadyForCalibration());
  // Each case breaks exactly one requirement, and any single one is enough to make the phone not
  // ready.
  const ReadinessCase cases[] = {
      {"no rear camera", [](auto& r) { r.supportsRearCamera = false; }},
      {"camera not permitted", [](auto& r) { r.cameraPermissionGranted = false; }},
      {"microphone not permitted", [](auto& r) { r.microphonePermissionGranted = false; }},
      {"all-zero camera revision", [](auto& r) { r.cameraConfigurationRevision = allZeroUUID; }},
      {"unusable microphone", [](auto& r) { r.microphoneProfile.routeKind = ReferenceMicrophoneRouteKind::usb; }},
  };
  for (const auto& c : cases) {
    ReferenceCalibrationSensorReadiness readiness = readyPhone();
    c.change(readiness);
    EXPECT_FALSE(readiness.isReadyForCalibration()) << c.fault;
  }
}

TEST(ReferenceCalibrationCaptureEvidenceCheck, UsesTheStandardPolicyAndARevision) {
  // Evidence pairs a camera revision with a motion sample and is judged against the standard
  // stability policy.
  ReferenceCalibrationCaptureEvidence evidence{uuid("A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9"), stillSample()};
  EXPECT_TRUE(evidence.isAcceptableForCalibration());

  evidence.handheldMotionSample.stableDurationMilliseconds = 2000;
  EXPECT_TRUE(evidence.isAcceptableForCalibration());
  // The minimum stable duration is inclusive: 2000 ms passes and 1999 ms fails.
  evidence.handheldMotionSample.stableDurationMilliseconds = 1999;
  EXPECT_FALSE(evidence.isAcceptableForCalibration());

  evidence.handheldMotionSample = stillSample();
  evidence.handheldMotionSample.cameraMarkerLockMaintained = false;
  EXPECT_FALSE(evidence.isAcceptableForCalibration());

  evidence.handheldMotionSample = stillSample();
  // With the sample restored, the all-zero camera revision alone makes the evidence unacceptable.
  evidence.cameraConfigurationRevision = allZeroUUID;
  EXPECT_FALSE(evidence.isAcceptableForCalibration());
}

struct BindingCase {
  const char* fault;
  // Gets mutable copies of the session, phone, camera revision and optional route that will be
  // probed, and changes one of them.
  std::function<void(Uuid&, DeviceID&, Uuid&, std::optional<Uuid>&)> change;
  bool matches;
};

TEST(ReferenceCalibrationEvidenceBindingMatches, EveryIdentifierAndTheMicrophoneRouteMustAgree) {
  const Uuid session = uuid("3C0A91E2-6B7D-4F10-A2C3-0D4E5F607182");
  const DeviceID phone{uuid("0F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A")};
  const Uuid camera = uuid("A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9");
  const Uuid route = uuid("5B1D3C52-7A9E-4B4F-9B1E-2F1C9E0D8A11");
  const Uuid other = uuid("77777777-7777-4777-8777-777777777777");
  // Fields in order: session, reference phone, camera configuration revision and optional
  // microphone route.
  const ReferenceCalibrationEvidenceBinding withRoute{session, phone, camera, route};
  const ReferenceCalibrationEvidenceBinding withoutRoute{session, phone, camera, std::nullopt};

  // Every identifier must be equal. The optional route is compared as an optional, so a missing
  // route never matches a present one, and the reverse holds too.
  const BindingCase cases[] = {
      {"the same measurement", [](auto&, auto&, auto&, auto&) {}, true},
      {"another session", [&](auto& s, auto&, auto&, auto&) { s = other; }, false},
      {"another reference phone", [&](auto&, auto& d, auto&, auto&) { d = DeviceID{other}; }, false},
      {"another camera configuration", [&](auto&, auto&, auto& c, auto&) { c = other; }, false},
      {"another microphone route", [&](auto&, auto&, auto&, auto& m) { m = other; }, false},
      {"a measurement without microphone", [](auto&, auto&, auto&, auto& m) { m.reset(); }, false},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case, so a change made by one case cannot leak into the next.
    Uuid s = session, cam = camera;
    DeviceID d = phone;
    std::optional<Uuid> m = route;
    c.change(s, d, cam, m);
    EXPECT_EQ(withRoute.matches(s, d, cam, m), c.matches) << c.fault;
  }

  EXPECT_TRUE(withoutRoute.matches(session, phone, camera, std::nullopt));
  EXPECT_FALSE(withoutRoute.matches(session, phone, camera, route));
  // A present route never matches a binding without one, whatever its value.
  EXPECT_FALSE(withoutRoute.matches(session, phone, camera, allZeroUUID));

  // Matching only compares: all-zero identifiers are not refused here.
  const ReferenceCalibrationEvidenceBinding unset{allZeroUUID, DeviceID{allZeroUUID}, allZeroUUID, allZeroUUID};
  EXPECT_TRUE(unset.matches(allZeroUUID, DeviceID{allZeroUUID}, allZeroUUID, allZeroUUID));
  // Equality of bindings includes the route, so the two bindings differ only by it.
  EXPECT_NE(withRoute, withoutRoute);
}

TEST(ReferenceCalibrationSensorReadinessJson, RoundTripsAndOmitsAnAbsentDataSource) {
  ReferenceCalibrationSensorReadiness readiness = readyPhone();
  // A full encode and decode must give back an equal readiness.
  EXPECT_EQ(json::decode<ReferenceCalibrationSensorReadiness>(json::encode(readiness)), readiness);

  readiness.microphoneProfile.dataSourceIdentifier.reset();
  json::Json profile = json::toJson(readiness.microphoneProfile);
  // An absent data source is left out of the encoding rather than written as null.
  EXPECT_FALSE(profile.contains("dataSourceIdentifier"));
  EXPECT_EQ(profile["routeKind"], "builtIn");
  EXPECT_EQ(profile["orientation"], "back");
  EXPECT_EQ(profile["routeRevision"], "5B1D3C52-7A9E-4B4F-9B1E-2F1C9E0D8A11");

  profile["dataSourceIdentifier"] = nullptr;
  // An explicit null decodes the same as a missing key.
  EXPECT_EQ(json::fromJson<ReferenceMicrophoneProfile>(profile), readiness.microphoneProfile);

  // Decoding checks shape only: an unusable profile still reads.
  profile["channelCount"] = 0;
  EXPECT_EQ(json::fromJson<ReferenceMicrophoneProfile>(profile).channelCount, 0);

  profile["dataSourceIdentifier"] = 4294967296;  // one past the unsigned 32-bit range
  EXPECT_THROW(json::fromJson<ReferenceMicrophoneProfile>(profile), Failure<json::JsonError>);
  profile["dataSourceIdentifier"] = 1;
  // A route name that is not a known case fails decoding.
  profile["routeKind"] = "speaker";
  EXPECT_THROW(json::fromJson<ReferenceMicrophoneProfile>(profile), Failure<json::JsonError>);
}

TEST(ReferenceCalibrationCaptureEvidenceJson, RefusesToWriteANonFiniteReading) {
  ReferenceCalibrationCaptureEvidence evidence{uuid("A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9"), stillSample()};
  // Finite evidence round-trips. Encoding throws as soon as one reading is NaN, so a non-finite
  // value is never written out.
  EXPECT_EQ(json::decode<ReferenceCalibrationCaptureEvidence>(json::encode(evidence)), evidence);
  evidence.handheldMotionSample.rollDeviationDegrees = nan;
  EXPECT_THROW(json::encode(evidence), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
