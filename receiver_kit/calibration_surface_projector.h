// Where a display's whole screen lies in a camera image: the four corner
// markers pair known screen positions with the positions the camera sees
// them at, which fixes the plane-to-plane homography that carries the
// screen's own corners into the image.
#pragma once

#include <array>
#include <span>

#include "core/codec/json_record.h"
#include "core/display/calibration_image_geometry.h"
#include "receiver_kit/calibration_marker_payload.h"

namespace quorvex {

struct CalibrationMarkerProjectionSample {
  CalibrationMarkerCorner corner = CalibrationMarkerCorner::topLeft;
  // Where the marker's anchor lies on the screen, y downwards.
  NormalizedCalibrationPoint surfaceAnchor;
  // Where the camera sees that anchor.
  NormalizedCalibrationPoint imageAnchor;

  friend bool operator==(const CalibrationMarkerProjectionSample&, const CalibrationMarkerProjectionSample&) = default;
};

enum class CalibrationSurfaceProjectionError {
  incompleteMarkerSet,
  invalidAnchor,
  invalidMarkerLayout,
  singularProjection,
  projectedCornerOutsideImage,
};
QV_STRING_ENUM(CalibrationSurfaceProjectionError, incompleteMarkerSet, invalidAnchor, invalidMarkerLayout,
               singularProjection, projectedCornerOutsideImage)

// h0...h7 of the screen-to-image homography, h8 fixed at 1: a screen point
// (x, y) maps to ((h0·x + h1·y + h2) / w, (h3·x + h4·y + h5) / w) with
// w = h6·x + h7·y + 1.
using CalibrationHomography = std::array<double, 8>;

struct CalibrationSurfaceProjectionLimits {
  // How far opposite markers may lean off a common edge.
  static constexpr double layoutTolerance = 0.0001;
  // Markers closer than this fix the mapping too loosely.
  static constexpr double minimumMarkerSpacing = 0.25;
  static constexpr double pivotLimit = 1e-10;
  // A projected corner this little outside the image is detection noise and
  // is clamped; further out the screen is not fully in view.
  static constexpr double imageMargin = 0.005;
};

struct CalibrationSurfaceProjector {
  // The screen's outline in normalised image coordinates, each corner within
  // 0...1. Throws Failure<CalibrationSurfaceProjectionError> with the first
  // failing check: four distinct corners, valid anchors, an axis-aligned
  // marker rectangle, a solvable mapping, corners inside the image.
  static CalibrationQuadrilateral project(std::span<const CalibrationMarkerProjectionSample> samples);
};

// Gauss–Jordan elimination with partial pivoting over the 8 × 9 system of the
// samples, in their order; throws singularProjection.
CalibrationHomography solveCalibrationHomography(std::span<const CalibrationMarkerProjectionSample> samples);
// Throws singularProjection or projectedCornerOutsideImage.
NormalizedCalibrationPoint projectThroughHomography(const CalibrationHomography& homography, double x, double y);

}  // namespace quorvex
