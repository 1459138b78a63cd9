// label: display-calibration
#include "core/display/display_calibration_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::deviceNumber;
using testing::uuidNumber;
using testing::zeroDevice;
using enum DisplayCalibrationError;

// Builds count consecutive device IDs starting at deviceNumber(first); each number is narrowed to
// std::uint8_t first, so first + count should stay within 256 for the IDs to stay distinct. For
// example, devices(100, 9) gives IDs 100 through 108.
std::vector<DeviceID> devices(int first, int count) {
  std::vector<DeviceID> ids;
  for (int i = 0; i < count; ++i) ids.push_back(deviceNumber(static_cast<std::uint8_t>(first + i)));
  return ids;
}

// A session that validate accepts: a nonzero id, one camera, two distinct displays and the
// dedicated external reference policy. The equality and JSON tests start from it and change one
// field at a time.
DisplayCalibrationSession validSession() {
  return {uuidNumber(1),
          {deviceNumber(100)},
          {deviceNumber(1), deviceNumber(2)},
          DisplayCalibrationCameraPolicy::dedicatedExternalReference};
}

// Runs validate and turns a thrown Failure<DisplayCalibrationError> into its error code, or
// nullopt when validate returns. Any other exception type is not caught here and fails the test.
std::optional<DisplayCalibrationError> failureOf(const DisplayCalibrationSession& session) {
  try {
    session.validate();
    return std::nullopt;
  } catch (const Failure<DisplayCalibrationError>& failure) {
    return failure.error();
  }
}

// The cases that break several rules at once fix the order of the checks: zero id first, then
// camera count, display count, repeated cameras and repeated displays. The accepted ranges are 1
// to 8 cameras and 2 to 5 displays, and a camera may also be one of the displays. A zero device ID
// is reported as its own list's count error, ahead of any repeat in the other list.
TEST(DisplayCalibrationSessionCheck, ReportsTheEarliestFault) {
  struct Case {
    std::string name;
    Uuid id;
    std::vector<DeviceID> cameras;
    std::vector<DeviceID> displays;
    std::optional<DisplayCalibrationError> expected;
  };
  const DeviceID c1 = deviceNumber(100), c2 = deviceNumber(101), d1 = deviceNumber(1), d2 = deviceNumber(2);
  const Uuid id = uuidNumber(1);
  const std::vector<Case> cases{
      {"one camera, two displays", id, {c1}, {d1, d2}, std::nullopt},
      {"eight cameras, five displays", id, devices(100, 8), devices(1, 5), std::nullopt},
      {"camera that is also a display", id, {d1}, {d1, d2}, std::nullopt},
      {"no camera", id, {}, {d1, d2}, invalidCameraCount},
      {"nine cameras", id, devices(100, 9), {d1, d2}, invalidCameraCount},
      {"one display", id, {c1}, {d1}, invalidDisplayCount},
      {"six displays", id, {c1}, devices(1, 6), invalidDisplayCount},
      {"zero id with every other fault", allZeroUUID, devices(100, 9), {zeroDevice()}, invalidSessionID},
      {"nine cameras and one display", id, devices(100, 9), {d1}, invalidCameraCount},
      {"zero camera and repeated display", id, {zeroDevice()}, {d1, d1}, invalidCameraCount},
      {"repeated camera and zero display", id, {c1, c1}, {d1, zeroDevice()}, invalidDisplayCount},
      {"repeated camera", id, {c1, c2, c1}, {d1, d2}, duplicateCameraID},
      {"repeated camera and repeated display", id, {c1, c1}, {d1, d1}, duplicateCameraID},
      {"repeated display", id, {c1}, {d1, d2, d1}, duplicateDisplayID},
  };
  for (const Case& c : cases) {
    // Every case runs under both camera policies, so these tests check that validation gives the
    // same result whichever policy is set.
    for (auto policy : {DisplayCalibrationCameraPolicy::participatingDisplays,
                        DisplayCalibrationCameraPolicy::dedicatedExternalReference}) {
      EXPECT_EQ(failureOf({c.id, c.cameras, c.displays, policy}), c.expected) << c.name;
    }
  }
}

// The cameras are c1 and d2, and d2 is already a display, so only c1 is appended after the
// displays: the result is {d1, d2, c1}.
TEST(DisplayCalibrationSessionParticipants, ListsDisplaysThenCamerasNotAlreadyListed) {
  const DeviceID d1 = deviceNumber(1), d2 = deviceNumber(2), c1 = deviceNumber(100);
  DisplayCalibrationSession session{
      uuidNumber(1), {c1, d2}, {d1, d2}, DisplayCalibrationCameraPolicy::participatingDisplays};
  EXPECT_EQ(session.participantIDs(), (std::vector<DeviceID>{d1, d2, c1}));
}

// Equality compares both lists element by element in order, and it also compares the policy.
// Swapping two displays is enough to make the sessions differ.
TEST(DisplayCalibrationSessionEquality, ComparesListsInOrder) {
  DisplayCalibrationSession a = validSession();
  DisplayCalibrationSession b = a;
  EXPECT_EQ(a, b);
  std::swap(b.displayIDs[0], b.displayIDs[1]);
  EXPECT_NE(a, b);
  b = a;
  b.cameraPolicy = DisplayCalibrationCameraPolicy::participatingDisplays;
  EXPECT_NE(a, b);
}

TEST(DisplayCalibrationSessionJson, RoundTripsAndRefusesUnknownPolicyOrMissingKeys) {
  DisplayCalibrationSession session = validSession();
  // The policy is written as its case name and the id as a hyphenated string, while each device ID
  // becomes an object holding a rawValue string.
  json::Json encoded = json::toJson(session);
  EXPECT_EQ(encoded["cameraPolicy"], "dedicatedExternalReference");
  EXPECT_EQ(encoded["id"], "10000000-0000-0000-0000-000000000001");
  EXPECT_EQ(encoded["displayIDs"][1]["rawValue"], "10000000-0000-0000-0000-000000000002");
  EXPECT_EQ(json::fromJson<DisplayCalibrationSession>(encoded), session);

  encoded["cameraPolicy"] = "participatingDisplays";
  EXPECT_EQ(json::fromJson<DisplayCalibrationSession>(encoded).cameraPolicy,
            DisplayCalibrationCameraPolicy::participatingDisplays);
  // Policy names must match exactly. A change of case, an unrelated word or an empty string is
  // each refused with a JSON error, not a calibration error.
  for (const char* bad : {"ParticipatingDisplays", "external", ""}) {
    json::Json copy = encoded;
    copy["cameraPolicy"] = bad;
    EXPECT_THROW(json::fromJson<DisplayCalibrationSession>(copy), Failure<json::JsonError>) << bad;
  }
  // Each of the four keys is required, and dropping any one of them makes decoding fail.
  for (const char* key : {"id", "cameraIDs", "displayIDs", "cameraPolicy"}) {
    json::Json copy = encoded;
    copy.erase(key);
    EXPECT_THROW(json::fromJson<DisplayCalibrationSession>(copy), Failure<json::JsonError>) << key;
  }
  // Decoding checks only the shape.
  encoded["id"] = "00000000-0000-0000-0000-000000000000";
  encoded["cameraIDs"] = json::Json::array();
  EXPECT_NO_THROW(json::fromJson<DisplayCalibrationSession>(encoded));
}

// Width and height must each be at least 1, and the rectangle must fit within 8192 × 4096 in
// either orientation. So 4096 × 8192 passes, while 8192 × 4097 and 8192 × 8192 fail.
TEST(DisplayCalibrationLimitsDisplaySize, AcceptsUpToEightKByFourK) {
  struct Case {
    std::int64_t width, height;
    bool acceptable;
  };
  for (Case c : {Case{8192, 4096, true}, Case{1, 1, true}, Case{4096, 8192, true}, Case{8192, 4097, false},
                 Case{8193, 10, false}, Case{0, 10, false}, Case{10, -1, false}, Case{8192, 8192, false}}) {
    EXPECT_EQ(DisplayCalibrationLimits::isAcceptableDisplaySize(c.width, c.height), c.acceptable)
        << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace quorvex
