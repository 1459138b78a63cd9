// label: listener-localization
#include "core/localization/speaker_placement_change_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/codec/json_codec.h"
#include "tests/core/localization/listener_localization_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace localization_test;
using Decision = SpeakerPlacementChangeDecision;
using Evidence = SpeakerPlacementMotionEvidence;

// At rest and unmoved, with sensors.
Evidence still() { return {microphone(1), kRevision, 0, 0, 0, 0, true}; }

// From the rows, each of attitude 7°, acceleration 0.12 g and rotation 0.8 rad/s counts as
// movement at its threshold. After movement, a rest under 1500 ms means waiting, and 1500 ms or
// more means recalibration.
TEST(SpeakerPlacementChangeDetector, DecidesByMovementAndRest) {
  const struct {
    const char* why;
    std::function<void(Evidence&)> edit;
    Decision expected;
  } rows[] = {
      {"still", [](Evidence&) {}, Decision::unchanged},
      {"attitude 7", [](Evidence& e) { e.attitudeDeltaDegrees = 7.0; }, Decision::waitUntilStable},
      {"acceleration 0.12", [](Evidence& e) { e.peakUserAccelerationG = 0.12; }, Decision::waitUntilStable},
      {"rotation 0.8", [](Evidence& e) { e.peakRotationRateRadiansPerSecond = 0.8; }, Decision::waitUntilStable},
      {"each just below its threshold",
       [](Evidence& e) {
         // Every value sits just under its threshold with a long rest, and the result stays
         // unchanged: rest only matters once movement is seen.
         e.attitudeDeltaDegrees = 6.9999;
         e.peakUserAccelerationG = 0.1199;
         e.peakRotationRateRadiansPerSecond = 0.7999;
         e.stableDurationMilliseconds = 5000;
       },
       Decision::unchanged},
      {"moved, rested 1499 ms",
       [](Evidence& e) {
         e.attitudeDeltaDegrees = 30;
         e.stableDurationMilliseconds = 1499;
       },
       Decision::waitUntilStable},
      {"moved, rested 1500 ms",
       [](Evidence& e) {
         e.peakRotationRateRadiansPerSecond = 2;
         e.stableDurationMilliseconds = 1500;
       },
       Decision::recalibrationRequired},
      // Kept as the protocol has it: no sensors, no evidence of movement.
      {"no sensors, attitude 170, no rest",
       [](Evidence& e) {
         // Without sensors the decision is unchanged even for a 170° attitude change. The next row
         // shows the same for large acceleration and a long rest.
         e.sensorAvailable = false;
         e.attitudeDeltaDegrees = 170;
       },
       Decision::unchanged},
      {"no sensors, moved and rested",
       [](Evidence& e) {
         e.sensorAvailable = false;
         e.peakUserAccelerationG = 3;
         e.stableDurationMilliseconds = 60000;
       },
       Decision::unchanged},
  };
  for (const auto& row : rows) {
    // Every row starts from still(), so only the edited fields differ from an unmoved device at
    // rest.
    Evidence evidence = still();
    row.edit(evidence);
    EXPECT_EQ(SpeakerPlacementChangeDetector::decide(evidence), row.expected) << row.why;
  }
  // Decisions encode as their case names, and decoding is case-sensitive.
  EXPECT_EQ(json::toJson(Decision::recalibrationRequired), "recalibrationRequired");
  EXPECT_EQ(json::fromJson<Decision>(json::Json("waitUntilStable")), Decision::waitUntilStable);
  EXPECT_THROW(json::fromJson<Decision>(json::Json("WaitUntilStable")), Failure<json::JsonError>);
}

// The rows fix the accepted ranges: attitude 0–180°, acceleration 0–20 g, rotation 0–100 rad/s,
// rest ≥ 0, a non-zero device and a revision of at least 1. Negative zero passes, and the ranges
// hold even without sensors.
TEST(SpeakerPlacementMotionEvidenceValidation, EveryFaultIsAnInvalidObservationBeforeAnyDecision) {
  const struct {
    const char* why;
    std::function<void(Evidence&)> edit;
    bool valid;
  } rows[] = {
      {"largest values", [](Evidence& e) {
         e.attitudeDeltaDegrees = 180;
         e.peakUserAccelerationG = 20;
         e.peakRotationRateRadiansPerSecond = 100;
       },
       true},
      {"negative zeros", [](Evidence& e) {
         e.attitudeDeltaDegrees = -0.0;
         e.peakUserAccelerationG = -0.0;
         e.peakRotationRateRadiansPerSecond = -0.0;
       },
       true},
      {"all-zero device", [](Evidence& e) { e.deviceID = DeviceID{}; }, false},
      {"revision 0", [](Evidence& e) { e.placementRevision = 0; }, false},
      {"attitude 180.001", [](Evidence& e) { e.attitudeDeltaDegrees = 180.001; }, false},
      {"attitude 190 without sensors", [](Evidence& e) {
         e.attitudeDeltaDegrees = 190;
         e.sensorAvailable = false;
       },
       false},
      {"acceleration 20.001", [](Evidence& e) { e.peakUserAccelerationG = 20.001; }, false},
      {"rotation 100.001", [](Evidence& e) { e.peakRotationRateRadiansPerSecond = 100.001; }, false},
      {"negative attitude", [](Evidence& e) { e.attitudeDeltaDegrees = -0.001; }, false},
      {"NaN acceleration", [](Evidence& e) { e.peakUserAccelerationG = nan; }, false},
      {"infinite rotation", [](Evidence& e) { e.peakRotationRateRadiansPerSecond = inf; }, false},
      {"negative rest", [](Evidence& e) { e.stableDurationMilliseconds = -1; }, false},
  };
  for (const auto& row : rows) {
    Evidence evidence = still();
    row.edit(evidence);
    std::optional<E> expected = row.valid ? std::nullopt : std::optional(E::invalidObservation);
    EXPECT_EQ(failureOf([&] { evidence.validate(); }), expected) << row.why;
    // decide refuses exactly the evidence validate refuses, with the same error, so validation
    // comes before any decision.
    EXPECT_EQ(failureOf([&] { SpeakerPlacementChangeDetector::decide(evidence); }), expected) << row.why;
  }

  const Uuid deviceSession = uuid("7A8B9C0D-1E2F-4031-8425-36475869708A");
  Evidence invalid = still();
  invalid.placementRevision = 0;
  EXPECT_EQ(failureOf([&] { SpeakerPlacementMotionReport{deviceSession, still()}.validate(); }), std::nullopt);
  EXPECT_EQ(failureOf([&] { SpeakerPlacementMotionReport{deviceSession, invalid}.validate(); }),
            E::invalidObservation);
  // With both the session ID and the evidence invalid, the session error is the one reported, so
  // the binding is checked first.
  EXPECT_EQ(failureOf([&] { SpeakerPlacementMotionReport{allZeroUUID, invalid}.validate(); }),
            E::invalidSessionBinding);
}

}  // namespace
}  // namespace quorvex
