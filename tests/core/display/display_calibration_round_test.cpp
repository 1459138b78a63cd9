// label: display-calibration
#include "core/display/display_calibration_round.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "core/display/display_calibration_session.h"
#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::axisAligned;
using testing::deviceNumber;
using testing::observation;
using testing::uuidNumber;
using testing::zeroDevice;
using enum DisplayCalibrationError;

// Evidence that validate accepts at its limits. Per the cases, a stable duration of 1999 ms and a
// roll of -7.01 fail where 2000 and -7 pass, and losing the marker lock also fails.
ReferenceHandheldMotionSample steadySample() { return {-7, 10, 0.8, 0.12, 2000, true}; }

// Two observations of different displays in a 1920×1080 image, with no reference evidence;
// validate accepts it as it stands.
DisplayCalibrationRound validRound() {
  return {uuidNumber(1),
          uuidNumber(2),
          deviceNumber(100),
          {1920, 1080},
          {observation(deviceNumber(1), axisAligned(0.1, 0.3, 0.4, 0.6)),
           observation(deviceNumber(2), axisAligned(0.5, 0.3, 0.8, 0.6))},
          std::nullopt};
}

// Returns the DisplayCalibrationError thrown by validate, or nullopt if the round passes.
std::optional<DisplayCalibrationError> failureOf(const DisplayCalibrationRound& round) {
  try {
    round.validate();
    return std::nullopt;
  } catch (const Failure<DisplayCalibrationError>& failure) {
    return failure.error();
  }
}

// Paired cases fix the order of checks. The session ID comes before the round ID. The camera and
// the image size each come before the observation count. The count comes before duplicate
// displays, six copies of one display report the count. Duplicates and reference evidence both
// come before the checks on individual observations.
TEST(DisplayCalibrationRoundCheck, ReportsTheEarliestFault) {
  const DisplayCalibrationObservation bad = observation(deviceNumber(3), axisAligned(0, 0, 2, 1), 0.01);
  struct Case {
    std::string name;
    std::function<void(DisplayCalibrationRound&)> change;
    std::optional<DisplayCalibrationError> expected;
  };
  const std::vector<Case> cases{
      {"valid without evidence", [](auto&) {}, std::nullopt},
      {"displays of no session", [](auto& r) { r.observations[0].displayID = deviceNumber(77); }, std::nullopt},
      {"steady evidence at the bounds",
       [](auto& r) {
         r.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{uuidNumber(9), steadySample()};
       },
       std::nullopt},
      {"zero session and round",
       [](auto& r) {
         r.sessionID = allZeroUUID;
         r.roundID = allZeroUUID;
       },
       invalidSessionID},
      {"zero round", [](auto& r) { r.roundID = allZeroUUID; }, invalidRoundID},
      {"zero camera before a count fault",
       [](auto& r) {
         r.cameraID = zeroDevice();
         r.observations.resize(1);
       },
       unauthorizedCamera},
      {"image size before count",
       [](auto& r) {
         r.imageSize = {63, 64};
         r.observations.resize(1);
       },
       invalidImageSize},
      {"one observation", [](auto& r) { r.observations.resize(1); }, invalidObservationCount},
      {"six observations", [&](auto& r) { r.observations.assign(6, bad); }, invalidObservationCount},
      {"two observations of one display, each invalid",
       [&](auto& r) {
         // Both entries name device 3 and each is invalid on its own, yet the duplicate is what
         // gets reported.
         r.observations = {bad, bad};
       },
       duplicateDisplayID},
      {"zero revision before a bad observation",
       [&](auto& r) {
         r.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{allZeroUUID, steadySample()};
         r.observations[1] = bad;
       },
       invalidReferenceEvidence},
      {"stable for 1999 ms",
       [](auto& r) {
         auto sample = steadySample();
         sample.stableDurationMilliseconds = 1999;
         r.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{uuidNumber(9), sample};
       },
       invalidReferenceEvidence},
      {"rolled by -7.01",
       [](auto& r) {
         auto sample = steadySample();
         sample.rollDeviationDegrees = -7.01;
         r.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{uuidNumber(9), sample};
       },
       invalidReferenceEvidence},
      {"marker lock lost",
       [](auto& r) {
         auto sample = steadySample();
         sample.cameraMarkerLockMaintained = false;
         r.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{uuidNumber(9), sample};
       },
       invalidReferenceEvidence},
      {"second observation's confidence passed through", [](auto& r) { r.observations[1].confidence = 0.01; },
       invalidConfidence},
      {"observation error of the first bad one",
       [](auto& r) {
         r.observations[0].corners.topLeft.x = 2;
         r.observations[1].confidence = 0.01;
       },
       invalidNormalizedPoint},
  };
  for (const Case& c : cases) {
    DisplayCalibrationRound round = validRound();
    c.change(round);
    EXPECT_EQ(failureOf(round), c.expected) << c.name;
  }
}

// Absent evidence is left out of the text, and an explicit null decodes as absent. Observations
// keep their given order: device 0, appended last, stays third.
TEST(DisplayCalibrationRoundJson, OmitsAbsentEvidenceReadsNullAsAbsentAndKeepsOrder) {
  DisplayCalibrationRound round = validRound();
  round.observations.push_back(observation(deviceNumber(0), axisAligned(0.1, 0.7, 0.3, 0.9)));
  json::Json encoded = json::toJson(round);
  EXPECT_FALSE(encoded.contains("referenceCaptureEvidence"));
  DisplayCalibrationRound decoded = json::fromJson<DisplayCalibrationRound>(encoded);
  EXPECT_EQ(decoded, round);
  EXPECT_EQ(decoded.observations[2].displayID, deviceNumber(0));

  encoded["referenceCaptureEvidence"] = nullptr;
  EXPECT_EQ(json::fromJson<DisplayCalibrationRound>(encoded), round);

  round.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{uuidNumber(9), steadySample()};
  encoded = json::toJson(round);
  // The revision ID inside the evidence is written as canonical text.
  EXPECT_EQ(encoded["referenceCaptureEvidence"]["cameraConfigurationRevision"], "10000000-0000-0000-0000-000000000009");
  EXPECT_EQ(json::fromJson<DisplayCalibrationRound>(encoded), round);

  // These five keys are required, while the evidence is optional.
  for (const char* key : {"sessionID", "roundID", "cameraID", "imageSize", "observations"}) {
    json::Json copy = encoded;
    copy.erase(key);
    EXPECT_THROW(json::fromJson<DisplayCalibrationRound>(copy), Failure<json::JsonError>) << key;
  }
}

// Equality tells absent evidence from present evidence and depends on the order of the
// observations.
TEST(DisplayCalibrationRoundEquality, TellsAbsentFromPresentEvidence) {
  DisplayCalibrationRound a = validRound(), b = validRound();
  EXPECT_EQ(a, b);
  b.referenceCaptureEvidence = ReferenceCalibrationCaptureEvidence{uuidNumber(9), steadySample()};
  EXPECT_NE(a, b);
  a.referenceCaptureEvidence = b.referenceCaptureEvidence;
  EXPECT_EQ(a, b);
  std::swap(b.observations[0], b.observations[1]);
  EXPECT_NE(a, b);
}

// The edge is written as its lowercase case name and the offset as an x/y object.
// orderedDisplayIDs keeps its given order, device 2 before device 1.
TEST(DisplayCalibrationResultJson, WritesEdgesAsTextAndPointsAsObjects) {
  DisplayCalibrationProposal proposal{
      uuidNumber(1),
      deviceNumber(1),
      {deviceNumber(2), deviceNumber(1)},
      {{deviceNumber(2), deviceNumber(1), DisplayEdge::left, 0, {-1920, 12}, 1.25, -3.5, 0.8}},
      3,
      0.8};
  json::Json encoded = json::toJson(proposal);
  EXPECT_EQ(encoded["placements"][0]["edge"], "left");
  EXPECT_EQ(encoded["placements"][0]["offset"], json::parse(R"({"x":-1920,"y":12})"));
  EXPECT_EQ(encoded["orderedDisplayIDs"][0]["rawValue"], "10000000-0000-0000-0000-000000000002");
  EXPECT_EQ(json::fromJson<DisplayCalibrationProposal>(encoded), proposal);

  DisplayCalibrationRoundGeometry geometry{
      uuidNumber(1),
      uuidNumber(2),
      deviceNumber(100),
      12.5,
      {deviceNumber(1), deviceNumber(2)},
      {{deviceNumber(1), {0.25, 0.5}, 0.4, 0.2, 1.5, 0.9}},
      {{deviceNumber(1), deviceNumber(2), DisplayEdge::below, {0.01, 0.4}, 1.1, -2, 0.8}}};
  encoded = json::toJson(geometry);
  EXPECT_EQ(encoded["relationships"][0]["edge"], "below");
  EXPECT_EQ(json::fromJson<DisplayCalibrationRoundGeometry>(encoded), geometry);
  // Edge names must match exactly, including case, so "Below" fails.
  encoded["relationships"][0]["edge"] = "Below";
  EXPECT_THROW(json::fromJson<DisplayCalibrationRoundGeometry>(encoded), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
