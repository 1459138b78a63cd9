// label: display-calibration
#include "core/display/calibration_image_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
using testing::zeroDevice;
using enum DisplayCalibrationError;

// Non-finite values used to check that every range rejects NaN and infinities.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Runs check and returns the DisplayCalibrationError it throws, or nullopt if it returns normally.
// An exception of any other type escapes and fails the test.
template <class F>
std::optional<DisplayCalibrationError> failureOf(F&& check) {
  try {
    check();
    return std::nullopt;
  } catch (const Failure<DisplayCalibrationError>& failure) {
    return failure.error();
  }
}

// 20000×10000 (200,000,000 pixels) passes while 20000×10001 fails, which marks the product limit.
// 640×64 passes and 641×64 fails, in either orientation, which marks the aspect limit of ten. 63
// on either side fails. The INT64 extremes make sure the size checks are exercised far out of
// range.
TEST(CalibrationImageSizeCheck, BoundsProductAndAspect) {
  struct Case {
    std::int64_t width, height;
    bool valid;
  };
  const std::vector<Case> cases{
      {64, 64, true},      {20000, 10000, true}, {640, 64, true},        {64, 640, true},
      {32768, 6000, true}, {63, 64, false},      {64, 63, false},        {32769, 1000, false},
      {0, 100, false},     {-64, 64, false},     {32768, 32768, false},  {20000, 10001, false},
      {641, 64, false},    {64, 641, false},     {INT64_MAX, 64, false}, {64, INT64_MIN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] {
                CalibrationImageSize{c.width, c.height}.validate();
              }),
              c.valid ? std::nullopt : std::optional(invalidImageSize))
        << c.width << "x" << c.height;
  }
}

// Both coordinates must be finite and lie in [0, 1]. -0.0 counts as zero and passes, while -1e-300
// and 1.0000001 fall just outside.
TEST(NormalizedCalibrationPointCheck, AcceptsTheClosedUnitSquareOnly) {
  struct Case {
    double x, y;
    bool valid;
  };
  const std::vector<Case> cases{
      {0, 1, true},          {-0.0, 0.0, true}, {1, 1, true},      {0.5, 0.25, true},    {1.0000001, 0.5, false},
      {0.5, -1e-300, false}, {nan, 0.5, false}, {0.5, nan, false}, {infinity, 0, false}, {0, -infinity, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] {
                NormalizedCalibrationPoint{c.x, c.y}.validate();
              }),
              c.valid ? std::nullopt : std::optional(invalidNormalizedPoint))
        << c.x << "," << c.y;
  }
}

// corners() lists topLeft, topRight, bottomRight, bottomLeft, in that order.
TEST(CalibrationQuadrilateralCorners, ListsTopLeftFirstThenClockwise) {
  CalibrationQuadrilateral q{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.7, 0.8}};
  auto corners = q.corners();
  ASSERT_EQ(corners.size(), 4u);
  EXPECT_EQ(corners[0], q.topLeft);
  EXPECT_EQ(corners[1], q.topRight);
  EXPECT_EQ(corners[2], q.bottomRight);
  EXPECT_EQ(corners[3], q.bottomLeft);
}

TEST(DisplayCalibrationObservationCheck, ReportsTheEarliestFault) {
  const DeviceID display = deviceNumber(1);
  const CalibrationQuadrilateral full = axisAligned(0, 0, 1, 1);
  // mirrored swaps left and right, so its corners wind the opposite way and the outline is
  // rejected. upsideDown is the full square turned by 180°, which keeps the winding, so it passes.
  const CalibrationQuadrilateral mirrored{{1, 0}, {0, 0}, {0, 1}, {1, 1}};
  const CalibrationQuadrilateral upsideDown{{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  const CalibrationQuadrilateral outside = axisAligned(0, 0, 1.0000001, 1);
  struct Case {
    std::string name;
    DisplayCalibrationObservation observation;
    std::int64_t width, height;
    // nullopt means the observation must pass. The cases show that confidence is accepted from
    // 0.05 through 1 inclusive.
    std::optional<DisplayCalibrationError> expected;
  };
  // Paired cases fix the order of checks: the display ID comes before confidence, and confidence
  // before the corner points. With a 1000×1000 image, a band 0.65 by 0.02 measures 650×20 pixels
  // (ratio 32.5) and passes, while 0.67 gives 33.5 and fails. Tall bands of 20×600 pixels (1/30)
  // pass and 10×500 (1/50) fail. A 4×4 pixel square and an 800×1.9 pixel strip are both rejected.
  const std::vector<Case> cases{
      {"whole image", {display, full, 1}, 1920, 1080, std::nullopt},
      {"seen upside down keeps its winding", {display, upsideDown, 0.05}, 1920, 1080, std::nullopt},
      {"mirrored", {display, mirrored, 1}, 1920, 1080, invalidQuadrilateral},
      {"zero display before bad confidence and corners", {zeroDevice(), outside, nan}, 1920, 1080, unknownDisplay},
      {"confidence before corners", {display, outside, 0.01}, 1920, 1080, invalidConfidence},
      {"confidence just below", {display, full, 0.0499}, 1920, 1080, invalidConfidence},
      {"confidence just above", {display, full, 1.0001}, 1920, 1080, invalidConfidence},
      {"confidence NaN", {display, full, nan}, 1920, 1080, invalidConfidence},
      {"corner outside", {display, outside, 1}, 1920, 1080, invalidNormalizedPoint},
      {"corner NaN", {display, {{nan, 0}, {1, 0}, {1, 1}, {0, 1}}, 1}, 1920, 1080, invalidNormalizedPoint},
      // 0.9 wide and 0.02 high passes area and edges but its shape ratio is 45.
      {"band too flat", {display, axisAligned(0.05, 0.49, 0.95, 0.51), 1}, 1000, 1000, invalidQuadrilateral},
      {"band just within ratio 33", {display, axisAligned(0, 0.5, 0.65, 0.52), 1}, 1000, 1000, std::nullopt},
      {"band just beyond ratio 33", {display, axisAligned(0, 0.5, 0.67, 0.52), 1}, 1000, 1000, invalidQuadrilateral},
      {"tall band at ratio 1/30", {display, axisAligned(0.5, 0, 0.52, 0.6), 1}, 1000, 1000, std::nullopt},
      {"tall band beyond ratio 0.03", {display, axisAligned(0.5, 0, 0.51, 0.5), 1}, 1000, 1000, invalidQuadrilateral},
      {"too small", {display, axisAligned(0.5, 0.5, 0.504, 0.504), 1}, 1000, 1000, invalidQuadrilateral},
      {"edge too short", {display, axisAligned(0.1, 0.1, 0.9, 0.1019), 1}, 1000, 1000, invalidQuadrilateral},
      {"reflex corner", {display, {{0, 0}, {1, 0}, {0.4, 0.4}, {0, 1}}, 1}, 1000, 1000, invalidQuadrilateral},
      {"three corners in a line", {display, {{0, 0}, {0.5, 0}, {1, 0}, {0.5, 1}}, 1}, 1000, 1000, invalidQuadrilateral},
      {"crossing edges", {display, {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 1}, 1000, 1000, invalidQuadrilateral},
  };
  for (const Case& c : cases) {
    // Each observation is validated against its own image width and height, in pixels.
    EXPECT_EQ(failureOf([&] { c.observation.validate(c.width, c.height); }), c.expected) << c.name;
  }
}

// Decoding does no range checking: a confidence of 7 decodes unchanged, and only validate rejects
// it.
TEST(DisplayCalibrationObservationJson, DecodesAnyConfidenceAndRequiresEveryKey) {
  const char* text = R"({"displayID":{"rawValue":"10000000-0000-0000-0000-000000000001"},
    "corners":{"topLeft":{"x":0,"y":0},"topRight":{"x":1,"y":0},"bottomRight":{"x":1,"y":1},
               "bottomLeft":{"x":0,"y":1}},"confidence":7})";
  DisplayCalibrationObservation decoded = json::decode<DisplayCalibrationObservation>(text);
  EXPECT_EQ(decoded.confidence, 7);
  EXPECT_EQ(failureOf([&] { decoded.validate(1920, 1080); }), invalidConfidence);
  // The value must survive a round trip through the Json form.
  EXPECT_EQ(json::fromJson<DisplayCalibrationObservation>(json::toJson(decoded)), decoded);

  json::Json parsed = json::parse(text);
  // Each top-level key is required, so removing any one of them fails the decode.
  for (const char* key : {"displayID", "corners", "confidence"}) {
    json::Json copy = parsed;
    copy.erase(key);
    EXPECT_THROW(json::fromJson<DisplayCalibrationObservation>(copy), Failure<json::JsonError>) << key;
  }
  json::Json copy = parsed;
  // The nested corner keys are required as well. A coordinate given as the text "0" is rejected
  // rather than converted.
  copy["corners"].erase("bottomLeft");
  EXPECT_THROW(json::fromJson<DisplayCalibrationObservation>(copy), Failure<json::JsonError>);
  copy = parsed;
  copy["corners"]["topLeft"]["x"] = "0";
  EXPECT_THROW(json::fromJson<DisplayCalibrationObservation>(copy), Failure<json::JsonError>);
}

TEST(CalibrationImageGeometryJson, UsesTheFieldNamesAsKeys) {
  // Keys are the field names, written alphabetically, so height comes before width.
  EXPECT_EQ(json::encode(CalibrationImageSize{1920, 1080}), R"({"height":1080,"width":1920})");
  EXPECT_EQ(json::encode(CalibrationVector{0.5, -0.25}), R"({"x":0.5,"y":-0.25})");
  // A fractional width is rejected, so image sizes must be integers.
  EXPECT_THROW(json::decode<CalibrationImageSize>(R"({"width":1920.5,"height":1080})"), Failure<json::JsonError>);
}

// Equality compares values as numbers, so 0.0 equals -0.0, and the hashes agree with this. A NaN
// coordinate makes a point unequal to itself, just as with plain doubles.
TEST(CalibrationImageGeometryEquality, ComparesNumericallyAndHashesZerosAlike) {
  NormalizedCalibrationPoint a{0.0, 0.5}, b{-0.0, 0.5};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<NormalizedCalibrationPoint>{}(a), std::hash<NormalizedCalibrationPoint>{}(b));
  EXPECT_EQ(std::hash<CalibrationVector>{}({0.0, -0.0}), std::hash<CalibrationVector>{}({-0.0, 0.0}));
  EXPECT_NE((NormalizedCalibrationPoint{nan, 0}), (NormalizedCalibrationPoint{nan, 0}));
}

}  // namespace
}  // namespace quorvex
