// label: protocol
#include "core/display/display_calibration_command.h"

#include <gtest/gtest.h>

#include <string>

#include "core/codec/json_codec.h"
#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::deviceNumber;
using testing::uuidNumber;

// Builds one fixed session used by every test in this file: session ID 1, a list holding device 1,
// a list holding devices 1 and 2, and the participatingDisplays policy.
DisplayCalibrationSession session() {
  return {uuidNumber(1),
          {deviceNumber(1)},
          {deviceNumber(1), deviceNumber(2)},
          DisplayCalibrationCameraPolicy::participatingDisplays};
}

// A command encodes as an object with exactly one key, naming its case and holding that case's
// fields. Nested IDs are written as canonical text, and the camera policy as its case name.
TEST(DisplayCalibrationCommandJson, IsATaggedUnionOfThreeCases) {
  DisplayCalibrationCommand begin = DisplayCalibrationBeginRound{session(), uuidNumber(7), deviceNumber(1)};
  json::Json encoded = json::toJson(begin);
  ASSERT_TRUE(encoded.contains("beginRound"));
  EXPECT_EQ(encoded["beginRound"]["roundID"], "10000000-0000-0000-0000-000000000007");
  EXPECT_EQ(encoded["beginRound"]["cameraID"]["rawValue"], "10000000-0000-0000-0000-000000000001");
  EXPECT_EQ(encoded["beginRound"]["session"]["cameraPolicy"], "participatingDisplays");
  EXPECT_EQ(json::fromJson<DisplayCalibrationCommand>(encoded), begin);

  const std::string id = R"({"sessionID":"10000000-0000-0000-0000-000000000001"})";
  DisplayCalibrationCommand finish = json::decode<DisplayCalibrationCommand>(R"({"finish":)" + id + "}");
  DisplayCalibrationCommand cancel = json::decode<DisplayCalibrationCommand>(R"({"cancel":)" + id + "}");
  EXPECT_TRUE(std::holds_alternative<DisplayCalibrationFinish>(finish));
  EXPECT_TRUE(std::holds_alternative<DisplayCalibrationCancel>(cancel));
  // finish and cancel carry the same session ID yet compare unequal, so the case itself is part of
  // equality.
  EXPECT_NE(finish, cancel);
  EXPECT_EQ(json::encode(finish), R"({"finish":)" + id + "}");

  // Two case keys, no key at all, or an unknown key such as pause all fail with
  // invalidUnionKeyCount. An unrecognized key does not count as a case.
  for (const std::string& bad :
       {R"({"finish":)" + id + R"(,"cancel":)" + id + "}", std::string("{}"), std::string(R"({"pause":{}})")}) {
    try {
      json::decode<DisplayCalibrationCommand>(bad);
      ADD_FAILURE() << bad;
    } catch (const Failure<json::JsonError>& failure) {
      EXPECT_EQ(failure.error().description, json::invalidUnionKeyCount) << bad;
    }
  }
  // A recognized case with a missing field still fails.
  EXPECT_THROW(json::decode<DisplayCalibrationCommand>(R"({"finish":{}})"), Failure<json::JsonError>);
  json::Json missingCamera = encoded;
  missingCamera["beginRound"].erase("cameraID");
  EXPECT_THROW(json::fromJson<DisplayCalibrationCommand>(missingCamera), Failure<json::JsonError>);
}

// Equality compares the contents of the carried session: adding one more camera ID makes the
// commands differ.
TEST(DisplayCalibrationCommandEquality, ComparesTheCarriedSession) {
  DisplayCalibrationBeginRound a{session(), uuidNumber(7), deviceNumber(1)};
  DisplayCalibrationBeginRound b = a;
  EXPECT_EQ(DisplayCalibrationCommand(a), DisplayCalibrationCommand(b));
  b.session.cameraIDs.push_back(deviceNumber(2));
  EXPECT_NE(DisplayCalibrationCommand(a), DisplayCalibrationCommand(b));
}

TEST(DisplayCalibrationCommandJson, DecodesWithoutValidating) {
  // Decoding performs no validation; the session ID is kept exactly as written.
  auto decoded =
      json::decode<DisplayCalibrationCommand>(R"({"cancel":{"sessionID":"00000000-0000-0000-0000-000000000000"}})");
  EXPECT_EQ(std::get<DisplayCalibrationCancel>(decoded).sessionID, allZeroUUID);
}

// All five keys are written and each one is required. Equality reaches into the nested
// displayMode.
TEST(CalibrationSurfaceValidationJson, WritesAndRequiresAllFiveKeys) {
  ReceiverCapabilities capabilities;
  capabilities.nativeWidth = 2560;
  capabilities.nativeHeight = 1440;
  capabilities.maximumRefreshRate = 60;
  CalibrationSurfaceValidation surface{
      uuidNumber(1), uuidNumber(2), deviceNumber(3), {2560, 1440, 2.0, 60}, capabilities};
  json::Json encoded = json::toJson(surface);
  for (const char* key : {"sessionID", "challengeID", "receiverID", "displayMode", "capabilities"}) {
    EXPECT_TRUE(encoded.contains(key)) << key;
    json::Json copy = encoded;
    copy.erase(key);
    EXPECT_THROW(json::fromJson<CalibrationSurfaceValidation>(copy), Failure<json::JsonError>) << key;
  }
  EXPECT_EQ(json::fromJson<CalibrationSurfaceValidation>(encoded), surface);
  CalibrationSurfaceValidation other = surface;
  other.displayMode.refreshRate = 30;
  EXPECT_NE(other, surface);
}

}  // namespace
}  // namespace quorvex
