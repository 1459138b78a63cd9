// label: protocol
#include "core/reference_capture/reference_calibration_evidence.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/codec/json_codec.h"
#include "core/reference_capture/reference_handheld_stability.h"

namespace quorvex {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Uuid uuid(const char* text) { return *Uuid::parse(text); }

ReferenceHandheldMotionSample stillSample() {
  return {1.5, -2.0, 0.1, 0.02, 2400, true};
}

ReferenceMicrophoneProfile usableProfile() {
  return {ReferenceMicrophoneRouteKind::builtIn, 3, ReferenceMicrophoneOrientation::back, 48000.0, 1, true,
          uuid("5B1D3C52-7A9E-4B4F-9B1E-2F1C9E0D8A11")};
}

ReferenceCalibrationSensorReadiness readyPhone() {
  return {DeviceID{uuid("0F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A")}, true, true, true,
          uuid("A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9"), usableProfile()};
}

struct SampleCase {
  const char* fault;
  std::function<void(ReferenceHandheldMotionSample&, ReferenceHandheldStabilityPolicy&)> change;
  bool accepted;
};

TEST(ReferenceHandheldStabilityPolicyAccepts, JudgesLimitsInclusivelyAndRefusesBrokenInput) {
  const SampleCase cases[] = {
      {"every reading exactly at its limit",
       [](auto& s, auto&) { s = {7.0, -10.0, 0.8, 0.12, 2000, true}; }, true},
      {"negative readings at their limits", [](auto& s, auto&) { s = {-7.0, 10.0, -0.8, -0.12, 2000, true}; }, true},
      {"stable one millisecond too short", [](auto& s, auto&) { s.stableDurationMilliseconds = 1999; }, false},
      {"marker lock lost", [](auto& s, auto&) { s.cameraMarkerLockMaintained = false; }, false},
      {"roll over its limit", [](auto& s, auto&) { s.rollDeviationDegrees = 7.0001; }, false},
      {"pitch over its limit", [](auto& s, auto&) { s.pitchDeviationDegrees = -10.01; }, false},
      {"rotation over its limit", [](auto& s, auto&) { s.rotationRateRadiansPerSecond = 0.81; }, false},
      {"acceleration over its limit", [](auto& s, auto&) { s.userAccelerationG = -0.13; }, false},
      {"NaN reading", [](auto& s, auto&) { s.rotationRateRadiansPerSecond = nan; }, false},
      {"infinite reading", [](auto& s, auto&) { s.userAccelerationG = -inf; }, false},
      {"negative maximum", [](auto&, auto& p) { p.maximumRollDeviationDegrees = -1; }, false},
      {"infinite maximum", [](auto&, auto& p) { p.maximumPitchDeviationDegrees = inf; }, false},
      {"NaN maximum", [](auto&, auto& p) { p.maximumUserAccelerationG = nan; }, false},
      {"negative minimum duration", [](auto& s, auto& p) {
         p.minimumStableDurationMilliseconds = -1;
         s.stableDurationMilliseconds = 0;
       }, false},
      {"zero minimum with a zero-length stretch", [](auto& s, auto& p) {
         p.minimumStableDurationMilliseconds = 0;
         s.stableDurationMilliseconds = 0;
       }, true},
  };
  for (const auto& c : cases) {
    ReferenceHandheldMotionSample sample = stillSample();
    ReferenceHandheldStabilityPolicy policy = ReferenceHandheldStabilityPolicy::standard;
    c.change(sample, policy);
    EXPECT_EQ(policy.accepts(sample), c.accepted) << c.fault;
  }
}

TEST(ReferenceHandheldMotionSampleJson, RoundTripsWithEveryKeyRequired) {
  ReferenceHandheldMotionSample sample = stillSample();
  EXPECT_EQ(json::encode(sample),
            R"({"cameraMarkerLockMaintained":true,"pitchDeviationDegrees":-2.0,"rollDeviationDegrees":1.5,)"
            R"("rotationRateRadiansPerSecond":0.1,"stableDurationMilliseconds":2400,"userAccelerationG":0.02})");
  EXPECT_EQ(json::decode<ReferenceHandheldMotionSample>(json::encode(sample)), sample);
  EXPECT_THROW(json::decode<ReferenceHandheldMotionSample>(
                   R"({"rollDeviationDegrees":1,"pitchDeviationDegrees":1,"rotationRateRadiansPerSecond":1,)"
                   R"("userAccelerationG":1,"cameraMarkerLockMaintained":true})"),
               Failure<json::JsonError>);
}

struct ProfileCase {
  const char* fault;
  std::function<void(ReferenceMicrophoneProfile&)> change;
  bool usable;
};

TEST(ReferenceMicrophoneProfileUsability, NeedsTheBuiltInMicrophoneAtAKnownRate) {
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
  ReferenceCalibrationCaptureEvidence evidence{uuid("A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9"), stillSample()};
  EXPECT_TRUE(evidence.isAcceptableForCalibration());

  evidence.handheldMotionSample.stableDurationMilliseconds = 2000;
  EXPECT_TRUE(evidence.isAcceptableForCalibration());
  evidence.handheldMotionSample.stableDurationMilliseconds = 1999;
  EXPECT_FALSE(evidence.isAcceptableForCalibration());

  evidence.handheldMotionSample = stillSample();
  evidence.handheldMotionSample.cameraMarkerLockMaintained = false;
  EXPECT_FALSE(evidence.isAcceptableForCalibration());

  evidence.handheldMotionSample = stillSample();
  evidence.cameraConfigurationRevision = allZeroUUID;
  EXPECT_FALSE(evidence.isAcceptableForCalibration());
}

TEST(ReferenceCalibrationSensorReadinessJson, RoundTripsAndOmitsAnAbsentDataSource) {
  ReferenceCalibrationSensorReadiness readiness = readyPhone();
  EXPECT_EQ(json::decode<ReferenceCalibrationSensorReadiness>(json::encode(readiness)), readiness);

  readiness.microphoneProfile.dataSourceIdentifier.reset();
  json::Json profile = json::toJson(readiness.microphoneProfile);
  EXPECT_FALSE(profile.contains("dataSourceIdentifier"));
  EXPECT_EQ(profile["routeKind"], "builtIn");
  EXPECT_EQ(profile["orientation"], "back");
  EXPECT_EQ(profile["routeRevision"], "5B1D3C52-7A9E-4B4F-9B1E-2F1C9E0D8A11");

  profile["dataSourceIdentifier"] = nullptr;
  EXPECT_EQ(json::fromJson<ReferenceMicrophoneProfile>(profile), readiness.microphoneProfile);

  // Decoding checks shape only: an unusable profile still reads.
  profile["channelCount"] = 0;
  EXPECT_EQ(json::fromJson<ReferenceMicrophoneProfile>(profile).channelCount, 0);

  profile["dataSourceIdentifier"] = 4294967296;  // one past the unsigned 32-bit range
  EXPECT_THROW(json::fromJson<ReferenceMicrophoneProfile>(profile), Failure<json::JsonError>);
  profile["dataSourceIdentifier"] = 1;
  profile["routeKind"] = "speaker";
  EXPECT_THROW(json::fromJson<ReferenceMicrophoneProfile>(profile), Failure<json::JsonError>);
}

TEST(ReferenceCalibrationCaptureEvidenceJson, RefusesToWriteANonFiniteReading) {
  ReferenceCalibrationCaptureEvidence evidence{uuid("A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9"), stillSample()};
  EXPECT_EQ(json::decode<ReferenceCalibrationCaptureEvidence>(json::encode(evidence)), evidence);
  evidence.handheldMotionSample.rollDeviationDegrees = nan;
  EXPECT_THROW(json::encode(evidence), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
