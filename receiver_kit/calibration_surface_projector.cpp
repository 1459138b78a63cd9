// The marker-to-image homography and the screen outline it gives. The
// arithmetic follows the elimination step by step so that its rounding and
// thresholds are the same on every device that runs it.
#include "receiver_kit/calibration_surface_projector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/display/display_calibration_session.h"
#include "platform/failure.h"

namespace quorvex {

namespace {

using ProjectionError = CalibrationSurfaceProjectionError;
using Limits = CalibrationSurfaceProjectionLimits;

// There are four markers, one per corner, and eight unknowns, because the homography's ninth entry
// is fixed at 1 (see projectThroughHomography). The ninth augmented column holds the right-hand
// side.
constexpr std::size_t markerCount = 4;
constexpr std::size_t unknownCount = 8;
constexpr std::size_t augmentedWidth = unknownCount + 1;

using AugmentedSystem = std::array<std::array<double, augmentedWidth>, unknownCount>;

// validate's throw becomes a bool, so project can report its own invalidAnchor error.
bool isValidPoint(const NormalizedCalibrationPoint& point) {
  try {
    point.validate();
    return true;
  } catch (const Failure<DisplayCalibrationError>&) {
    return false;
  }
}

const NormalizedCalibrationPoint& surfaceAnchorAt(std::span<const CalibrationMarkerProjectionSample> samples,
                                                  CalibrationMarkerCorner corner) {
  // The corner must be present, otherwise find_if returns end; project checks all four corners
  // before checkMarkerLayout calls this.
  return std::find_if(samples.begin(), samples.end(), [corner](const auto& s) { return s.corner == corner; })
      ->surfaceAnchor;
}

void checkMarkerLayout(std::span<const CalibrationMarkerProjectionSample> samples) {
  const auto& tl = surfaceAnchorAt(samples, CalibrationMarkerCorner::topLeft);
  const auto& tr = surfaceAnchorAt(samples, CalibrationMarkerCorner::topRight);
  const auto& br = surfaceAnchorAt(samples, CalibrationMarkerCorner::bottomRight);
  const auto& bl = surfaceAnchorAt(samples, CalibrationMarkerCorner::bottomLeft);
  auto aligned = [](double a, double b) { return std::abs(a - b) <= Limits::layoutTolerance; };
  auto spaced = [](double from, double to) { return to - from >= Limits::minimumMarkerSpacing; };
  bool rectangle = aligned(tl.x, bl.x) && aligned(tr.x, br.x) && aligned(tl.y, tr.y) && aligned(bl.y, br.y);
  // Spacing is measured as a signed difference, so a mirrored layout, such as topRight lying left
  // of topLeft, fails as well as markers placed too close together.
  bool spread = spaced(tl.x, tr.x) && spaced(bl.x, br.x) && spaced(tl.y, bl.y) && spaced(tr.y, br.y);
  if (!rectangle || !spread) fail(ProjectionError::invalidMarkerLayout);
}

}  // namespace

CalibrationQuadrilateral CalibrationSurfaceProjector::project(std::span<const CalibrationMarkerProjectionSample> samples) {
  if (samples.size() != markerCount) fail(ProjectionError::incompleteMarkerSet);
  // With exactly four samples and every corner present, each corner appears exactly once.
  for (CalibrationMarkerCorner corner : json::allCases<CalibrationMarkerCorner>()) {
    if (std::none_of(samples.begin(), samples.end(), [corner](const auto& s) { return s.corner == corner; })) {
      fail(ProjectionError::incompleteMarkerSet);
    }
  }
  for (const CalibrationMarkerProjectionSample& sample : samples) {
    if (!isValidPoint(sample.surfaceAnchor) || !isValidPoint(sample.imageAnchor)) fail(ProjectionError::invalidAnchor);
  }
  checkMarkerLayout(samples);
  const CalibrationHomography homography = solveCalibrationHomography(samples);
  // The surface's unit square, which is the whole screen in normalised anchor units, is projected
  // into the image in the order top-left, top-right, bottom-right, bottom-left.
  return {projectThroughHomography(homography, 0, 0), projectThroughHomography(homography, 1, 0),
          projectThroughHomography(homography, 1, 1), projectThroughHomography(homography, 0, 1)};
}

CalibrationHomography solveCalibrationHomography(std::span<const CalibrationMarkerProjectionSample> samples) {
  // Two rows per sample; anything but four samples cannot fill the system.
  if (samples.size() != markerCount) fail(ProjectionError::singularProjection);
  AugmentedSystem m{};
  for (std::size_t i = 0; i < markerCount; ++i) {
    const double sx = samples[i].surfaceAnchor.x, sy = samples[i].surfaceAnchor.y;
    const double ix = samples[i].imageAnchor.x, iy = samples[i].imageAnchor.y;
    // Each pair of rows comes from multiplying out ix = (h0 sx + h1 sy + h2) / (h6 sx + h7 sy +
    // 1), and the same for iy with h3 to h5, which makes both equations linear in the eight
    // unknowns.
    m[2 * i] = {sx, sy, 1, 0, 0, 0, -ix * sx, -ix * sy, ix};
    m[2 * i + 1] = {0, 0, 0, sx, sy, 1, -iy * sx, -iy * sy, iy};
  }

  // This is Gauss-Jordan elimination with partial pivoting. Each pivot row is scaled to 1 and its
  // column is cleared from every other row, above and below.
  for (std::size_t c = 0; c < unknownCount; ++c) {
    std::size_t pivotRow = c;
    for (std::size_t r = c + 1; r < unknownCount; ++r) {
      // Strictly greater: among equal magnitudes the first row stays.
      if (std::abs(m[r][c]) > std::abs(m[pivotRow][c])) pivotRow = r;
    }
    // The negated comparison also fails on a NaN pivot, so the code throws rather than divide by a
    // value near zero.
    if (!(std::abs(m[pivotRow][c]) > Limits::pivotLimit)) fail(ProjectionError::singularProjection);
    std::swap(m[c], m[pivotRow]);
    const double pivot = m[c][c];
    // The earlier columns of this row are already zero, so the work starts at column c.
    for (std::size_t k = c; k < augmentedWidth; ++k) m[c][k] /= pivot;
    for (std::size_t r = 0; r < unknownCount; ++r) {
      const double factor = m[r][c];
      if (r == c || factor == 0) continue;
      for (std::size_t k = c; k < augmentedWidth; ++k) m[r][k] -= factor * m[c][k];
    }
  }

  CalibrationHomography h;
  for (std::size_t r = 0; r < unknownCount; ++r) {
    // After full elimination the left 8×8 block is the identity, so the last column holds h
    // directly.
    h[r] = m[r][unknownCount];
    if (!std::isfinite(h[r])) fail(ProjectionError::singularProjection);
  }
  return h;
}

NormalizedCalibrationPoint projectThroughHomography(const CalibrationHomography& h, double x, double y) {
  const double w = h[6] * x + h[7] * y + 1;
  // w is the projective denominator. A value near zero means the point lies at or near the image's
  // vanishing line; a NaN also fails through the negation.
  if (!(std::isfinite(w) && std::abs(w) > Limits::pivotLimit)) fail(ProjectionError::singularProjection);
  const double u = (h[0] * x + h[1] * y + h[2]) / w;
  const double v = (h[3] * x + h[4] * y + h[5]) / w;
  auto withinMargin = [](double value) {
    return std::isfinite(value) && value >= -Limits::imageMargin && value <= 1 + Limits::imageMargin;
  };
  // The margin tolerates a slight overshoot that clamp then pulls back. For example, with margin
  // m, u = 1 + m/2 returns 1, while u below -m throws.
  if (!withinMargin(u) || !withinMargin(v)) fail(ProjectionError::projectedCornerOutsideImage);
  return {std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0)};
}

}  // namespace quorvex
