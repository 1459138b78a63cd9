// label: display-calibration
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/display/display_calibration_solver.h"
#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Solver = DisplayCalibrationSolver;
using testing::axisAligned;
using testing::CameraPose;
using testing::deviceNumber;
using testing::observation;
using testing::projectRectangle;
using testing::uuidNumber;

// Wraps observations in a round with session 1, round 2 and camera 100, and leaves the last field
// empty. The default 1024 × 1024 image has aspect 1, so normalized x and camera x coincide.
DisplayCalibrationRound roundOf(std::vector<DisplayCalibrationObservation> observations,
                                CalibrationImageSize size = {1024, 1024}) {
  return {uuidNumber(1), uuidNumber(2), deviceNumber(100), size, std::move(observations), std::nullopt};
}

// Calls operation and returns the DisplayCalibrationError it throws, or nullopt when it returns
// normally.
template <class F>
std::optional<DisplayCalibrationError> failureOf(F&& operation) {
  try {
    operation();
    return std::nullopt;
  } catch (const Failure<DisplayCalibrationError>& failure) {
    return failure.error();
  }
}

// A display drawn in the plane of the displays and seen by one camera.
struct PlaneDisplay {
  // The number is passed to deviceNumber. The four edges are plane units, which the camera pose
  // scales into image heights.
  std::uint8_t number;
  double left, top, right, bottom;
  double tiltDegrees = 0;  // its own rotation about its centre, on top of the camera's
};

// Each display is projected about its own centre. The camera's offset is replaced by the point
// where the pose sends that centre, and the rotation gains the display's tilt. With zero tilt this
// gives the same outline as projecting the whole plane through the pose, while a nonzero tilt
// spins only that display in place.
DisplayCalibrationRound photograph(const std::vector<PlaneDisplay>& displays, const CameraPose& pose) {
  std::vector<DisplayCalibrationObservation> observations;
  for (const PlaneDisplay& d : displays) {
    // The camera's pose moved to the display's centre and turned further by
    // the display's own tilt.
    double cx = (d.left + d.right) / 2, cy = (d.top + d.bottom) / 2;
    // The pose rotation in radians, used to rotate the display centre (cx, cy) by the camera's
    // angle before scaling it and adding the camera offset.
    double angle = pose.rotationDegrees * std::numbers::pi / 180;
    CameraPose own{pose.rotationDegrees + d.tiltDegrees, pose.scale,
                   pose.scale * (std::cos(angle) * cx - std::sin(angle) * cy) + pose.offsetX,
                   pose.scale * (std::sin(angle) * cx + std::cos(angle) * cy) + pose.offsetY};
    observations.push_back(observation(deviceNumber(d.number), projectRectangle(d.left - cx, d.top - cy, d.right - cx,
                                                                                d.bottom - cy, own, 1920, 1080)));
  }
  return roundOf(std::move(observations), {1920, 1080});
}

// The outline spans 0.2 of the image width and 0.2 of its height. Widths are re-expressed in image
// heights by multiplying by k = 16/9, so the apparent width is 0.2 × 16/9. The centre is (0.3,
// 0.4) in normalized units and (0.3k, 0.4) in camera units. The confidence of 0.7 passes through
// unchanged.
TEST(CalibrationObservationMetric, MeasuresAnAxisAlignedOutline) {
  ObservationMetric m =
      Solver::observationMetric(observation(deviceNumber(1), axisAligned(0.2, 0.3, 0.4, 0.5), 0.7), 1920, 1080);
  const double k = 1920.0 / 1080.0;
  EXPECT_EQ(m.displayID, deviceNumber(1));
  EXPECT_DOUBLE_EQ(m.apparentWidth, 0.2 * 16 / 9);
  EXPECT_DOUBLE_EQ(m.apparentHeight, 0.2);
  EXPECT_EQ(m.rotationDegrees, 0);
  EXPECT_DOUBLE_EQ(m.normalizedCenter.x, 0.3);
  EXPECT_DOUBLE_EQ(m.normalizedCenter.y, 0.4);
  EXPECT_DOUBLE_EQ(m.cameraCenter.x, 0.3 * k);
  EXPECT_DOUBLE_EQ(m.cameraCenter.y, 0.4);
  EXPECT_EQ(m.confidence, 0.7);
}

// An outline whose top and bottom edges cancel has no usable direction, so the metric refuses it
// as invalidQuadrilateral instead of returning a measurement.
TEST(CalibrationObservationMetric, RefusesTopAndBottomEdgesThatCancel) {
  CalibrationQuadrilateral crossed{{0.2, 0.3}, {0.4, 0.3}, {0.2, 0.5}, {0.4, 0.5}};
  EXPECT_EQ(failureOf([&] { Solver::observationMetric(observation(deviceNumber(1), crossed), 1920, 1080); }),
            DisplayCalibrationError::invalidQuadrilateral);
}

// The displays are reported in the order 3, 1, 2. Geometry sorts the measurements by ID and
// relates every pair i < j, in the order (1,2), (1,3), (2,3), with the smaller ID as the from
// side. All three sit in one row at equal size, so each edge is right and each scale is 1.
TEST(CalibrationRoundGeometry, RelatesPairsFromTheSmallerIdentifierWhateverTheReportedOrder) {
  DisplayCalibrationRound round = roundOf({observation(deviceNumber(3), axisAligned(0.7, 0.4, 0.9, 0.6)),
                                           observation(deviceNumber(1), axisAligned(0.1, 0.4, 0.3, 0.6)),
                                           observation(deviceNumber(2), axisAligned(0.4, 0.4, 0.6, 0.6))});
  DisplayCalibrationRoundGeometry g = Solver::geometry(round);
  EXPECT_EQ(g.sessionID, round.sessionID);
  EXPECT_EQ(g.roundID, round.roundID);
  EXPECT_EQ(g.cameraID, round.cameraID);
  EXPECT_EQ(g.globalRotationDegrees, 0);
  EXPECT_EQ(g.orderedDisplayIDs, (std::vector<DeviceID>{deviceNumber(1), deviceNumber(2), deviceNumber(3)}));
  ASSERT_EQ(g.measurements.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(g.measurements[i].displayID, deviceNumber(i + 1));
  ASSERT_EQ(g.relationships.size(), 3u);
  const std::pair<int, int> pairs[] = {{1, 2}, {1, 3}, {2, 3}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.relationships[i].fromDisplayID, deviceNumber(pairs[i].first));
    EXPECT_EQ(g.relationships[i].toDisplayID, deviceNumber(pairs[i].second));
    EXPECT_EQ(g.relationships[i].edge, DisplayEdge::right);
    EXPECT_NEAR(g.relationships[i].relativeScale, 1, 1e-12);
    EXPECT_DOUBLE_EQ(g.relationships[i].confidence, 0.9);
  }
  // Displays 1 and 3 have centres at x = 0.2 and x = 0.8 in a square image, so their offset is
  // (0.6, 0) in image heights.
  EXPECT_NEAR(g.relationships[1].centerOffset.x, 0.6, 1e-12);
  EXPECT_NEAR(g.relationships[1].centerOffset.y, 0, 1e-12);
  EXPECT_DOUBLE_EQ(g.measurements[0].center.x, 0.2);
  EXPECT_DOUBLE_EQ(g.measurements[0].center.y, 0.5);
}

TEST(CalibrationRoundGeometry, ATiltedCameraSeesTheSameArrangement) {
  // An L: 1 and 2 side by side, 3 below 1.
  const std::vector<PlaneDisplay> plane{{1, 0, 0, 16, 9}, {2, 17, 0, 33, 9}, {3, 0, 10, 16, 19}};
  // The pose fields are rotation in degrees, scale, offset x and offset y. Both shots use scale
  // 0.025, so once the 30° tilt is removed the offsets agree to 1e-9.
  DisplayCalibrationRoundGeometry level = Solver::geometry(photograph(plane, {0, 0.025, 0.3, 0.3}));
  DisplayCalibrationRoundGeometry tilted = Solver::geometry(photograph(plane, {30, 0.025, 0.5, 0.2}));
  EXPECT_NEAR(level.globalRotationDegrees, 0, 1e-9);
  EXPECT_NEAR(tilted.globalRotationDegrees, 30, 1e-9);
  EXPECT_EQ(level.orderedDisplayIDs, (std::vector<DeviceID>{deviceNumber(1), deviceNumber(3), deviceNumber(2)}));
  EXPECT_EQ(tilted.orderedDisplayIDs, level.orderedDisplayIDs);
  const DisplayEdge expected[] = {DisplayEdge::right, DisplayEdge::below, DisplayEdge::left};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(level.relationships[i].edge, expected[i]) << i;
    EXPECT_EQ(tilted.relationships[i].edge, expected[i]) << i;
    EXPECT_NEAR(tilted.relationships[i].centerOffset.x, level.relationships[i].centerOffset.x, 1e-9);
    EXPECT_NEAR(tilted.relationships[i].centerOffset.y, level.relationships[i].centerOffset.y, 1e-9);
    EXPECT_NEAR(tilted.relationships[i].rotationDegrees, 0, 1e-9);
  }
}

// The relative rotation is the to display's tilt minus the from display's tilt, normalized into
// (-180, 180]. Here -170 - 170 = -340, which becomes 20. In the swapped case 340 becomes -20.
TEST(CalibrationRoundGeometry, RelativeTiltIsNormalized) {
  const std::vector<PlaneDisplay> plane{{1, 0, 0, 16, 9, 170}, {2, 20, 0, 36, 9, -170}};
  DisplayCalibrationRoundGeometry g = Solver::geometry(photograph(plane, {0, 0.025, 0.2, 0.4}));
  EXPECT_NEAR(g.relationships[0].rotationDegrees, 20, 1e-9);
  const std::vector<PlaneDisplay> swapped{{1, 0, 0, 16, 9, -170}, {2, 20, 0, 36, 9, 170}};
  EXPECT_NEAR(Solver::geometry(photograph(swapped, {0, 0.025, 0.2, 0.4})).relationships[0].rotationDegrees, -20, 1e-9);
}

TEST(CalibrationRoundGeometry, EqualOffsetsReadSideBySide) {
  // Dyadic corners in a square image keep every step exact.
  CalibrationQuadrilateral a = axisAligned(0.1875, 0.1875, 0.3125, 0.3125);
  CalibrationQuadrilateral b = axisAligned(0.4375, 0.4375, 0.5625, 0.5625);
  DisplayCalibrationRoundGeometry down =
      Solver::geometry(roundOf({observation(deviceNumber(1), a), observation(deviceNumber(2), b)}));
  // The centres are (0.25, 0.25) and (0.5, 0.5), so the offset is exactly (0.25, 0.25). When |dx|
  // equals |dy| the horizontal edge wins, so the pair reads right, and in reverse (-0.25, -0.25)
  // it reads left.
  EXPECT_EQ(down.relationships[0].centerOffset, (CalibrationVector{0.25, 0.25}));
  EXPECT_EQ(down.relationships[0].edge, DisplayEdge::right);
  DisplayCalibrationRoundGeometry up =
      Solver::geometry(roundOf({observation(deviceNumber(1), b), observation(deviceNumber(2), a)}));
  EXPECT_EQ(up.relationships[0].edge, DisplayEdge::left);
}

TEST(CalibrationRoundGeometry, RefusesDisplaysOnOneSpotAndExtremeScales) {
  // A side of 1/64 against 50/64 gives a ratio of exactly 50 in binary floating point, so both the
  // inclusive limit and the value read back can be compared exactly.
  const double small = 1.0 / 64, big = 50.0 / 64;
  struct Case {
    std::string name;
    CalibrationQuadrilateral first, second;
    std::optional<DisplayCalibrationError> expected;
  };
  // The refusal threshold on centre spacing lies between 0.0019 and 0.0021 image heights. Scale is
  // accepted at exactly 50 and at 0.02, while (50/64 + 1/1024) / (1/64) = 50.0625 is refused.
  const std::vector<Case> cases{
      {"centres 0.0019 apart", axisAligned(0.2, 0.2, 0.4, 0.4), axisAligned(0.2019, 0.2, 0.4019, 0.4),
       DisplayCalibrationError::invalidSolution},
      {"centres 0.0021 apart", axisAligned(0.2, 0.2, 0.4, 0.4), axisAligned(0.2021, 0.2, 0.4021, 0.4), std::nullopt},
      {"scale exactly 50", axisAligned(0, 0, small, small), axisAligned(0.125, 0.125, 0.125 + big, 0.125 + big),
       std::nullopt},
      {"scale exactly 0.02", axisAligned(0.125, 0.125, 0.125 + big, 0.125 + big), axisAligned(0, 0, small, small),
       std::nullopt},
      {"scale beyond 50", axisAligned(0, 0, small, small),
       axisAligned(0.125, 0.125, 0.125 + big + 1.0 / 1024, 0.125 + big + 1.0 / 1024),
       DisplayCalibrationError::invalidSolution},
  };
  for (const Case& c : cases) {
    DisplayCalibrationRound round =
        roundOf({observation(deviceNumber(1), c.first), observation(deviceNumber(2), c.second)});
    EXPECT_EQ(failureOf([&] { Solver::geometry(round); }), c.expected) << c.name;
  }
  DisplayCalibrationRoundGeometry exact =
      Solver::geometry(roundOf({observation(deviceNumber(1), axisAligned(0, 0, small, small)),
                                observation(deviceNumber(2), axisAligned(0.125, 0.125, 0.125 + big, 0.125 + big))}));
  EXPECT_EQ(exact.relationships[0].relativeScale, 50);
}

// Geometry validates the round first and returns that error unchanged: a repeated display ID, then
// a zero confidence once the ID is fixed.
TEST(CalibrationRoundGeometry, PassesRoundErrorsThrough) {
  DisplayCalibrationRound round = roundOf({observation(deviceNumber(1), axisAligned(0.1, 0.1, 0.3, 0.3)),
                                           observation(deviceNumber(1), axisAligned(0.5, 0.1, 0.7, 0.3))});
  EXPECT_EQ(failureOf([&] { Solver::geometry(round); }), DisplayCalibrationError::duplicateDisplayID);
  round.observations[1].displayID = deviceNumber(2);
  round.observations[1].confidence = 0;
  EXPECT_EQ(failureOf([&] { Solver::geometry(round); }), DisplayCalibrationError::invalidConfidence);
}

// The order depends on the spans. When the x span is at least the y span, the displays read as a
// row sorted by x with y breaking ties, and otherwise as a column sorted by y. Coordinates within
// 1e-9 tie, and such ties fall back to each ID's place in tieBreak. IDs absent from tieBreak come
// after the listed ones.
TEST(CalibrationDisplayOrdering, RowsLeftToRightColumnsTopToBottom) {
  const DeviceID a = deviceNumber(1), b = deviceNumber(2), c = deviceNumber(3), d = deviceNumber(4);
  struct Case {
    std::string name;
    CalibrationPositions positions;
    std::vector<DeviceID> tieBreak;
    std::vector<DeviceID> expected;
  };
  const std::vector<Case> cases{
      {"empty", {}, {a}, {}},
      {"row", {{a, {2, 0}}, {b, {0, 0.5}}, {c, {1, 0.9}}}, {a, b, c}, {b, c, a}},
      {"column with identical x", {{a, {5, 2}}, {b, {5, 0}}, {c, {5, 1}}}, {a, b, c}, {b, c, a}},
      {"equal spans read as a row", {{a, {1, 0}}, {b, {0, 1}}}, {a, b}, {b, a}},
      {"one spot keeps the tie-break order",
       {{a, {1, 1}}, {b, {1 + 5e-10, 1 - 5e-10}}, {c, {0, 5}}},
       {b, a, c},
       {b, a, c}},
      {"missing from the tie-break ranks last", {{a, {0, 0}}, {b, {0, 0}}, {c, {0, 0}}}, {c}, {c, a, b}},
      {"secondary axis within the primary tie", {{a, {0, 3}}, {b, {0, 1}}, {c, {10, 0}}}, {a, b, c}, {b, a, c}},
      // Within-1e-9 ties do not chain: A ties B and B ties C on x, yet A is
      // left of C. One fixed procedure decides such cycles reproducibly.
      {"near-tie cycle, observed A B C",
       {{a, {0, 3}}, {b, {0.6e-9, 2}}, {c, {1.2e-9, 1}}, {d, {10, 0}}},
       {a, b, c, d},
       {b, a, c, d}},
      {"near-tie cycle, observed C B A",
       {{a, {0, 3}}, {b, {0.6e-9, 2}}, {c, {1.2e-9, 1}}, {d, {10, 0}}},
       {c, b, a, d},
       {c, b, a, d}},
      {"near-tie cycle, observed B C A",
       {{a, {0, 3}}, {b, {0.6e-9, 2}}, {c, {1.2e-9, 1}}, {d, {10, 0}}},
       {b, c, a, d},
       {c, b, a, d}},
  };
  // Every case is independent; the name is streamed so a failure shows which ordering rule broke.
  for (const Case& c : cases) {
    EXPECT_EQ(Solver::orderedDisplayIDs(c.positions, c.tieBreak), c.expected) << c.name;
  }
}

TEST(CalibrationDisplayOrdering, ManyNearTiesGiveOneAnswer) {
  // Points scattered within a few 1e-9 of one spot form many intransitive
  // ties; the result must not depend on anything but the input.
  CalibrationPositions positions;
  std::vector<DeviceID> tieBreak;
  // Coordinates take at most 11 and 13 steps of 0.4e-9, so every point is within about 5e-9 of the
  // origin. Because 17 and 40 share no factor, (i × 17) % 40 lists every ID from 0 to 39 exactly
  // once.
  for (std::uint8_t i = 0; i < 40; ++i) {
    positions[deviceNumber(i)] = {((i * 7) % 11) * 0.4e-9, ((i * 5) % 13) * 0.4e-9};
    tieBreak.push_back(deviceNumber(static_cast<std::uint8_t>((i * 17) % 40)));
  }
  std::vector<DeviceID> first = Solver::orderedDisplayIDs(positions, tieBreak);
  ASSERT_EQ(first.size(), 40u);
  // Repeated calls on the same input must return the same list, so the order cannot come from
  // hashing or iteration accidents.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(Solver::orderedDisplayIDs(positions, tieBreak), first);
}

}  // namespace
}  // namespace quorvex
