/*
 * Checks the records a camera reports about a display and hashes them for unordered containers.
 * The image size is checked on its own. An observation is checked against an image size the caller
 * has already checked: first its identifier, its confidence and its corner ranges, then the
 * outline's shape in isotropic units, which covers area and winding, convexity, edge lengths and
 * the balance between the two pairs of edges. Every failure throws through fail with a
 * DisplayCalibrationError.
 */
#include "core/display/calibration_image_geometry.h"

#include "core/codec/json_codec.h"

#include <cmath>
#include <initializer_list>

#include "core/display/display_calibration_session.h"

namespace quorvex {

namespace {

bool withinUnitInterval(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

// A corner whose x is rescaled to image heights, so both coordinates share one unit.
struct IsotropicPoint {
  double x;
  double y;
};

}  // namespace

void CalibrationImageSize::validate() const {
  using Limits = DisplayCalibrationLimits;
  auto dimensionAcceptable = [](std::int64_t v) {
    return v >= Limits::minimumImageDimension && v <= Limits::maximumImageDimension;
  };
  if (!dimensionAcceptable(width) || !dimensionAcceptable(height)) fail(DisplayCalibrationError::invalidImageSize);
  std::int64_t pixels = 0;
  // Checked multiplication, so a product that overflows int64 is refused instead of wrapping.
  if (__builtin_mul_overflow(width, height, &pixels) || pixels > Limits::maximumImagePixelCount) {
    fail(DisplayCalibrationError::invalidImageSize);
  }
  // Example: 1920 by 1080 gives about 1.78, inside 0.1 to 10, while 100 by 2000 gives 0.05 and is
  // refused. Because the range test is negated, NaN is refused as well.
  double aspect = static_cast<double>(width) / static_cast<double>(height);
  if (!(aspect >= 0.1 && aspect <= 10)) fail(DisplayCalibrationError::invalidImageSize);
}

void NormalizedCalibrationPoint::validate() const {
  if (!withinUnitInterval(x) || !withinUnitInterval(y)) fail(DisplayCalibrationError::invalidNormalizedPoint);
}

void DisplayCalibrationObservation::validate(std::int64_t imageWidth, std::int64_t imageHeight) const {
  using enum DisplayCalibrationError;
  if (displayID.rawValue == allZeroUUID) fail(unknownDisplay);
  if (!std::isfinite(confidence) || !(confidence >= DisplayCalibrationLimits::minimumConfidence && confidence <= 1)) {
    fail(invalidConfidence);
  }
  // All corners are range-checked before any geometry, so the area and turn tests below only see
  // in-range values.
  auto outline = corners.corners();
  for (const NormalizedCalibrationPoint& corner : outline) {
    if (!withinUnitInterval(corner.x) || !withinUnitInterval(corner.y)) fail(invalidNormalizedPoint);
  }

  // Both axes in image heights, so that lengths and areas compare alike in
  // every direction. Multiplying before dividing keeps the result reproducible.
  double width = static_cast<double>(imageWidth);
  double height = static_cast<double>(imageHeight);
  std::array<IsotropicPoint, 4> p{};
  // Example: for a 1600 by 900 image, x 0.9 becomes 0.9*1600/900 = 1.6, and y stays as it is.
  for (int k = 0; k < 4; ++k) p[k] = {(outline[k].x * width) / height, outline[k].y};

  // This is the shoelace sum over the outline in its field order. Example: corners
  // (0,0),(1,0),(1,1),(0,1) sum to 2, which gives area 1. Walked the other way, the area is
  // negative and fails the minimum.
  double twiceArea = 0;
  for (int k = 0; k < 4; ++k) {
    const IsotropicPoint& a = p[k];
    const IsotropicPoint& b = p[(k + 1) % 4];
    twiceArea += a.x * b.y - a.y * b.x;
  }
  double area = 0.5 * twiceArea;
  if (!std::isfinite(area) || !(area >= DisplayCalibrationLimits::minimumNormalizedArea)) fail(invalidQuadrilateral);

  // Every consecutive triple of corners must turn the same way, by more than 1e-10. This refuses
  // collinear corners, reflex corners and self-crossing outlines. Example: TL(0,0), TR(1,0),
  // BR(1,1) give (1)(1)-(0)(0) = 1.
  for (int k = 0; k < 4; ++k) {
    const IsotropicPoint& a = p[k];
    const IsotropicPoint& b = p[(k + 1) % 4];
    const IsotropicPoint& c = p[(k + 2) % 4];
    double turn = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    if (!std::isfinite(turn) || !(turn > 1e-10)) fail(invalidQuadrilateral);
  }

  // Edges run top, right, bottom, left, so edges[0] and edges[2] are the horizontal pair and
  // edges[1] and edges[3] the vertical pair.
  std::array<double, 4> edges{};
  for (int k = 0; k < 4; ++k) {
    double dx = p[(k + 1) % 4].x - p[k].x;
    double dy = p[(k + 1) % 4].y - p[k].y;
    edges[k] = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(edges[k]) || !(edges[k] >= DisplayCalibrationLimits::minimumNormalizedEdgeLength)) {
      fail(invalidQuadrilateral);
    }
  }
  // Mean width over mean height, in isotropic units. Example: a 16:9 outline gives about 1.78. A
  // ratio outside 0.03 to 33, or one that is not finite, is refused.
  double ratio = ((edges[0] + edges[2]) * 0.5) / ((edges[1] + edges[3]) * 0.5);
  if (!std::isfinite(ratio) || !(ratio >= 0.03 && ratio <= 33)) fail(invalidQuadrilateral);
}

}  // namespace quorvex

namespace {

// -0.0 equals +0.0, so both must hash alike.
std::size_t hashDoubles(std::initializer_list<double> values) {
  // Each value is mixed in turn with xor and then multiply, so order matters: swapping x and y
  // changes the hash.
  std::size_t h = 14695981039346656037ull;
  for (double v : values) h = (h ^ std::hash<double>{}(v == 0 ? 0.0 : v)) * 1099511628211ull;
  return h;
}

}  // namespace

std::size_t std::hash<quorvex::CalibrationImageSize>::operator()(
    const quorvex::CalibrationImageSize& size) const noexcept {
  // Width is multiplied before the xor, so width 2 with height 3 and width 3 with height 2 usually
  // hash differently.
  return std::hash<std::int64_t>{}(size.width) * 1099511628211ull ^ std::hash<std::int64_t>{}(size.height);
}

std::size_t std::hash<quorvex::NormalizedCalibrationPoint>::operator()(
    const quorvex::NormalizedCalibrationPoint& point) const noexcept {
  return hashDoubles({point.x, point.y});
}

std::size_t std::hash<quorvex::CalibrationVector>::operator()(const quorvex::CalibrationVector& vector) const noexcept {
  return hashDoubles({vector.x, vector.y});
}

std::size_t std::hash<quorvex::CalibrationQuadrilateral>::operator()(
    const quorvex::CalibrationQuadrilateral& q) const noexcept {
  // Hashes the corners in the same order that corners() walks them.
  return hashDoubles({q.topLeft.x, q.topLeft.y, q.topRight.x, q.topRight.y, q.bottomRight.x, q.bottomRight.y,
                      q.bottomLeft.x, q.bottomLeft.y});
}

namespace quorvex {

QV_RECORD_JSON(CalibrationImageSize)
QV_RECORD_JSON(NormalizedCalibrationPoint)
QV_RECORD_JSON(CalibrationVector)
QV_RECORD_JSON(CalibrationQuadrilateral)
QV_RECORD_JSON(DisplayCalibrationObservation)

}  // namespace quorvex
