// label: stream-kit
#include "receiver_kit/calibration_surface_projector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using enum CalibrationSurfaceProjectionError;
using Corner = CalibrationMarkerCorner;
using Samples = std::vector<CalibrationMarkerProjectionSample>;

// Tests that CalibrationSurfaceProjector::project turns four marker samples into the screen
// outline in normalized image coordinates. Each sample pairs a corner tag and a surface anchor
// with the point where that anchor was seen in the image. Bad input makes the projector throw a
// Failure carrying a CalibrationSurfaceProjectionError. markersSeenAt builds the samples, and the
// identity and perspective fixtures are shared by several tests. projectionError turns that throw
// into an optional value, so a table of cases can compare one result each. Further tests call
// solveCalibrationHomography and projectThroughHomography directly, which are the two steps the
// outline is built from.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Markers inset by 0.1 on every side of the screen, seen at the given image points.
Samples markersSeenAt(NormalizedCalibrationPoint tl, NormalizedCalibrationPoint tr, NormalizedCalibrationPoint br,
                      NormalizedCalibrationPoint bl) {
  // The surface anchors are fixed at the 0.1 and 0.9 insets, and only the image anchors vary, so
  // each test chooses just where the camera saw the markers.
  return {{Corner::topLeft, {0.1, 0.1}, tl},
          {Corner::topRight, {0.9, 0.1}, tr},
          {Corner::bottomRight, {0.9, 0.9}, br},
          {Corner::bottomLeft, {0.1, 0.9}, bl}};
}

// Each image anchor equals its surface anchor, so the mapping is the identity and the whole
// screen, 0 to 1, lands on the whole image.
const Samples identity = markersSeenAt({0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9});
// No two edges of this image quadrilateral are parallel, so only a true projective map, not an
// affine one, can carry the anchors onto it.
const Samples perspective = markersSeenAt({0.2, 0.15}, {0.75, 0.18}, {0.78, 0.8}, {0.17, 0.84});

// Gives nullopt when project returns and the error when it throws. Only
// Failure<CalibrationSurfaceProjectionError> is caught, so any other exception escapes and fails
// the test.
std::optional<CalibrationSurfaceProjectionError> projectionError(const Samples& samples) {
  try {
    CalibrationSurfaceProjector::project(samples);
  } catch (const Failure<CalibrationSurfaceProjectionError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Corners are paired by the index order of corners(), which is the same order on both sides. Each
// actual corner must also lie inside the unit square, because project's outline has to fit inside
// the image.
void expectQuadrilateralNear(const CalibrationQuadrilateral& actual, const CalibrationQuadrilateral& expected) {
  const auto a = actual.corners();
  const auto e = expected.corners();
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, e[i].x, 1e-12) << "corner " << i;
    EXPECT_NEAR(a[i].y, e[i].y, 1e-12) << "corner " << i;
    EXPECT_TRUE(a[i].x >= 0 && a[i].x <= 1 && a[i].y >= 0 && a[i].y <= 1) << "corner " << i;
  }
}

TEST(CalibrationSurfaceProjectorProject, IdenticalAnchorsGiveTheWholeImage) {
  expectQuadrilateralNear(CalibrationSurfaceProjector::project(identity), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
}

TEST(CalibrationSurfaceProjectorProject, AnchorsScaledAboutTheCentreScaleTheOutline) {
  // The image anchor is 0.5 + 0.5 × (surface − 0.5): surface 0.1 gives 0.3 and 0.9 gives 0.7. The
  // screen edges 0 and 1 therefore land at 0.25 and 0.75.
  Samples scaled = markersSeenAt({0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7});
  expectQuadrilateralNear(CalibrationSurfaceProjector::project(scaled),
                          {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}});
}

TEST(CalibrationSurfaceProjectorProject, ATiltedViewGivesTheScreenOutlineInPerspective) {
  // Worked out independently by exact elimination.
  expectQuadrilateralNear(CalibrationSurfaceProjector::project(perspective),
                          {{0.1272849515523038, 0.06850899742930595},
                           {0.8073891539625276, 0.11469510066333059},
                           {0.8522856579725379, 0.8810097891071547},
                           {0.07783507496592465, 0.9448773284870512}});
}

TEST(CalibrationSurfaceProjectorProject, TheOrderOfTheSamplesDoesNotMatter) {
  // The same four samples in another order must give the same outline, so project has to match
  // each sample by its corner tag and not by its position.
  Samples shuffled = {perspective[2], perspective[0], perspective[3], perspective[1]};
  expectQuadrilateralNear(CalibrationSurfaceProjector::project(shuffled),
                          CalibrationSurfaceProjector::project(perspective));
}

TEST(CalibrationSurfaceProjectorSolve, APerspectiveMappingCarriesEachAnchorOntoItsImage) {
  // The homography has eight coefficients. The identity test below puts the diagonal at h[0] and
  // h[4].
  const CalibrationHomography h = solveCalibrationHomography(perspective);
  EXPECT_NE(h[6], 0);  // a true perspective, not an affine map
  for (const CalibrationMarkerProjectionSample& sample : perspective) {
    // Each surface anchor, pushed through the solved mapping, must come back onto its image anchor
    // within 1e-12.
    NormalizedCalibrationPoint image = projectThroughHomography(h, sample.surfaceAnchor.x, sample.surfaceAnchor.y);
    EXPECT_NEAR(image.x, sample.imageAnchor.x, 1e-12);
    EXPECT_NEAR(image.y, sample.imageAnchor.y, 1e-12);
  }
}

TEST(CalibrationSurfaceProjectorSolve, IdenticalAnchorsSolveToTheIdentity) {
  const CalibrationHomography h = solveCalibrationHomography(identity);
  // Eight coefficients with no ninth. The singular-denominator cases below are consistent with a
  // denominator of w = h6·x + h7·y + 1.
  const CalibrationHomography expected = {1, 0, 0, 0, 1, 0, 0, 0};
  for (std::size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], expected[i], 1e-12) << "h" << i;
}

// Each case changes the identity samples and expects either a single error or none. The expected
// errors show the order of the checks: the marker count and duplicates first, then the anchor
// ranges, then the layout, then singularity, and finally whether a corner falls outside the image.
TEST(CalibrationSurfaceProjectorProject, ChecksFailInTheirOrder) {
  struct Case {
    const char* name;
    Samples samples;
    std::optional<CalibrationSurfaceProjectionError> error;
  };
  // Still four samples, but topLeft now appears twice and bottomLeft is missing.
  Samples withDuplicate = identity;
  withDuplicate[3].corner = Corner::topLeft;
  // changed takes the samples by value, so each case edits its own copy and identity stays intact.
  // Nesting two calls applies two edits.
  auto changed = [](Samples samples, std::size_t index, auto change) {
    change(samples[index]);
    return samples;
  };
  // "Bad anchor beats a bad layout" contains both faults and expects invalidAnchor, so the anchors
  // are checked before the layout. A layout shift of only 0.0002 is refused. Markers 0.2 apart are
  // also refused, where identity has them 0.8 apart. In "screen reaching past the image", image x
  // = 0.02 + 0.6 × (surface x − 0.1), so screen x 0 lands at −0.04.
  const std::vector<Case> cases = {
      {"three samples", Samples(identity.begin(), identity.begin() + 3), incompleteMarkerSet},
      {"five samples", [] { Samples s = identity; s.push_back(identity[0]); return s; }(), incompleteMarkerSet},
      {"one corner twice", withDuplicate, incompleteMarkerSet},
      {"no samples", {}, incompleteMarkerSet},
      {"image anchor beyond the image", changed(identity, 1, [](auto& s) { s.imageAnchor = {1.2, 0.5}; }),
       invalidAnchor},
      {"NaN image anchor", changed(identity, 2, [](auto& s) { s.imageAnchor.y = nan; }), invalidAnchor},
      {"negative surface anchor", changed(identity, 0, [](auto& s) { s.surfaceAnchor.x = -0.01; }), invalidAnchor},
      {"bad anchor beats a bad layout",
       changed(changed(identity, 1, [](auto& s) { s.surfaceAnchor.x = 0.15; }), 3,
               [](auto& s) { s.imageAnchor.x = nan; }),
       invalidAnchor},
      {"left edge leaning by 0.0002", changed(identity, 3, [](auto& s) { s.surfaceAnchor.x = 0.1002; }),
       invalidMarkerLayout},
      {"top edge leaning by 0.0002", changed(identity, 1, [](auto& s) { s.surfaceAnchor.y = 0.0998; }),
       invalidMarkerLayout},
      {"markers 0.2 apart across",
       changed(changed(identity, 1, [](auto& s) { s.surfaceAnchor.x = 0.3; }), 2,
               [](auto& s) { s.surfaceAnchor.x = 0.3; }),
       invalidMarkerLayout},
      {"markers 0.2 apart down",
       changed(changed(identity, 2, [](auto& s) { s.surfaceAnchor.y = 0.3; }), 3,
               [](auto& s) { s.surfaceAnchor.y = 0.3; }),
       invalidMarkerLayout},
      {"top-right left of top-left",
       changed(changed(identity, 0, [](auto& s) { s.surfaceAnchor.x = 0.9; }), 1,
               [](auto& s) { s.surfaceAnchor.x = 0.1; }),
       invalidMarkerLayout},
      {"image anchors on one line", markersSeenAt({0.1, 0.5}, {0.3, 0.5}, {0.6, 0.5}, {0.9, 0.5}),
       singularProjection},
      {"all image anchors on one point", markersSeenAt({0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}),
       singularProjection},
      {"screen reaching past the image", markersSeenAt({0.02, 0.2}, {0.5, 0.2}, {0.5, 0.6}, {0.02, 0.6}),
       projectedCornerOutsideImage},
      {"a tilted but valid view", perspective, std::nullopt},
  };
  // A case whose error is nullopt, the tilted view, expects project to succeed.
  for (const Case& c : cases) EXPECT_EQ(projectionError(c.samples), c.error) << c.name;
}

// Only x is stretched. With scale 0.904 and offset 0.1, the right edge lands at 1.004 and is
// pulled back to 1.0. At 1.006 the projection is refused. Likewise, a left edge at −0.004 is
// pulled to 0, and one at −0.006 is refused.
TEST(CalibrationSurfaceProjectorProject, CornersJustOutsideTheImageAreClampedFurtherOnesRefused) {
  struct Case {
    double scale, offset;  // image x = offset + scale × screen x
    std::optional<double> rightEdge, leftEdge;
  };
  const std::vector<Case> cases = {
      {0.904, 0.1, 1.0, 0.1},     // the right edge lands at 1.004
      {0.906, 0.1, std::nullopt, std::nullopt},  // at 1.006
      {0.9, 0.1, 1.0, 0.1},       // exactly at 1
      {0.904, -0.004, 0.9, 0.0},  // the left edge at -0.004
      {0.9, -0.006, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // y passes through unchanged, so only the left and right edges move and the top and bottom
    // stay at 0 and 1.
    auto image = [&](double x, double y) { return NormalizedCalibrationPoint{c.offset + c.scale * x, y}; };
    Samples samples = markersSeenAt(image(0.1, 0.1), image(0.9, 0.1), image(0.9, 0.9), image(0.1, 0.9));
    // A case with no expected right edge is one the projector must refuse.
    if (!c.rightEdge) {
      EXPECT_EQ(projectionError(samples), projectedCornerOutsideImage) << c.scale << " " << c.offset;
      continue;
    }
    // An accepted case checks the clamped values and that both edges stay inside 0 to 1.
    CalibrationQuadrilateral quadrilateral = CalibrationSurfaceProjector::project(samples);
    EXPECT_NEAR(quadrilateral.topRight.x, *c.rightEdge, 1e-12) << c.scale << " " << c.offset;
    EXPECT_NEAR(quadrilateral.topLeft.x, *c.leftEdge, 1e-12) << c.scale << " " << c.offset;
    EXPECT_LE(quadrilateral.topRight.x, 1.0);
    EXPECT_GE(quadrilateral.topLeft.x, 0.0);
  }
}

// With h6 = −1 and x = 1, w = 1 − 1 = 0. At x = 1 − 1e-11, w = 1e-11, which is still refused. A
// NaN in the denominator counts as singular, while a NaN only in the numerator counts as outside
// the image. With h6 = −0.5, w = 0.5 and u = 1 / 0.5 = 2, past the edge.
TEST(CalibrationSurfaceProjectorProjectThrough, AVanishingDenominatorIsSingular) {
  struct Case {
    CalibrationHomography h;
    double x, y;
    CalibrationSurfaceProjectionError error;
  };
  const std::vector<Case> cases = {
      {{1, 0, 0, 0, 1, 0, -1, 0}, 1, 0, singularProjection},            // w = 0
      {{1, 0, 0, 0, 1, 0, -1, 0}, 1 - 1e-11, 0, singularProjection},    // |w| below the limit
      {{1, 0, 0, 0, 1, 0, nan, 0}, 0, 0, singularProjection},
      {{1, 0, nan, 0, 1, 0, 0, 0}, 0, 0, projectedCornerOutsideImage},  // w fine, u not
      {{1, 0, 0, 0, 1, 0, -0.5, 0}, 1, 0, projectedCornerOutsideImage},  // u = 2
  };
  for (const Case& c : cases) {
    try {
      projectThroughHomography(c.h, c.x, c.y);
      // Every case must throw, so reaching this line fails the test.
      ADD_FAILURE() << "no failure at " << c.x;
    } catch (const Failure<CalibrationSurfaceProjectionError>& failure) {
      EXPECT_EQ(failure.error(), c.error) << c.x;
    }
  }
}

// Zero, three and five copies of one sample must each throw the projector's Failure type. Only the
// type is checked, not which error it carries.
TEST(CalibrationSurfaceProjectorSolve, AnythingButFourSamplesIsSingular) {
  for (std::size_t count : {0u, 3u, 5u}) {
    Samples samples(count, identity[0]);
    EXPECT_THROW(solveCalibrationHomography(samples), Failure<CalibrationSurfaceProjectionError>) << count;
  }
}

}  // namespace
}  // namespace quorvex
