// label: display-calibration
#include "core/display/display_cluster_anchoring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::deviceNumber;
using testing::uuidNumber;
using enum DisplayClusterAnchoringError;

// Largest 64-bit coordinate, used to place a display whose far edge cannot be computed without
// overflow, which must report coordinateOutOfRange.
constexpr std::int64_t maxI = std::numeric_limits<std::int64_t>::max();

const DeviceID R = deviceNumber(1), D = deviceNumber(2), E = deviceNumber(3);

// Reference R of 1920 × 1080 and D of 1280 × 720 to its right.
DisplayCalibrationProposal example() {
  // D's offset {1920, 0} sits flush against R's right edge, so the cluster's bounding box is 3200
  // × 1080 with R at its origin.
  return {uuidNumber(1), R, {R, D}, {{D, R, DisplayEdge::right, 1, {1920, 0}, 1, 0, 0.9}}, 3, 0.9};
}

// E has a size but is not in the example's ordered displays, so cases can add it or point
// placements at it.
DisplaySizes exampleSizes() { return {{R, {1920, 1080}}, {D, {1280, 720}}, {E, {800, 600}}}; }

const DisplaySize primary{2560, 1440};

// Returns the DisplayClusterAnchoringError carried by a thrown Failure, or nullopt if the call
// returns normally; other exception types propagate.
template <class F>
std::optional<DisplayClusterAnchoringError> failureOf(F&& operation) {
  try {
    operation();
    return std::nullopt;
  } catch (const Failure<DisplayClusterAnchoringError>& failure) {
    return failure.error();
  }
}

TEST(DisplayClusterAnchor, SitsAgainstTheChosenEdgeCentredAlongIt) {
  struct Case {
    DisplayEdge edge;
    DisplayPoint r, d;
  };
  // With the 3200 × 1080 cluster and the 2560 × 1440 primary, centring gives y = (1440 − 1080) ÷ 2
  // = 180 for left and right, and x = (2560 − 3200) ÷ 2 = −320 for above and below. Left puts R at
  // −3200 so the cluster's right edge meets x = 0.
  for (Case c :
       {Case{DisplayEdge::right, {2560, 180}, {4480, 180}}, Case{DisplayEdge::left, {-3200, 180}, {-1280, 180}},
        Case{DisplayEdge::above, {-320, -1080}, {1600, -1080}}, Case{DisplayEdge::below, {-320, 1440}, {1600, 1440}}}) {
    DisplayPlacements placed = DisplayClusterAnchoring::anchor(example(), exampleSizes(), primary, c.edge, {});
    EXPECT_EQ(placed, (DisplayPlacements{{R, c.r}, {D, c.d}})) << caseName(c.edge);
  }
}

// The excluded display spans x 4000–5920, which the cluster at 2560–5760 overlaps. The slide puts
// R at 5920, flush with the excluded display's right edge, and D keeps its 1920 offset.
TEST(DisplayClusterAnchor, SlidesPastExcludedDisplays) {
  DisplayPlacements placed = DisplayClusterAnchoring::anchor(example(), exampleSizes(), primary, DisplayEdge::right,
                                                             {{{4000, 0}, {1920, 1080}}});
  EXPECT_EQ(placed, (DisplayPlacements{{R, {5920, 180}}, {D, {7840, 180}}}));

  // The first slide lands the cluster on a second excluded display.
  placed = DisplayClusterAnchoring::anchor(example(), exampleSizes(), primary, DisplayEdge::above,
                                           {{{0, -100}, {100, 100}}, {{-320, -1150}, {10, 10}}});
  // The first slide moves the cluster up to end at y −100, giving R at −1180, inside the second
  // display's −1150…−1140. The next slide ends the cluster at −1150, so R is at −1150 − 1080 =
  // −2230.
  EXPECT_EQ(placed, (DisplayPlacements{{R, {-320, -2230}}, {D, {1600, -2230}}}));
}

// With no placements the cluster is R alone, so centring uses 1920 wide: (2560 − 1920) ÷ 2 = 320.
TEST(DisplayClusterAnchor, PlacesALoneReference) {
  DisplayCalibrationProposal alone{uuidNumber(1), R, {R}, {}, 1, 0};
  EXPECT_EQ(DisplayClusterAnchoring::anchor(alone, exampleSizes(), primary, DisplayEdge::below, {}),
            (DisplayPlacements{{R, {320, 1440}}}));
}

TEST(DisplayClusterAnchor, HalvesTowardZero) {
  // Primary height 1441, cluster height 1080: 361 ÷ 2 = 180. Primary width
  // 2560, cluster width 3201: -641 ÷ 2 = -320.
  EXPECT_EQ(DisplayClusterAnchoring::anchor(example(), exampleSizes(), {2560, 1441}, DisplayEdge::right, {}).at(R),
            (DisplayPoint{2560, 180}));
  DisplayCalibrationProposal wider = example();
  // A one-pixel gap between R and D widens the cluster to 3201, giving the odd negative
  // difference.
  wider.placements[0].offset = {1921, 0};
  EXPECT_EQ(DisplayClusterAnchoring::anchor(wider, exampleSizes(), primary, DisplayEdge::below, {}).at(R),
            (DisplayPoint{-320, 1440}));
}

// Each case starts from the valid example, applies one change and anchors on the right edge. It
// then expects exactly the listed error, or none.
TEST(DisplayClusterAnchor, ReportsTheEarliestFault) {
  struct Case {
    std::string name;
    std::function<void(DisplayCalibrationProposal&, DisplaySizes&, DisplaySize&, std::vector<DisplayRectangle>&)>
        change;
    std::optional<DisplayClusterAnchoringError> expected;
  };
  using P = DisplayCalibrationProposal;
  using S = DisplaySizes;
  using Z = DisplaySize;
  using X = std::vector<DisplayRectangle>;
  const std::vector<Case> cases{
      {"example", [](P&, S&, Z&, X&) {}, std::nullopt},
      {"no ordered displays", [](P& p, S&, Z&, X&) { p.orderedDisplayIDs.clear(); }, invalidProposal},
      {"repeated ordered display",
       [](P& p, S&, Z&, X&) {
         p.orderedDisplayIDs = {R, D, D};
       },
       invalidProposal},
      {"reference not ordered",
       [](P& p, S&, Z&, X&) {
         p.orderedDisplayIDs = {D, E};
       },
       invalidProposal},
      {"one placement too few", [](P& p, S&, Z&, X&) { p.placements.clear(); }, invalidProposal},
      {"one placement too many",
       [](P& p, S&, Z&, X&) {
         p.placements.push_back({E, R, DisplayEdge::left, 0, {-800, 0}, 1, 0, 1});
       },
       invalidProposal},
      {"two placements of one display",
       [](P& p, S&, Z&, X&) {
         p.orderedDisplayIDs.push_back(E);
         p.placements.push_back(p.placements[0]);
       },
       invalidProposal},
      {"placement of a display not ordered", [](P& p, S&, Z&, X&) { p.placements[0].displayID = E; }, invalidProposal},
      {"placement of the reference", [](P& p, S&, Z&, X&) { p.placements[0].displayID = R; }, invalidProposal},
      {"anchored to itself", [](P& p, S&, Z&, X&) { p.placements[0].anchorID = D; }, invalidProposal},
      {"anchored outside the ordered displays", [](P& p, S&, Z&, X&) { p.placements[0].anchorID = E; },
       invalidProposal},
      {"inconsistent before bad primary",
       [](P& p, S&, Z& z, X&) {
         p.placements.clear();
         // The proposal fault and the size fault are both present, and invalidProposal wins, so
         // proposal checks run before size checks.
         z = {0, 0};
       },
       invalidProposal},
      {"primary 8192 × 4096",
       [](P&, S&, Z& z, X&) {
         // 8192 × 4096 is accepted and one more in either dimension is rejected; a zero dimension
         // is also rejected.
         z = {8192, 4096};
       },
       std::nullopt},
      {"primary 8192 × 4097",
       [](P&, S&, Z& z, X&) {
         z = {8192, 4097};
       },
       invalidDisplaySize},
      {"primary 8193 × 10",
       [](P&, S&, Z& z, X&) {
         z = {8193, 10};
       },
       invalidDisplaySize},
      {"primary 0 × 10",
       [](P&, S&, Z& z, X&) {
         z = {0, 10};
       },
       invalidDisplaySize},
      {"cluster display 8192 × 4097",
       [](P&, S& s, Z&, X&) {
         s[D] = {8192, 4097};
       },
       invalidDisplaySize},
      {"cluster display without size", [](P&, S& s, Z&, X&) { s.erase(D); }, invalidDisplaySize},
      {"no sizes at all", [](P&, S& s, Z&, X&) { s.clear(); }, invalidDisplaySize},
      {"excluded display 0 × 10",
       [](P&, S&, Z&, X& x) {
         x = {{{9000, 0}, {0, 10}}};
       },
       invalidDisplaySize},
      {"excluded display 8193 × 10",
       [](P&, S&, Z&, X& x) {
         x = {{{9000, 0}, {8193, 10}}};
       },
       invalidDisplaySize},
      {"offset of a million",
       [](P& p, S&, Z&, X&) {
         // Offsets of magnitude up to 1,000,000 are accepted. Here the 1,000,720-tall cluster
         // centres at y −499640, putting D at 500360, inside the range.
         p.placements[0].offset = {0, 1000000};
       },
       std::nullopt},
      {"offset below minus a million",
       [](P& p, S&, Z&, X&) {
         p.placements[0].offset = {0, -1000001};
       },
       coordinateOutOfRange},
      {"offset beyond a million",
       [](P& p, S&, Z&, X&) {
         p.placements[0].offset = {1000001, 0};
       },
       coordinateOutOfRange},
      {"final origin beyond a million",
       [](P& p, S&, Z&, X&) {
         // The offset is allowed, but the cluster is 1,001,280 wide, so D lands at 2560 +
         // 1,000,000, beyond the range for a final origin.
         p.placements[0].offset = {1000000, 0};
       },
       coordinateOutOfRange},
      {"displays sharing an edge",
       [](P& p, S&, Z&, X&) {
         // D spans x −1280…0 and y 1080…1800, touching R only at its corner (0, 1080), so shared
         // edges and corners don't count as overlap.
         p.placements[0].offset = {-1280, 1080};
       },
       std::nullopt},
      {"displays overlapping by one",
       [](P& p, S&, Z&, X&) {
         // D starts one column inside R's 0…1920 span.
         p.placements[0].offset = {1919, 0};
       },
       overlappingReceivers},
      {"excluded display far past the plane",
       [](P&, S&, Z&, X& x) {
         // The excluded display's right edge, maxI − 100 + 200, cannot be represented, which is
         // reported rather than wrapped.
         x = {{{maxI - 100, 0}, {200, 10}}};
       },
       coordinateOutOfRange},
  };
  // Fresh copies each pass keep one case's change from leaking into the next.
  for (const Case& c : cases) {
    P proposal = example();
    S sizes = exampleSizes();
    Z primarySize = primary;
    X excluded;
    c.change(proposal, sizes, primarySize, excluded);
    EXPECT_EQ(
        failureOf([&] { DisplayClusterAnchoring::anchor(proposal, sizes, primarySize, DisplayEdge::right, excluded); }),
        c.expected)
        << c.name;
  }
}

TEST(DisplayClusterAvoidance, ChecksItsMapAndReturnsItUnchangedWithoutExclusions) {
  const DisplayPlacements cluster{{R, {2560, 180}}, {D, {4480, 180}}};
  // With no exclusions the map is still validated, so empty, overlapping or unrepresentable maps
  // fail even though nothing would slide.
  EXPECT_EQ(DisplayClusterAnchoring::avoidExcludedDisplays(cluster, exampleSizes(), DisplayEdge::right, {}), cluster);
  EXPECT_EQ(
      failureOf([&] { DisplayClusterAnchoring::avoidExcludedDisplays({}, exampleSizes(), DisplayEdge::right, {}); }),
      invalidProposal);
  EXPECT_EQ(failureOf([&] {
              DisplayClusterAnchoring::avoidExcludedDisplays({{R, {0, 0}}, {D, {1919, 0}}}, exampleSizes(),
                                                             DisplayEdge::right, {});
            }),
            overlappingReceivers);
  EXPECT_EQ(
      failureOf([&] {
        DisplayClusterAnchoring::avoidExcludedDisplays({{R, {maxI - 5, 0}}}, exampleSizes(), DisplayEdge::right, {});
      }),
      coordinateOutOfRange);
  // Slid clear, but to where no origin may stand.
  EXPECT_EQ(failureOf([&] {
              // The cluster overlaps x 999500…1007500, and sliding R to 1,007,500 puts its origin
              // past 1,000,000.
              DisplayClusterAnchoring::avoidExcludedDisplays({{R, {999000, 0}}}, exampleSizes(), DisplayEdge::right,
                                                             {{{999500, 0}, {8000, 100}}});
            }),
            coordinateOutOfRange);
  // Left and below slide the other ways.
  EXPECT_EQ(DisplayClusterAnchoring::avoidExcludedDisplays(cluster, exampleSizes(), DisplayEdge::left,
                                                           {{{5000, 500}, {100, 100}}}),
            (DisplayPlacements{{R, {1800, 180}}, {D, {3720, 180}}}));
  // Left slides the cluster so its right edge meets x 5000: 5000 − 3200 = 1800. Below slides it so
  // its top meets y 500 + 100 = 600.
  EXPECT_EQ(DisplayClusterAnchoring::avoidExcludedDisplays(cluster, exampleSizes(), DisplayEdge::below,
                                                           {{{5000, 500}, {100, 100}}}),
            (DisplayPlacements{{R, {2560, 600}}, {D, {4480, 600}}}));
}

TEST(DisplayClusterAvoidance, GivesUpWhenExclusionsKeepPushingBack) {
  // Two excluded displays allow three passes. Each slide clears one display
  // of the cluster and puts the other onto an excluded display, the first one
  // again on the third pass.
  const DisplaySizes small{{R, {100, 100}}, {D, {100, 100}}};
  // D (200…300) hits 250…260 and shifts 60, putting R at 60…160 on 150…160. Shifting R to 160 puts
  // it at 160…260 on 250…260, still overlapping at the third check.
  const DisplayPlacements cluster{{R, {0, 0}}, {D, {200, 0}}};
  const std::vector<DisplayRectangle> excluded{{{250, 0}, {10, 10}}, {{150, 0}, {10, 10}}};
  EXPECT_EQ(
      failureOf([&] { DisplayClusterAnchoring::avoidExcludedDisplays(cluster, small, DisplayEdge::right, excluded); }),
      overlapsExcludedDisplay);

  // Three excluded displays each met in turn: the fourth pass finds it clear.
  const std::vector<DisplayRectangle> spaced{{{0, 0}, {100, 100}}, {{850, 0}, {100, 100}}, {{1700, 0}, {100, 100}}};
  // E, 800 wide, is pushed to 100, then hits 850…950 and goes to 950, then hits 1700…1800 and goes
  // to 1800, where the fourth pass finds it clear.
  EXPECT_EQ(DisplayClusterAnchoring::avoidExcludedDisplays({{E, {0, 0}}}, exampleSizes(), DisplayEdge::right, spaced),
            (DisplayPlacements{{E, {1800, 0}}}));
}

TEST(DisplayClusterValidation, ChecksAgainstThePrimaryOnly) {
  EXPECT_EQ(failureOf([&] {
              // R at −10, −10 overlaps the primary at 0, 0 by ten pixels on each axis.
              DisplayClusterAnchoring::validate({{R, {-10, -10}}}, exampleSizes(), primary);
            }),
            overlapsPrimaryDisplay);
  EXPECT_EQ(failureOf([&] {
              // R starting at x 2560 only touches the primary's right edge, which is allowed.
              DisplayClusterAnchoring::validate({{R, {2560, 0}}}, exampleSizes(), primary);
            }),
            std::nullopt);
  // An empty map is accepted here, unlike avoidExcludedDisplays, but the primary's size is still
  // checked.
  EXPECT_EQ(failureOf([&] { DisplayClusterAnchoring::validate({}, exampleSizes(), primary); }), std::nullopt);
  EXPECT_EQ(failureOf([&] { DisplayClusterAnchoring::validate({}, exampleSizes(), {0, 1}); }), invalidDisplaySize);
  EXPECT_EQ(failureOf([&] {
              // Validation does not apply the ±1,000,000 limit that anchoring and sliding enforce;
              // only unrepresentable edges fail.
              DisplayClusterAnchoring::validate({{E, {3000000, 0}}}, exampleSizes(), primary);
            }),
            std::nullopt);
  EXPECT_EQ(failureOf([&] {
              DisplayClusterAnchoring::validate({{R, {2560, 0}}, {D, {2561, 0}}}, exampleSizes(), primary);
            }),
            overlappingReceivers);
  EXPECT_EQ(failureOf([&] {
              // A display with no entry in the sizes map is reported as a size fault.
              DisplayClusterAnchoring::validate({{deviceNumber(9), {2560, 0}}}, exampleSizes(), primary);
            }),
            invalidDisplaySize);
  EXPECT_EQ(failureOf([&] {
              // R's right edge would be maxI + 1920, which overflows and is reported as out of
              // range.
              DisplayClusterAnchoring::validate({{R, {maxI, 0}}}, exampleSizes(), primary);
            }),
            coordinateOutOfRange);
}

}  // namespace
}  // namespace quorvex
