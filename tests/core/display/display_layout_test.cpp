// label: display-calibration
#include "core/display/display_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::deviceNumber;
using enum DisplayLayoutError;

// Extremes of the signed 64-bit coordinate range, used to put origins, sizes and gaps where sums
// such as origin + size no longer fit.
constexpr std::int64_t maxI = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minI = std::numeric_limits<std::int64_t>::min();

// Builds a non-primary node named "Display n" with the given origin, size and optional system
// display ID; addDisplay recomputes the origin, so the origin given here only matters where a test
// builds the layout from nodes directly.
DisplayNode node(std::uint8_t n, DisplayPoint origin, DisplaySize size, std::optional<std::uint32_t> displayID = {}) {
  return {deviceNumber(n), displayID, "Display " + std::to_string(n), origin, size, false};
}

// One primary display at (0, 0), 1920 × 1080 unless a size is given; it is the starting layout for
// most tests.
DisplayLayout primaryOnly(DisplaySize size = {1920, 1080}) {
  return DisplayLayout::withPrimaryDisplay(node(0, {0, 0}, size));
}

// Runs the operation and returns the DisplayLayoutError carried by a thrown Failure, or nullopt
// when nothing is thrown; exceptions of any other type pass through and fail the test.
template <class F>
std::optional<DisplayLayoutError> failureOf(F&& operation) {
  try {
    operation();
    return std::nullopt;
  } catch (const Failure<DisplayLayoutError>& failure) {
    return failure.error();
  }
}

TEST(DisplayLayoutPrimary, StartsAtTheOriginAsPrimary) {
  // The node is built at (300, 40), yet withPrimaryDisplay places it at (0, 0) and marks it
  // primary, while its display ID and size are kept.
  DisplayLayout layout = DisplayLayout::withPrimaryDisplay(node(0, {300, 40}, {1920, 1080}, 7));
  ASSERT_EQ(layout.displays.size(), 1u);
  EXPECT_EQ(layout.displays[0].origin, (DisplayPoint{0, 0}));
  EXPECT_TRUE(layout.displays[0].isPrimary);
  EXPECT_EQ(layout.displays[0].displayID, 7u);
  EXPECT_EQ(layout.displays[0].size, (DisplaySize{1920, 1080}));
}

TEST(DisplayLayoutAttach, PlacesBesideTheAnchorByEdgeGapAndAlignment) {
  struct Case {
    DisplayEdge edge;
    std::int64_t gap;
    double alignment;
    DisplaySize size;
    DisplayPoint expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Worked against the 1920 × 1080 primary: right at 0.5 gives x = 1920 and y = trunc(0.5 × (1080
  // − 720)) = 180; below with gap 10 gives y = 1080 + 10 = 1090; alignment 7.5 clamps to 1 and −2
  // clamps to 0, so left gives y = 360 and y = 0; NaN acts as 0; a display taller than its anchor
  // gets a negative shift, 0.5 × (1080 − 1440) = −180.
  const std::vector<Case> cases{
      {DisplayEdge::right, 0, 0.5, {1280, 720}, {1920, 180}},  {DisplayEdge::below, 10, 0, {1280, 720}, {0, 1090}},
      {DisplayEdge::left, 0, 1, {1280, 720}, {-1280, 360}},    {DisplayEdge::above, 0, 0.5, {1280, 720}, {320, -720}},
      {DisplayEdge::left, 0, 7.5, {1280, 720}, {-1280, 360}},  {DisplayEdge::left, 0, -2, {1280, 720}, {-1280, 0}},
      {DisplayEdge::right, 0, nan, {1280, 720}, {1920, 0}},    {DisplayEdge::right, 0, 0.5, {1280, 1440}, {1920, -180}},
      {DisplayEdge::above, 5, 0.25, {1281, 100}, {159, -105}},  // trunc(0.25 × 639) = 159
      {DisplayEdge::below, -3, 0.5, {1921, 100}, {0, 1077}},    // trunc(-0.5) = 0
  };
  for (const Case& c : cases) {
    DisplayLayout layout = primaryOnly();
    // The node's own origin (9, 9) is discarded, because addDisplay computes the origin from the
    // anchor's rectangle, the edge, the gap and the clamped alignment.
    layout.addDisplay(node(1, {9, 9}, c.size), deviceNumber(0), c.edge, c.gap, c.alignment);
    ASSERT_EQ(layout.displays.size(), 2u);
    EXPECT_EQ(layout.displays[1].origin, c.expected) << caseName(c.edge) << " " << c.alignment;
    EXPECT_FALSE(layout.displays[1].isPrimary);
  }
}

TEST(DisplayLayoutAttach, ChecksCountThenIdentityThenAnchorAndChangesNothingOnFailure) {
  // Primary plus three attached displays; the copy with a fifth is accepted, so the count limit
  // only rejects a sixth.
  DisplayLayout four = primaryOnly();
  for (std::uint8_t n = 1; n <= 3; ++n)
    four.addDisplay(node(n, {}, {100, 100}), deviceNumber(0), DisplayEdge::right, 0, 0);
  DisplayLayout five = four;
  five.addDisplay(node(4, {}, {100, 100}), deviceNumber(0), DisplayEdge::right, 0, 0);
  EXPECT_EQ(five.displays.size(), 5u);

  struct Case {
    std::string name;
    DisplayLayout layout;
    DisplayNode added;
    DeviceID anchor;
    DisplayLayoutError expected;
  };
  // Each input could fail more than one check: an ID already present is reported before the
  // unknown anchor, and an empty layout has no anchor at all.
  const std::vector<Case> cases{
      {"sixth display", five, node(9, {}, {1, 1}), deviceNumber(0), tooManyReceivers},
      {"id already present, unknown anchor", four, node(2, {}, {1, 1}), deviceNumber(42), duplicateDisplay},
      {"unknown anchor", four, node(9, {}, {1, 1}), deviceNumber(42), unknownAnchor},
      {"empty layout", DisplayLayout{}, node(9, {}, {1, 1}), deviceNumber(0), unknownAnchor},
  };
  for (const Case& c : cases) {
    DisplayLayout layout = c.layout;
    EXPECT_EQ(failureOf([&] { layout.addDisplay(c.added, c.anchor, DisplayEdge::right, 0, 0.5); }), c.expected)
        << c.name;
    // After a failure the layout still equals its copy, so addDisplay finishes its checks before
    // it appends anything.
    EXPECT_EQ(layout, c.layout) << c.name;
  }
}

// Both displays attach right of the primary at the same origin; addDisplay accepts this, and only
// validate reports overlappingDisplays.
TEST(DisplayLayoutAttach, NeverChecksOverlapsThatValidationThenFinds) {
  DisplayLayout layout = primaryOnly();
  layout.addDisplay(node(1, {}, {1280, 720}), deviceNumber(0), DisplayEdge::right, 0, 0.5);
  layout.addDisplay(node(2, {}, {1280, 720}), deviceNumber(0), DisplayEdge::right, 0, 0.5);
  EXPECT_EQ(layout.displays[1].origin, layout.displays[2].origin);
  EXPECT_EQ(failureOf([&] { layout.validate({}); }), overlappingDisplays);
}

TEST(DisplayLayoutAttach, FailsInsteadOfOverflowingNearTheRangeLimits) {
  struct Case {
    std::string name;
    DisplayPoint anchorOrigin;
    DisplaySize anchorSize;
    DisplaySize newSize;
    DisplayEdge edge;
    std::int64_t gap;
    double alignment;
  };
  // Worked overflows: the anchor's right edge is maxI − 100 + 100 = maxI, so gap 1 lands past it;
  // the left case needs minI + 5 − 10; a gap of maxI below a 100-high anchor is out of range; a
  // new height of −10 gives maxI − (−10); a height difference of maxI times alignment 1 becomes
  // the double 2^63, one past the largest int64; and maxI − 10 + 990 overflows the aligned y.
  const std::vector<Case> cases{
      {"right past the maximum", {maxI - 100, 0}, {100, 100}, {10, 10}, DisplayEdge::right, 1, 0},
      {"left past the minimum", {minI + 5, 0}, {100, 100}, {10, 10}, DisplayEdge::left, 0, 0},
      {"huge gap", {0, 0}, {100, 100}, {10, 10}, DisplayEdge::below, maxI, 0},
      {"size difference overflows", {0, 0}, {100, maxI}, {10, -10}, DisplayEdge::right, 0, 1},
      {"aligned shift rounds to 2^63", {0, 0}, {100, maxI}, {10, 0}, DisplayEdge::right, 0, 1},
      {"aligned origin overflows", {0, maxI - 10}, {100, 1000}, {10, 10}, DisplayEdge::left, 0, 1},
  };
  for (const Case& c : cases) {
    // Built directly from the node list, so the anchor keeps its extreme origin instead of being
    // reset to (0, 0) as withPrimaryDisplay would do.
    DisplayLayout layout{{node(0, c.anchorOrigin, c.anchorSize)}};
    DisplayLayout before = layout;
    EXPECT_EQ(
        failureOf([&] { layout.addDisplay(node(1, {}, c.newSize), deviceNumber(0), c.edge, c.gap, c.alignment); }),
        invalidDisplaySize)
        << c.name;
    // Every overflow is reported as invalidDisplaySize, and the layout is left as it was.
    EXPECT_EQ(layout, before) << c.name;
  }
}

TEST(DisplayLayoutMoveAndRemove, KeepPrimaryInPlaceAndOrderOfTheRest) {
  DisplayLayout layout = primaryOnly();
  layout.addDisplay(node(1, {}, {100, 100}), deviceNumber(0), DisplayEdge::right, 0, 0);
  layout.addDisplay(node(2, {}, {100, 100}), deviceNumber(1), DisplayEdge::right, 0, 0);
  layout.addDisplay(node(3, {}, {100, 100}), deviceNumber(2), DisplayEdge::right, 0, 0);

  // Moving the primary raises no error but leaves it at (0, 0); other displays take the new origin
  // as given, negative values included.
  layout.moveDisplay(deviceNumber(0), {500, 500});
  EXPECT_EQ(layout.displays[0].origin, (DisplayPoint{0, 0}));
  layout.moveDisplay(deviceNumber(2), {-7, 9});
  EXPECT_EQ(layout.displays[2].origin, (DisplayPoint{-7, 9}));
  EXPECT_EQ(failureOf([&] { layout.moveDisplay(deviceNumber(42), {1, 1}); }), unknownDisplay);

  // The primary can't be removed, and an unknown ID fails with unknownDisplay.
  EXPECT_EQ(failureOf([&] { layout.removeDisplay(deviceNumber(0)); }), primaryDisplayCannotBeRemoved);
  EXPECT_EQ(failureOf([&] { layout.removeDisplay(deviceNumber(42)); }), unknownDisplay);
  // Removing device 2 moves device 3 into its slot, so the remaining order is 0, 1, 3.
  layout.removeDisplay(deviceNumber(2));
  ASSERT_EQ(layout.displays.size(), 3u);
  EXPECT_EQ(layout.displays[1].id, deviceNumber(1));
  EXPECT_EQ(layout.displays[2].id, deviceNumber(3));

  // A default-constructed layout has no displays, so both operations report unknownDisplay.
  DisplayLayout empty;
  EXPECT_EQ(failureOf([&] { empty.moveDisplay(deviceNumber(0), {}); }), unknownDisplay);
  EXPECT_EQ(failureOf([&] { empty.removeDisplay(deviceNumber(0)); }), unknownDisplay);
}

TEST(DisplayLayoutValidation, ReportsTheEarliestFault) {
  const DisplayNode primary{deviceNumber(0), 1, "Main", {0, 0}, {1920, 1080}, true};
  struct Case {
    std::string name;
    std::vector<DisplayNode> nodes;
    std::vector<DisplayRectangle> excluded;
    std::optional<DisplayLayoutError> expected;
  };
  // Touching edges share the line x = 1920 and pass, while starting at 1919 overlaps by one unit.
  // A shared system display ID is reported even where the rectangles also overlap, so that check
  // comes first. A bad size on the third node is reported ahead of the overlap between the first
  // two, so every size is checked before any overlap. Excluded rectangles count against receivers
  // but not against the primary. maxI − 10 + 10 = maxI still fits, but maxI − 5 + 10 does not.
  // minI + maxI = −1 stops the far negative display just short of (0, 0).
  const std::vector<Case> cases{
      {"empty", {}, {}, std::nullopt},
      {"touching edges", {primary, node(1, {1920, 0}, {1280, 720})}, {}, std::nullopt},
      {"overlapping by one unit", {primary, node(1, {1919, 0}, {1280, 720})}, {}, overlappingDisplays},
      {"same system display even when overlapping",
       {primary, node(1, {0, 0}, {10, 10}, 1)},
       {},
       duplicateSystemDisplay},
      {"no system display never clashes", {node(1, {0, 0}, {10, 10}), node(2, {10, 0}, {10, 10})}, {}, std::nullopt},
      {"zero width", {primary, node(1, {5000, 0}, {0, 10})}, {}, invalidDisplaySize},
      {"size before overlap",
       {primary, node(1, {0, 0}, {10, 10}), node(2, {9000, 0}, {10, -1})},
       {},
       invalidDisplaySize},
      {"excluded of width 0", {primary}, {{{5000, 0}, {0, 10}}}, invalidDisplaySize},
      {"receiver on an excluded screen",
       {primary, node(1, {1920, 0}, {100, 100})},
       {{{1950, 50}, {10, 10}}},
       overlappingDisplays},
      {"primary on an excluded screen",
       {primary, node(1, {1920, 0}, {100, 100})},
       {{{10, 10}, {10, 10}}},
       std::nullopt},
      {"origin near INT64_MAX", {primary, node(1, {maxI - 5, 0}, {10, 10})}, {}, invalidDisplaySize},
      {"origin near INT64_MAX vertically", {primary, node(1, {0, maxI}, {10, 1})}, {}, invalidDisplaySize},
      {"excluded near INT64_MAX", {primary}, {{{maxI, maxI}, {1, 1}}}, invalidDisplaySize},
      {"origin at the last representable place",
       {primary, node(1, {maxI - 10, maxI - 10}, {10, 10})},
       {},
       std::nullopt},
      {"far negative origins", {node(1, {minI, minI}, {maxI, maxI}), node(2, {0, 0}, {10, 10})}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Built directly from the nodes, so each case decides which node is primary and where it sits.
    DisplayLayout layout{c.nodes};
    EXPECT_EQ(failureOf([&] { layout.validate(c.excluded); }), c.expected) << c.name;
  }
}

TEST(DisplayLayoutOverlapResolution, PushesPastObstaclesWithinBoundedPasses) {
  DisplayLayout layout = primaryOnly();
  layout.displays.push_back(node(1, {100, 100}, {800, 600}));
  // The display is pushed right to the primary's far edge, x = 1920, and keeps its y; a second
  // call finds no overlap and changes nothing.
  layout.resolveOverlap(deviceNumber(1), DisplayEdge::right, {});
  EXPECT_EQ(layout.displays[1].origin, (DisplayPoint{1920, 100}));
  DisplayLayout unchanged = layout;
  layout.resolveOverlap(deviceNumber(1), DisplayEdge::right, {});
  EXPECT_EQ(layout, unchanged);

  // Below the lower of two stacked obstacles it overlaps in one pass, then
  // past an excluded screen that move lands it on.
  DisplayLayout stacked = primaryOnly({100, 100});
  // Worked: node 2 spans y 40…90, which overlaps both the primary (0…100) and node 1 (50…150), so
  // one pass moves it to y = 150, past the lower obstacle; there it spans 150…200 and meets the
  // excluded rectangle at 160…170, so the next pass takes it to 170.
  stacked.displays.push_back(node(1, {0, 50}, {100, 100}));
  stacked.displays.push_back(node(2, {0, 40}, {50, 50}));
  stacked.resolveOverlap(deviceNumber(2), DisplayEdge::below, {{{0, 160}, {10, 10}}});
  EXPECT_EQ(stacked.displays[2].origin, (DisplayPoint{0, 170}));

  DisplayLayout left = primaryOnly({100, 100});
  left.displays.push_back(node(1, {50, 20}, {30, 30}));
  // Above puts the display's bottom edge on the primary's top, y = 0 − 30 = −30; left gives x = 0
  // − 30 = −30 in the same way.
  left.resolveOverlap(deviceNumber(1), DisplayEdge::above, {});
  EXPECT_EQ(left.displays[1].origin, (DisplayPoint{50, -30}));
  left.displays[1].origin = {50, 20};
  left.resolveOverlap(deviceNumber(1), DisplayEdge::left, {});
  EXPECT_EQ(left.displays[1].origin, (DisplayPoint{-30, 20}));
}

TEST(DisplayLayoutOverlapResolution, GivesUpWithoutRollingBackItsLastMove) {
  // The first pass clears one obstacle; the second would push the display's
  // far edge off the plane.
  DisplayLayout layout{{node(0, {50, 0}, {100, 10}), node(1, {0, 0}, {100, 10})}};
  // The excluded rectangle runs from x = 150 to maxI, so once the first pass has moved the display
  // to x = 150, clearing that rectangle would put its 100-wide far edge at maxI + 100.
  std::vector<DisplayRectangle> excluded{{{150, 0}, {maxI - 150, 10}}};
  EXPECT_EQ(failureOf([&] { layout.resolveOverlap(deviceNumber(1), DisplayEdge::right, excluded); }),
            overlappingDisplays);
  // The failure leaves the display at x = 150, where the first pass put it.
  EXPECT_EQ(layout.displays[1].origin, (DisplayPoint{150, 0}));
}

TEST(DisplayLayoutOverlapResolution, ChecksSizesBeforeMoving) {
  DisplayLayout primary = primaryOnly();
  primary.displays.push_back(node(1, {0, 0}, {10, 10}));
  // Unknown IDs fail before any size is looked at, including every ID on an empty layout.
  EXPECT_EQ(failureOf([&] { primary.resolveOverlap(deviceNumber(9), DisplayEdge::right, {}); }), unknownDisplay);
  EXPECT_EQ(failureOf([&] { DisplayLayout{}.resolveOverlap(deviceNumber(0), DisplayEdge::right, {}); }),
            unknownDisplay);
  primary.displays[1].size = {0, 10};
  EXPECT_EQ(failureOf([&] { primary.resolveOverlap(deviceNumber(1), DisplayEdge::right, {}); }), invalidDisplaySize);
  primary.displays[1].size = {10, 10};
  // An excluded rectangle of zero height is also rejected as a size error.
  EXPECT_EQ(failureOf([&] {
              primary.resolveOverlap(deviceNumber(1), DisplayEdge::right, {{{500, 0}, {10, 0}}});
            }),
            invalidDisplaySize);
  // The display still overlaps the primary at (0, 0), yet none of the failed calls moved it.
  EXPECT_EQ(primary.displays[1].origin, (DisplayPoint{0, 0}));
}

TEST(DisplayLayoutOverlapResolution, FailsInsteadOfPushingOffThePlane) {
  // The obstacle ends at maxI, and a 100-wide display pushed to x = maxI would end past the range,
  // so resolveOverlap reports overlappingDisplays and leaves the origin unchanged.
  DisplayLayout layout{{node(0, {maxI - 100, 0}, {100, 100}), node(1, {maxI - 150, 0}, {100, 100})}};
  EXPECT_EQ(failureOf([&] { layout.resolveOverlap(deviceNumber(1), DisplayEdge::right, {}); }), overlappingDisplays);
  EXPECT_EQ(layout.displays[1].origin, (DisplayPoint{maxI - 150, 0}));

  // The mirror case: moving left of an obstacle at minI would need x = minI − 100.
  DisplayLayout low{{node(0, {minI, 0}, {100, 100}), node(1, {minI + 50, 0}, {100, 100})}};
  EXPECT_EQ(failureOf([&] { low.resolveOverlap(deviceNumber(1), DisplayEdge::left, {}); }), overlappingDisplays);

  // Here the obstacle's own far edge, maxI − 5 + 100, can't be formed, which is reported as a size
  // error rather than an overlap.
  DisplayLayout unrepresentable{{node(0, {maxI - 5, 0}, {100, 100}), node(1, {0, 0}, {100, 100})}};
  EXPECT_EQ(failureOf([&] { unrepresentable.resolveOverlap(deviceNumber(1), DisplayEdge::right, {}); }),
            invalidDisplaySize);
}

TEST(DisplayLayoutHitTest, LaterNodesWinAndRightEdgesAreOutside) {
  DisplayLayout layout = primaryOnly();
  // The point (1500, 600) lies in both the primary and device 1, and the later node is returned.
  layout.displays.push_back(node(1, {1000, 500}, {1280, 720}));
  EXPECT_EQ(layout.display({1500, 600})->id, deviceNumber(1));
  EXPECT_EQ(layout.display({10, 10})->id, deviceNumber(0));
  // Rectangles are half-open: x = 1919 is inside the primary, but 2280 = 1000 + 1280 is node 1's
  // right edge and falls outside it.
  EXPECT_EQ(layout.display({1919, 0})->id, deviceNumber(0));
  EXPECT_FALSE(layout.display({2280, 600}).has_value());
  EXPECT_FALSE(layout.display({-1, 0}).has_value());

  // Node 1 spans x from minI up to minI + maxI = −1, exclusive, so −2 hits it and −1 does not;
  // node 0's one-unit square at maxI − 1 leaves out maxI.
  DisplayLayout extreme{{node(0, {maxI - 1, minI}, {1, 1}), node(1, {minI, 0}, {maxI, 10})}};
  EXPECT_EQ(extreme.display({maxI - 1, minI})->id, deviceNumber(0));
  EXPECT_FALSE(extreme.display({maxI, 0}).has_value());
  EXPECT_EQ(extreme.display({-2, 0})->id, deviceNumber(1));
  EXPECT_FALSE(extreme.display({-1, 0}).has_value());
}

TEST(DisplayRectangleOverlap, SharingAnEdgeOrCornerIsNoOverlap) {
  DisplayRectangle a{{0, 0}, {10, 10}};
  // Touching at x = 10, meeting only at the corner (10, 10), or touching y = 0 from below all
  // count as disjoint.
  EXPECT_FALSE(a.intersects({{10, 0}, {5, 5}}));
  EXPECT_FALSE(a.intersects({{10, 10}, {5, 5}}));
  EXPECT_FALSE(a.intersects({{0, -5}, {5, 5}}));
  EXPECT_TRUE(a.intersects({{9, 9}, {5, 5}}));
  EXPECT_TRUE(a.intersects({{2, 2}, {1, 1}}));
  // intersects still gives an answer for a rectangle whose far edge, maxI − 1 + maxI, can't be
  // represented, while maxX on a rectangle that ends past maxI throws invalidDisplaySize.
  EXPECT_TRUE((DisplayRectangle{{maxI - 1, 0}, {maxI, 1}}).intersects({{maxI - 1, 0}, {1, 1}}));
  EXPECT_EQ(a.maxX(), 10);
  // maxY is the origin plus the height: 4 + 6 = 10.
  EXPECT_EQ((DisplayRectangle{{-3, 4}, {3, 6}}).maxY(), 10);
  EXPECT_EQ(failureOf([] { (void)DisplayRectangle{{maxI, 0}, {1, 1}}.maxX(); }), invalidDisplaySize);
}

TEST(DisplayLayoutJson, RoundTripsAndOmitsAbsentSystemDisplay) {
  DisplayLayout layout = DisplayLayout::withPrimaryDisplay(node(0, {}, {1920, 1080}, 69733382));
  layout.addDisplay(node(1, {}, {1280, 720}), deviceNumber(0), DisplayEdge::right, 0, 0.5);
  // The primary's system display ID is written out; the attached display has none, so its key is
  // left out, and its computed origin (1920, 180) is encoded as an x/y object.
  json::Json encoded = json::toJson(layout);
  EXPECT_EQ(encoded["displays"][0]["displayID"], 69733382);
  EXPECT_FALSE(encoded["displays"][1].contains("displayID"));
  EXPECT_EQ(encoded["displays"][1]["origin"], json::parse(R"({"x":1920,"y":180})"));
  EXPECT_EQ(json::fromJson<DisplayLayout>(encoded), layout);

  // A null displayID decodes the same as a missing one.
  encoded["displays"][1]["displayID"] = nullptr;
  EXPECT_EQ(json::fromJson<DisplayLayout>(encoded), layout);
  json::Json tooBig = encoded;
  // 4294967296 is 2^32, one past the largest uint32, so decoding fails with a JsonError.
  tooBig["displays"][1]["displayID"] = 4294967296;
  EXPECT_THROW(json::fromJson<DisplayLayout>(tooBig), Failure<json::JsonError>);
  // All the other display fields are required, and removing any one of them makes decoding fail.
  for (const char* key : {"id", "name", "origin", "size", "isPrimary"}) {
    json::Json copy = encoded;
    copy["displays"][0].erase(key);
    EXPECT_THROW(json::fromJson<DisplayLayout>(copy), Failure<json::JsonError>) << key;
  }
  // Edge names must match exactly, case included; enumFromRawText returns nullopt for an unknown
  // name instead of throwing.
  EXPECT_EQ(json::decode<DisplayEdge>(R"("above")"), DisplayEdge::above);
  EXPECT_THROW(json::decode<DisplayEdge>(R"("Above")"), Failure<json::JsonError>);
  EXPECT_EQ(json::enumFromRawText<DisplayEdge>("below"), DisplayEdge::below);
  EXPECT_FALSE(json::enumFromRawText<DisplayEdge>("top").has_value());
}

TEST(DisplayLayoutJson, DecodedExtremeOriginsFailValidationWithoutOverflow) {
  const std::string text = R"({"displays":[
    {"id":{"rawValue":"10000000-0000-0000-0000-000000000000"},"name":"Main","origin":{"x":0,"y":0},
     "size":{"width":1920,"height":1080},"isPrimary":true},
    {"id":{"rawValue":"10000000-0000-0000-0000-000000000001"},"name":"Far","origin":{"x":9223372036854775807,
     "y":9223372036854775800},"size":{"width":9223372036854775807,"height":10},"isPrimary":false}]})";
  // Decoding accepts origins and sizes whose sums overflow, so the layout operations below must
  // reject them without computing those sums.
  DisplayLayout layout = json::decode<DisplayLayout>(text);
  // Validation reports invalidDisplaySize rather than overflowing, with or without an extreme
  // excluded rectangle.
  EXPECT_EQ(failureOf([&] { layout.validate({}); }), invalidDisplaySize);
  EXPECT_EQ(failureOf([&] { layout.validate({{{maxI, maxI}, {maxI, maxI}}}); }), invalidDisplaySize);
  // The hit test still finds the far display at (maxI, maxI), because that point lies inside its
  // half-open range and the far edge is never needed.
  EXPECT_EQ(layout.display({maxI, maxI})->id, deviceNumber(1));
  // Resolving the main display and attaching a display to the far one both fail as size errors.
  EXPECT_EQ(failureOf([&] { layout.resolveOverlap(deviceNumber(0), DisplayEdge::right, {}); }), invalidDisplaySize);
  EXPECT_EQ(failureOf([&] {
              layout.addDisplay(node(2, {}, {10, 10}), deviceNumber(1), DisplayEdge::right, 0, 0.5);
            }),
            invalidDisplaySize);
}

}  // namespace
}  // namespace quorvex
