// What a camera reports about one display it saw in one image: the image
// size, the display's outline in normalized image coordinates and how sure
// the detection is, with the checks that make an outline usable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

struct CalibrationImageSize {
  std::int64_t width = 0;
  std::int64_t height = 0;

  // Throws Failure<DisplayCalibrationError>(invalidImageSize).
  void validate() const;

  QV_RECORD(CalibrationImageSize, width, height)
};

// x from the left edge and y from the top edge, as fractions of the image.
struct NormalizedCalibrationPoint {
  double x = 0;
  double y = 0;

  // Throws Failure<DisplayCalibrationError>(invalidNormalizedPoint).
  void validate() const;

  QV_RECORD(NormalizedCalibrationPoint, x, y)
};

struct CalibrationVector {
  double x = 0;
  double y = 0;  // positive downward

  QV_RECORD(CalibrationVector, x, y)
};

// The field order is the walk around the outline that every check follows.
struct CalibrationQuadrilateral {
  NormalizedCalibrationPoint topLeft;
  NormalizedCalibrationPoint topRight;
  NormalizedCalibrationPoint bottomRight;
  NormalizedCalibrationPoint bottomLeft;

  std::array<NormalizedCalibrationPoint, 4> corners() const { return {topLeft, topRight, bottomRight, bottomLeft}; }

  QV_RECORD(CalibrationQuadrilateral, topLeft, topRight, bottomRight, bottomLeft)
};

struct DisplayCalibrationObservation {
  DeviceID displayID;
  CalibrationQuadrilateral corners;
  double confidence = 0;

  // The image size is the caller's to check first. The outline must wind
  // clockwise on the image (y down), so a mirrored picture is refused while a
  // display seen upside down is not. Throws Failure<DisplayCalibrationError>.
  void validate(std::int64_t imageWidth, std::int64_t imageHeight) const;

  QV_RECORD(DisplayCalibrationObservation, displayID, corners, confidence)
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::CalibrationImageSize> {
  std::size_t operator()(const quorvex::CalibrationImageSize& size) const noexcept;
};
template <>
struct std::hash<quorvex::NormalizedCalibrationPoint> {
  std::size_t operator()(const quorvex::NormalizedCalibrationPoint& point) const noexcept;
};
template <>
struct std::hash<quorvex::CalibrationVector> {
  std::size_t operator()(const quorvex::CalibrationVector& vector) const noexcept;
};
template <>
struct std::hash<quorvex::CalibrationQuadrilateral> {
  std::size_t operator()(const quorvex::CalibrationQuadrilateral& quadrilateral) const noexcept;
};
