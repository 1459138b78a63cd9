// label: display-calibration
#include "core/display/display_calibration_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/display/display_cluster_anchoring.h"
#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Solver = DisplayCalibrationSolver;
using testing::CameraPose;
using testing::deviceNumber;
using testing::observation;
using testing::projectRectangle;
using testing::uuidNumber;
using enum DisplayCalibrationError;

// Returns the DisplayCalibrationError that operation throws, or nullopt when it returns.
template <class F>
std::optional<DisplayCalibrationError> failureOf(F&& operation) {
  try {
    operation();
    return std::nullopt;
  } catch (const Failure<DisplayCalibrationError>& failure) {
    return failure.error();
  }
}

// ---------------------------------------------------------------------------
// Pair aggregation

TEST(CalibrationPairAggregation, OneSampleIsKeptAtThreeQuartersOfItsWeight) {
  // The sample fields are dx, dy, scale, rotation, separation and confidence. A single sample
  // passes through unchanged except for its confidence, which is scaled by a count factor of 0.75.
  CalibrationPairAggregate a = Solver::aggregate({0, 1}, {{1920, -12, 1.25, 179, 1.1, 0.8}});
  EXPECT_EQ(a.key, (CalibrationPairKey{0, 1}));
  EXPECT_DOUBLE_EQ(a.logicalDX, 1920);
  EXPECT_DOUBLE_EQ(a.logicalDY, -12);
  EXPECT_DOUBLE_EQ(a.relativeScale, 1.25);
  EXPECT_DOUBLE_EQ(a.relativeRotation, 179);
  EXPECT_EQ(a.separation, 1.1);
  EXPECT_DOUBLE_EQ(a.confidence, 0.75 * 0.8);
}

// The 260 is dropped, so dx is 200, and the confidence is the inliers' mean of 0.6 times the kept
// fraction 10/11. That means the count factor has reached 1 by eleven samples. With two samples
// the factor is 0.9, and 100 and 102 average to exactly 101.
TEST(CalibrationPairAggregation, CountAndInlierFractionCapTheConfidence) {
  std::vector<CalibrationPairSample> samples(10, CalibrationPairSample{200, 5, 1, 0, 1, 0.6});
  samples.push_back({260, 5, 1, 0, 1, 0.6});
  CalibrationPairAggregate a = Solver::aggregate({1, 3}, samples);
  EXPECT_DOUBLE_EQ(a.logicalDX, 200);
  EXPECT_DOUBLE_EQ(a.confidence, 0.6 * 10 / 11);

  CalibrationPairAggregate two = Solver::aggregate({0, 1}, {{100, 0, 1, 0, 1, 1}, {102, 0, 1, 0, 1, 1}});
  EXPECT_DOUBLE_EQ(two.confidence, 0.9);
  EXPECT_EQ(two.logicalDX, 101);
}

// Each sample here has one field that no estimator can use, and each is refused with
// invalidSolution. The limits shown are a positive weight, a positive scale of at most 50, a
// finite rotation and a nonzero separation.
TEST(CalibrationPairAggregation, RefusesWhatNoEstimatorCanUse) {
  struct Case {
    std::string name;
    std::vector<CalibrationPairSample> samples;
  };
  const std::vector<Case> cases{
      {"no sample", {}},
      {"zero weight", {{1, 1, 1, 0, 1, 0}}},
      {"non-positive scale", {{1, 1, 0, 0, 1, 1}}},
      {"non-finite rotation", {{1, 1, 1, std::numeric_limits<double>::infinity(), 1, 1}}},
      {"scale above 50", {{1, 1, 50.5, 0, 1, 1}}},
      {"zero separation", {{1, 1, 1, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { Solver::aggregate({0, 1}, c.samples); }), invalidSolution) << c.name;
  }
  EXPECT_EQ(Solver::aggregate({0, 1}, {{1, 1, 2, 0, 1, 2}}).confidence, 1);  // 0.75 × 2, clamped
}

// ---------------------------------------------------------------------------
// Placement proposal

DisplayCalibrationSession sessionOf(int displayCount) {
  // Displays are numbered 0 to n - 1 in session order. Display 0 comes first, and the proposal
  // tests expect it to become the reference.
  DisplayCalibrationSession session{
      uuidNumber(1), {deviceNumber(100)}, {}, DisplayCalibrationCameraPolicy::dedicatedExternalReference};
  for (int i = 0; i < displayCount; ++i) session.displayIDs.push_back(deviceNumber(static_cast<std::uint8_t>(i)));
  return session;
}

// Sizes are keyed by the same numbers as sessionOf, so uniformSizes(1) leaves display 1 without a
// size.
DisplaySizes uniformSizes(int displayCount, DisplaySize size = {1920, 1080}) {
  DisplaySizes sizes;
  for (int i = 0; i < displayCount; ++i) sizes[deviceNumber(static_cast<std::uint8_t>(i))] = size;
  return sizes;
}

// lower and upper name the two displays by their place in the session's display list. The other
// arguments fill the aggregate in the order dx, dy, scale, rotation, separation, confidence.
CalibrationPairAggregate pair(std::int64_t lower, std::int64_t upper, double dx, double dy, double confidence = 0.9,
                              double separation = 1, double scale = 1, double rotation = 0) {
  return {{lower, upper}, dx, dy, scale, rotation, separation, confidence};
}

// The larger of |dx| and |dy| picks the edge, and the offset along that axis is snapped so the two
// displays touch. Right and below use the reference's width or height, while left and above use
// the placed display's. The cross offset is kept and rounded half away from zero, so 1900, 30
// becomes 1920, 30. The order is the placed display's index in orderedDisplayIDs.
TEST(CalibrationPlacementProposal, PlacesInContactAndKeepsTheCrossOffset) {
  struct Case {
    std::string name;
    double dx, dy;
    DisplayEdge edge;
    DisplayPoint offset;
    bool referenceFirst;
  };
  const std::vector<Case> cases{
      {"right", 1920, 0, DisplayEdge::right, {1920, 0}, true},
      {"left", -1920, 0, DisplayEdge::left, {-1920, 0}, false},
      {"measured gap becomes contact", 1900, 30, DisplayEdge::right, {1920, 30}, true},
      {"above", 100, -1080, DisplayEdge::above, {100, -1080}, false},
      {"below", -7, 1200, DisplayEdge::below, {-7, 1080}, true},
      {"equal offsets read side by side", 500, -500, DisplayEdge::right, {1920, -500}, true},
      {"half rounds away from zero", 1920, 2.5, DisplayEdge::right, {1920, 3}, true},
      {"negative half rounds away from zero", 1920, -2.5, DisplayEdge::right, {1920, -3}, true},
  };
  for (const Case& c : cases) {
    // The last argument is the contributing round count, which the proposal reports back unchanged
    // as 4.
    DisplayCalibrationProposal p = Solver::proposal(sessionOf(2), {pair(0, 1, c.dx, c.dy, 0.7)}, uniformSizes(2), 4);
    ASSERT_EQ(p.placements.size(), 1u) << c.name;
    const DisplayCalibrationPlacement& placed = p.placements[0];
    EXPECT_EQ(placed.displayID, deviceNumber(1)) << c.name;
    EXPECT_EQ(placed.anchorID, deviceNumber(0)) << c.name;
    EXPECT_EQ(placed.edge, c.edge) << c.name;
    EXPECT_EQ(placed.offset, c.offset) << c.name;
    EXPECT_EQ(placed.order, c.referenceFirst ? 1 : 0) << c.name;
    EXPECT_EQ(p.orderedDisplayIDs, c.referenceFirst ? (std::vector<DeviceID>{deviceNumber(0), deviceNumber(1)})
                                                    : (std::vector<DeviceID>{deviceNumber(1), deviceNumber(0)}))
        << c.name;
    EXPECT_EQ(p.referenceDisplayID, deviceNumber(0));
    EXPECT_EQ(p.sessionID, uuidNumber(1));
    EXPECT_EQ(p.contributingRoundCount, 4);
    EXPECT_DOUBLE_EQ(p.confidence, 0.7);
  }
}

TEST(CalibrationPlacementProposal, UsesAReversedPairInverted) {
  // Display 2 joins first through (0, 2); display 1 then hangs off display 2
  // through (1, 2) read from 2 to 1.
  DisplayCalibrationProposal p = Solver::proposal(
      sessionOf(3), {pair(0, 2, 1920, 0, 0.9), pair(1, 2, -1920, 40, 0.5, 1, 2, 10)}, uniformSizes(3), 2);
  ASSERT_EQ(p.placements.size(), 2u);
  EXPECT_EQ(p.orderedDisplayIDs, (std::vector<DeviceID>{deviceNumber(0), deviceNumber(2), deviceNumber(1)}));
  const DisplayCalibrationPlacement& two = p.placements[0];
  const DisplayCalibrationPlacement& one = p.placements[1];
  EXPECT_EQ(two.displayID, deviceNumber(2));
  EXPECT_EQ(two.order, 1);
  EXPECT_EQ(one.displayID, deviceNumber(1));
  EXPECT_EQ(one.anchorID, deviceNumber(2));
  EXPECT_EQ(one.edge, DisplayEdge::right);
  // Inverting pair (1,2) gives (1920, -40), scale 1/2 and rotation -10. Display 2 sits at (1920,
  // 0), so display 1 touches its right side at x = 1920 + 1920 = 3840 and y = 0 - 40 = -40.
  // Offsets are therefore relative to the reference, not to the anchor.
  EXPECT_EQ(one.offset, (DisplayPoint{3840, -40}));
  EXPECT_EQ(one.relativeScale, 0.5);
  EXPECT_EQ(one.rotationDegrees, -10);
  EXPECT_EQ(one.order, 2);
  // The proposal's confidence is the mean confidence of the pairs actually used, here 0.9 and 0.5.
  EXPECT_DOUBLE_EQ(p.confidence, (0.9 + 0.5) / 2);
}

TEST(CalibrationPlacementProposal, ChoosesTheMostTrustworthyPairFirst) {
  struct Case {
    std::string name;
    std::vector<CalibrationPairAggregate> aggregates;
    DeviceID anchorOfTwo;
  };
  const std::vector<Case> cases{
      // Scores 0.9 / 2² = 0.225 against 0.5 / 0.5² = 2 (separation 0.4 counts as 0.5).
      {"closer pair outscores higher confidence",
       {pair(0, 1, 1920, 0, 0.9, 1), pair(0, 2, 0, 1080, 0.9, 2), pair(1, 2, -1920, 1080, 0.5, 0.4)},
       deviceNumber(1)},
      // Both score 3.2 with equal confidence: the smaller anchor index wins.
      {"ties go to the smaller anchor",
       {pair(0, 1, 1920, 0, 0.8, 0.5), pair(1, 2, 0, 1080, 0.8, 0.5), pair(0, 2, 0, 1080, 0.8, 0.3)},
       deviceNumber(0)},
      {"ties within 1e-12 still go to the smaller anchor",
       {pair(0, 1, 1920, 0, 0.8, 0.5), pair(1, 2, 0, 1080, 0.8 + 1e-13, 0.5), pair(0, 2, 0, 1080, 0.8, 0.5)},
       deviceNumber(0)},
  };
  for (const Case& c : cases) {
    // Display 2 can join either through display 0 or through display 1. The better scoring pair,
    // or on a tie the smaller anchor index, decides which one is used.
    DisplayCalibrationProposal p = Solver::proposal(sessionOf(3), c.aggregates, uniformSizes(3), 1);
    auto two = std::find_if(p.placements.begin(), p.placements.end(), [](const DisplayCalibrationPlacement& placed) {
      return placed.displayID == deviceNumber(2);
    });
    ASSERT_NE(two, p.placements.end()) << c.name;
    EXPECT_EQ(two->anchorID, c.anchorOfTwo) << c.name;
  }

  // Equal scores and confidences from one anchor: the smaller new index joins
  // first, and display 2 then hangs off display 1 through their strong pair.
  DisplayCalibrationProposal p = Solver::proposal(
      sessionOf(3), {pair(0, 2, 1920, 0, 0.8), pair(0, 1, 0, 1080, 0.8), pair(1, 2, 1920, -1080, 0.9, 0.5)},
      uniformSizes(3), 1);
  auto two = std::find_if(p.placements.begin(), p.placements.end(), [](const DisplayCalibrationPlacement& placed) {
    return placed.displayID == deviceNumber(2);
  });
  // Pair (1,2) has dx 1920 and dy -1080, so it reads right. Display 1 sits at (0, 1080), which
  // puts display 2 at (1920, 1080 - 1080) = (1920, 0).
  EXPECT_EQ(two->anchorID, deviceNumber(1));
  EXPECT_EQ(two->offset, (DisplayPoint{1920, 0}));
}

TEST(CalibrationPlacementProposal, FollowsAChain) {
  // Each link adds 1920 to the x offset of the previous one, so display 2 lands at 3840 relative
  // to the reference.
  DisplayCalibrationProposal p =
      Solver::proposal(sessionOf(3), {pair(0, 1, 1920, 0), pair(1, 2, 1920, 0)}, uniformSizes(3), 1);
  EXPECT_EQ(p.placements[1].displayID, deviceNumber(2));
  EXPECT_EQ(p.placements[1].anchorID, deviceNumber(1));
  EXPECT_EQ(p.placements[1].offset, (DisplayPoint{3840, 0}));
}

TEST(CalibrationPlacementProposal, RefusesUnconnectedOrOutOfRangePlacements) {
  struct Case {
    std::string name;
    int displays;
    std::vector<CalibrationPairAggregate> aggregates;
    DisplaySizes sizes;
    DisplayCalibrationError expected;
  };
  // A display the reference cannot reach, or a display without a size, gives
  // insufficientConnectedObservations. Out-of-range results give invalidSolution instead: here y =
  // 1000500 is beyond a million, the scale 51 is over 50 and the confidence 1.5 is over 1.
  // Aggregate clamps confidence, but proposal refuses it.
  const std::vector<Case> cases{
      {"no aggregates", 2, {}, uniformSizes(2), insufficientConnectedObservations},
      {"a display outside the reference's component",
       3,
       {pair(0, 1, 1920, 0)},
       uniformSizes(3),
       insufficientConnectedObservations},
      {"pair of two unplaced displays",
       3,
       {pair(0, 1, 1920, 0), pair(2, 3, 0, 0)},
       uniformSizes(3),
       insufficientConnectedObservations},
      {"missing size", 2, {pair(0, 1, 1920, 0)}, uniformSizes(1), insufficientConnectedObservations},
      {"beyond a million", 2, {pair(0, 1, 1000600, 1000500)}, uniformSizes(2), invalidSolution},
      {"oriented scale beyond 50", 2, {pair(0, 1, 1920, 0, 0.9, 1, 51)}, uniformSizes(2), invalidSolution},
      {"confidence above 1", 2, {pair(0, 1, 1920, 0, 1.5)}, uniformSizes(2), invalidSolution},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { Solver::proposal(sessionOf(c.displays), c.aggregates, c.sizes, 1); }), c.expected)
        << c.name;
  }
}

// ---------------------------------------------------------------------------
// Solve entry

const DeviceID cameraA = deviceNumber(200), cameraB = deviceNumber(201);

// Two 1920 × 1080 displays side by side, seen as 0.4 × 0.225 image heights.
DisplayCalibrationRound sideBySideRound(const Uuid& roundID, const DeviceID& camera, const DeviceID& left,
                                        const DeviceID& right, double rightDrop = 0) {
  // A 1920-wide display spans 0.4 image heights, or 0.4 / 1920 per layout unit, in a square image.
  // The confidences 0.81 and 0.64 have a geometric mean of 0.72.
  CameraPose pose{0, 0.4 / 1920, 0.1, 0.3};
  return {uuidNumber(1),
          roundID,
          camera,
          {1000, 1000},
          {observation(left, projectRectangle(0, 0, 1920, 1080, pose, 1000, 1000), 0.81),
           observation(right, projectRectangle(1920, rightDrop, 3840, 1080 + rightDrop, pose, 1000, 1000), 0.64)},
          std::nullopt};
}

DisplayCalibrationSession twoDisplaySession(const DeviceID& first, const DeviceID& second) {
  // Both cameras are listed, so rounds from either one are accepted.
  return {
      uuidNumber(1), {cameraA, cameraB}, {first, second}, DisplayCalibrationCameraPolicy::dedicatedExternalReference};
}

TEST(CalibrationSolve, ConvertsCameraOffsetsToLayoutUnits) {
  const DeviceID d1 = deviceNumber(1), d2 = deviceNumber(2);
  DisplaySizes sizes{{d1, {1920, 1080}}, {d2, {1920, 1080}}};
  // The right display seen 240 layout units lower: 0.05 image heights.
  DisplayCalibrationProposal p =
      Solver::solve(twoDisplaySession(d1, d2), {sideBySideRound(uuidNumber(5), cameraA, d1, d2, 240)}, sizes);
  ASSERT_EQ(p.placements.size(), 1u);
  EXPECT_EQ(p.placements[0].edge, DisplayEdge::right);
  EXPECT_EQ(p.placements[0].offset, (DisplayPoint{1920, 240}));
  EXPECT_NEAR(p.placements[0].relativeScale, 1, 1e-12);
  EXPECT_NEAR(p.placements[0].rotationDegrees, 0, 1e-12);
  // One sample, weighted by the geometric mean of the two observation confidences, gets the
  // single-sample factor: 0.75 × 0.72 = 0.54.
  EXPECT_DOUBLE_EQ(p.confidence, 0.75 * std::sqrt(0.81 * 0.64));
  EXPECT_EQ(p.contributingRoundCount, 1);

  // The same round with the session listing the right display first: the
  // sample is read from the other end, negated.
  DisplayCalibrationProposal reversed =
      Solver::solve(twoDisplaySession(d2, d1), {sideBySideRound(uuidNumber(5), cameraA, d1, d2, 240)}, sizes);
  // The reference is always the first session display. The ordering still puts d1 first, because
  // it lies to the left.
  EXPECT_EQ(reversed.referenceDisplayID, d2);
  EXPECT_EQ(reversed.placements[0].displayID, d1);
  EXPECT_EQ(reversed.placements[0].edge, DisplayEdge::left);
  EXPECT_EQ(reversed.placements[0].offset, (DisplayPoint{-1920, -240}));
  EXPECT_EQ(reversed.orderedDisplayIDs, (std::vector<DeviceID>{d1, d2}));
}

TEST(CalibrationSolve, ReportsTheEarliestFault) {
  const DeviceID d1 = deviceNumber(1), d2 = deviceNumber(2), stranger = deviceNumber(9);
  const DisplaySizes sizes{{d1, {1920, 1080}}, {d2, {1920, 1080}}};
  // Each call makes a valid two-display round with its own round number, from cameraA unless
  // another camera is given.
  auto round = [&](std::uint8_t n, const DeviceID& camera = cameraA) {
    return sideBySideRound(uuidNumber(n), camera, d1, d2);
  };
  struct Case {
    std::string name;
    DisplayCalibrationSession session;
    std::vector<DisplayCalibrationRound> rounds;
    DisplaySizes sizes;
    std::optional<DisplayCalibrationError> expected;
  };
  // Rounds 10 to 73 make sixtyFour. The 65th round is kept apart and then has all sixty-four put
  // before it, giving 65 distinct rounds.
  std::vector<DisplayCalibrationRound> sixtyFour, sixtyFive;
  for (int i = 0; i < 65; ++i) {
    (i < 64 ? sixtyFour : sixtyFive).push_back(round(static_cast<std::uint8_t>(10 + i)));
  }
  sixtyFive.insert(sixtyFive.begin(), sixtyFour.begin(), sixtyFour.end());
  DisplayCalibrationSession badSession = twoDisplaySession(d1, d2);
  badSession.cameraIDs.clear();
  DisplayCalibrationRound otherSession = round(5);
  otherSession.sessionID = uuidNumber(2);
  DisplayCalibrationRound strangerSeen = round(5);
  strangerSeen.observations[1].displayID = stranger;
  // This round breaks a rule of its own and also names another session. The expected
  // invalidConfidence shows that its own checks run before it is matched to the session, and that
  // 0.01 is below the accepted confidence.
  DisplayCalibrationRound invalid = round(5);
  invalid.observations[0].confidence = 0.01;
  invalid.sessionID = uuidNumber(2);
  // Shifting every corner by 0.003 keeps the displays further apart than the 0.0021 that geometry
  // accepts, yet the solve still refuses the pair as invalidSolution.
  DisplayCalibrationRound tooClose = round(5);
  tooClose.observations[1].corners = tooClose.observations[0].corners;
  tooClose.observations[1].corners.topLeft.x += 0.003;
  tooClose.observations[1].corners.bottomLeft.x += 0.003;
  tooClose.observations[1].corners.topRight.x += 0.003;
  tooClose.observations[1].corners.bottomRight.x += 0.003;
  DisplaySizes bigSizes{{d1, {8192, 4096}}, {d2, {8192, 4096}}};

  // The expected errors follow the order of checking: session validation, a round count of 1 to
  // 64, an acceptable size for every session display even if unseen, each round's own faults,
  // session match, camera, display, repeated round, and last the solution itself.
  const std::vector<Case> cases{
      {"one round", twoDisplaySession(d1, d2), {round(5)}, sizes, std::nullopt},
      {"64 rounds", twoDisplaySession(d1, d2), sixtyFour, sizes, std::nullopt},
      {"same round from two cameras",
       twoDisplaySession(d1, d2),
       {round(5, cameraA), round(5, cameraB)},
       sizes,
       std::nullopt},
      {"8192 × 4096 displays", twoDisplaySession(d1, d2), {round(5)}, bigSizes, std::nullopt},
      {"session fault first", badSession, {}, {}, invalidCameraCount},
      {"no rounds", twoDisplaySession(d1, d2), {}, {}, invalidRoundCount},
      {"65 rounds", twoDisplaySession(d1, d2), sixtyFive, sizes, invalidRoundCount},
      {"unobserved display without size", twoDisplaySession(d1, stranger), {round(5)}, sizes, invalidDisplaySize},
      {"8192 × 4097",
       twoDisplaySession(d1, d2),
       {round(5)},
       {{d1, {8192, 4097}}, {d2, {1920, 1080}}},
       invalidDisplaySize},
      {"0 × 1080", twoDisplaySession(d1, d2), {round(5)}, {{d1, {1920, 1080}}, {d2, {0, 1080}}}, invalidDisplaySize},
      {"round's own fault before its session", twoDisplaySession(d1, d2), {invalid}, sizes, invalidConfidence},
      {"another session", twoDisplaySession(d1, d2), {round(5), otherSession}, sizes, mismatchedSession},
      {"camera not named", twoDisplaySession(d1, d2), {round(5, deviceNumber(99))}, sizes, unauthorizedCamera},
      {"display not named", twoDisplaySession(d1, d2), {strangerSeen}, sizes, unknownDisplay},
      {"same round twice from one camera",
       twoDisplaySession(d1, d2),
       {round(5), round(6), round(5)},
       sizes,
       duplicateRound},
      {"separation below 0.01", twoDisplaySession(d1, d2), {tooClose}, sizes, invalidSolution},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { Solver::solve(c.session, c.rounds, c.sizes); }), c.expected) << c.name;
  }
  // The same round ID from two different cameras counts as two rounds, not as a duplicate.
  EXPECT_EQ(
      Solver::solve(twoDisplaySession(d1, d2), {round(5, cameraA), round(5, cameraB)}, sizes).contributingRoundCount,
      2);
}

TEST(CalibrationSolve, RefusesPairsTooFarApartForTheirSize) {
  const DeviceID d1 = deviceNumber(1), d2 = deviceNumber(2);
  // Each display spans only 0.008 of the image, while their centres lie about 0.94 apart. That is
  // roughly 117 apparent widths, too far for their size, so the solve refuses the pair.
  DisplayCalibrationRound far{uuidNumber(1),
                              uuidNumber(5),
                              cameraA,
                              {1000, 1000},
                              {observation(d1, testing::axisAligned(0.01, 0.5, 0.018, 0.506)),
                               observation(d2, testing::axisAligned(0.95, 0.5, 0.958, 0.506))},
                              std::nullopt};
  EXPECT_EQ(failureOf([&] {
              Solver::solve(twoDisplaySession(d1, d2), {far}, {{d1, {1920, 1080}}, {d2, {1920, 1080}}});
            }),
            invalidSolution);
}

// ---------------------------------------------------------------------------
// End to end: displays at known places photographed from random poses, with
// one round in which a display was misdetected.

struct TrueDisplay {
  DeviceID id;
  DisplayRectangle frame;          // relative to the reference display's top-left corner
  std::optional<DeviceID> anchor;  // the display it should be attached to
  // The edge of the anchor that the display should touch. The reference, which has no anchor,
  // leaves it unused.
  DisplayEdge edge = DisplayEdge::right;
};

struct Arrangement {
  std::string name;
  // order is the expected orderedDisplayIDs, and seed makes the photographs repeatable.
  std::vector<TrueDisplay> displays;  // session order, reference first
  std::vector<DeviceID> order;
  std::uint64_t seed;
};

struct Photographer {
  // Seeded per arrangement, so every pose, image size, noise value and confidence repeats from run
  // to run.
  std::mt19937_64 random;

  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }

  // One round of every display; `misplaced` is drawn shifted in the plane.
  DisplayCalibrationRound photograph(const Arrangement& a, const Uuid& roundID, const DeviceID& camera,
                                     std::optional<DeviceID> misplaced) {
    // Each round picks one of three image shapes, so aspect ratios of 16:9, 4:3 and 1:1 all pass
    // through the solve.
    const CalibrationImageSize sizes[] = {{1920, 1080}, {4032, 3024}, {3000, 3000}};
    CalibrationImageSize image = sizes[random() % 3];
    double k = static_cast<double>(image.width) / static_cast<double>(image.height);

    struct Drawn {
      DeviceID id;
      double left, top, right, bottom;
    };
    std::vector<Drawn> drawn;
    // The bounding box of the drawn displays, including any shift of the misplaced one. Its centre
    // and extent set the pose.
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (const TrueDisplay& d : a.displays) {
      double width = static_cast<double>(d.frame.size.width), height = static_cast<double>(d.frame.size.height);
      double left = static_cast<double>(d.frame.origin.x), top = static_cast<double>(d.frame.origin.y);
      if (misplaced == d.id) {
        // The misplaced display is moved by 30% of its width and 20% of its height in this round
        // only. Every pair sample that includes it then stands out from the clean rounds.
        left += 0.3 * width;
        top += 0.2 * height;
      }
      drawn.push_back({d.id, left, top, left + width, top + height});
      minX = std::min(minX, left);
      minY = std::min(minY, top);
      maxX = std::max(maxX, left + width);
      maxY = std::max(maxY, top + height);
    }
    double rotation = uniform(-30, 30);
    double c = std::fabs(std::cos(rotation * std::numbers::pi / 180)),
           s = std::fabs(std::sin(rotation * std::numbers::pi / 180));
    // These are the extents of the bounding box once it is rotated, found with |cos| and |sin| so
    // that any tilt between -30 and 30 gives a positive span.
    double spanX = c * (maxX - minX) + s * (maxY - minY), spanY = s * (maxX - minX) + c * (maxY - minY);
    // Image x runs from 0 to k and y from 0 to 1, in image heights. The rotated box fills 55 to
    // 85% of whichever dimension limits it.
    double scale = uniform(0.55, 0.85) * std::min(k / spanX, 1 / spanY);
    const double margin = 0.01;
    // The centre is drawn so that the whole rotated box stays at least margin inside every image
    // border.
    double centreX = uniform(scale * spanX / 2 + margin, k - scale * spanX / 2 - margin);
    double centreY = uniform(scale * spanY / 2 + margin, 1 - scale * spanY / 2 - margin);
    // Put the arrangement's centre at (centreX, centreY).
    CameraPose pose{rotation, scale, 0, 0};
    // The box's middle is projected with zero offset, and the offset is then set to move it to the
    // chosen centre. Multiplying middle.x by k converts normalized x back into image heights.
    NormalizedCalibrationPoint middle =
        testing::project((minX + maxX) / 2, (minY + maxY) / 2, pose, image.width, image.height);
    pose.offsetX = centreX - middle.x * k;
    pose.offsetY = centreY - middle.y;

    // Corner noise has a standard deviation of half a pixel, converted into normalized units by
    // dividing by the image width and height.
    std::normal_distribution<double> pixelNoise(0, 0.5);
    DisplayCalibrationRound round{uuidNumber(1), roundID, camera, image, {}, std::nullopt};
    for (const Drawn& d : drawn) {
      CalibrationQuadrilateral q = projectRectangle(d.left, d.top, d.right, d.bottom, pose, image.width, image.height);
      for (NormalizedCalibrationPoint* corner : {&q.topLeft, &q.topRight, &q.bottomRight, &q.bottomLeft}) {
        corner->x += pixelNoise(random) / static_cast<double>(image.width);
        corner->y += pixelNoise(random) / static_cast<double>(image.height);
      }
      // Confidences vary per observation, so the expected pair weights in the test differ from
      // round to round.
      round.observations.push_back(observation(d.id, q, uniform(0.5, 1)));
    }
    return round;
  }
};

std::vector<Arrangement> arrangements() {
  // The reference a is listed first but has the largest device number, so neither the ordering nor
  // the anchoring can follow device ID order.
  const DeviceID a = deviceNumber(50), b = deviceNumber(10), c = deviceNumber(30), d = deviceNumber(20),
                 e = deviceNumber(40);
  using enum DisplayEdge;
  return {
      {"two", {{a, {{0, 0}, {1920, 1080}}}, {b, {{1920, 180}, {1280, 720}}, a, right}}, {a, b}, 11},
      {"three in a row",
       {{a, {{0, 0}, {2560, 1440}}},
        {b, {{2560, 0}, {1920, 1080}}, a, right},
        {c, {{-1920, 120}, {1920, 1200}}, a, left}},
       {c, a, b},
       12},
      {"four with a portrait display",
       {{a, {{0, 0}, {1920, 1080}}},
        {b, {{1920, 0}, {1920, 1080}}, a, right},
        {c, {{-500, 1080}, {1920, 1080}}, a, below},
        {d, {{3840, -400}, {1080, 1920}}, b, right}},
       {c, a, b, d},
       13},
      {"five",
       {{a, {{0, 0}, {1600, 900}}},
        {b, {{1600, 0}, {1600, 900}}, a, right},
        {c, {{3200, 50}, {1280, 800}}, b, right},
        {d, {{-1280, 100}, {1280, 720}}, a, left},
        {e, {{-200, 900}, {1600, 1000}}, a, below}},
       {d, e, a, b, c},
       14},
  };
}

TEST(CalibrationSolveEndToEnd, PlacesPhotographedDisplaysWhereTheyAre) {
  for (const Arrangement& arrangement : arrangements()) {
    SCOPED_TRACE(arrangement.name);
    DisplayCalibrationSession session{
        uuidNumber(1), {cameraA, cameraB}, {}, DisplayCalibrationCameraPolicy::dedicatedExternalReference};
    DisplaySizes sizes;
    for (const TrueDisplay& d : arrangement.displays) {
      session.displayIDs.push_back(d.id);
      sizes[d.id] = d.frame.size;
    }
    // The second session display is the one drawn shifted in the final round.
    const DeviceID misplaced = arrangement.displays[1].id;

    Photographer photographer{std::mt19937_64(arrangement.seed)};
    std::vector<DisplayCalibrationRound> rounds;
    // Six clean rounds alternate between cameraA and cameraB, and a seventh round from cameraA,
    // with its own round ID, carries the misplaced display.
    for (std::uint8_t i = 0; i < 6; ++i) {
      rounds.push_back(
          photographer.photograph(arrangement, uuidNumber(20 + i), i % 2 ? cameraB : cameraA, std::nullopt));
    }
    rounds.push_back(photographer.photograph(arrangement, uuidNumber(40), cameraA, misplaced));

    DisplayCalibrationProposal proposal = Solver::solve(session, rounds, sizes);
    EXPECT_EQ(proposal.referenceDisplayID, arrangement.displays[0].id);
    EXPECT_EQ(proposal.orderedDisplayIDs, arrangement.order);
    EXPECT_EQ(proposal.contributingRoundCount, 7);
    ASSERT_EQ(proposal.placements.size(), arrangement.displays.size() - 1);

    // A pair's weight in one round is the geometric mean of its two observation confidences, as in
    // the single-round solve test.
    auto weightOfPair = [&](const DeviceID& x, const DeviceID& y, const DisplayCalibrationRound& round) {
      double cx = 0, cy = 0;
      for (const DisplayCalibrationObservation& o : round.observations) {
        if (o.displayID == x) cx = o.confidence;
        if (o.displayID == y) cy = o.confidence;
      }
      return std::sqrt(cx * cy);
    };
    for (const TrueDisplay& truth : arrangement.displays) {
      if (!truth.anchor) continue;
      SCOPED_TRACE(truth.id.description());
      auto placed = std::find_if(proposal.placements.begin(), proposal.placements.end(),
                                 [&](const DisplayCalibrationPlacement& p) { return p.displayID == truth.id; });
      ASSERT_NE(placed, proposal.placements.end());
      EXPECT_EQ(placed->anchorID, *truth.anchor);
      EXPECT_EQ(placed->edge, truth.edge);
      EXPECT_EQ(proposal.orderedDisplayIDs[placed->order], truth.id);
      // Positions must land within 2 layout units plus 1% of the display's own size on each axis.
      EXPECT_LE(std::abs(placed->offset.x - truth.frame.origin.x), 2 + truth.frame.size.width / 100);
      EXPECT_LE(std::abs(placed->offset.y - truth.frame.origin.y), 2 + truth.frame.size.height / 100);
      auto area = [](const DisplaySize& size) {
        return static_cast<double>(size.width) * static_cast<double>(size.height);
      };
      // Relative scale is the square root of the area ratio. For example, 1280 × 720 against 1920
      // × 1080 gives 2/3.
      EXPECT_NEAR(placed->relativeScale, std::sqrt(area(truth.frame.size) / area(sizes.at(*truth.anchor))), 0.01);
      EXPECT_NEAR(placed->rotationDegrees, 0, 0.5);

      // Seven rounds of one pair: full count factor, and the misdetected
      // round's weight removed wherever the misplaced display takes part.
      double total = 0;
      for (const DisplayCalibrationRound& round : rounds) total += weightOfPair(truth.id, *truth.anchor, round);
      bool involvesOutlier = truth.id == misplaced || *truth.anchor == misplaced;
      double kept = involvesOutlier ? total - weightOfPair(truth.id, *truth.anchor, rounds.back()) : total;
      EXPECT_NEAR(placed->confidence, kept / 7, 1e-12);
    }

    // Anchored on each side of a 2560 × 1440 primary display, the cluster
    // keeps its solved shape and sits against that side, centred.
    for (DisplayEdge edge : {DisplayEdge::left, DisplayEdge::right, DisplayEdge::above, DisplayEdge::below}) {
      SCOPED_TRACE(caseName(edge));
      // The solved cluster is placed against the given side of a 2560 × 1440 primary display. The
      // result must pass the anchoring's own validation.
      DisplayPlacements anchored = DisplayClusterAnchoring::anchor(proposal, sizes, {2560, 1440}, edge, {});
      ASSERT_EQ(anchored.size(), arrangement.displays.size());
      EXPECT_NO_THROW(DisplayClusterAnchoring::validate(anchored, sizes, {2560, 1440}));
      // The truth anchored the same way, for comparison.
      DisplayCalibrationProposal truthProposal = proposal;
      // Every placement's offset is replaced by its true origin, so any remaining difference after
      // anchoring comes only from the solve's error.
      for (DisplayCalibrationPlacement& p : truthProposal.placements) {
        for (const TrueDisplay& t : arrangement.displays) {
          if (t.id == p.displayID) p.offset = t.frame.origin;
        }
      }
      DisplayPlacements expected = DisplayClusterAnchoring::anchor(truthProposal, sizes, {2560, 1440}, edge, {});
      for (const TrueDisplay& t : arrangement.displays) {
        // Anchored positions must agree with the truth to the same tolerance as the raw offsets,
        // which shows that anchoring does not amplify the solve's error.
        EXPECT_LE(std::abs(anchored.at(t.id).x - expected.at(t.id).x), 2 + t.frame.size.width / 100);
        EXPECT_LE(std::abs(anchored.at(t.id).y - expected.at(t.id).y), 2 + t.frame.size.height / 100);
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
