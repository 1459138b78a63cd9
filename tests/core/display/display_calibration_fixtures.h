// Small builders shared by the display calibration tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/devices/device_identifiers.h"
#include "core/display/calibration_image_geometry.h"
#include "platform/uuid.h"

namespace quorvex::testing {

// Identifiers whose canonical texts sort as their numbers do.
inline Uuid uuidNumber(std::uint8_t n) {
  Uuid id;
  id.bytes[0] = 0x10;
  id.bytes[15] = n;
  return id;
}

inline DeviceID deviceNumber(std::uint8_t n) { return DeviceID{uuidNumber(n)}; }

inline DeviceID zeroDevice() { return DeviceID{allZeroUUID}; }

// An axis-aligned outline in normalized image coordinates.
inline CalibrationQuadrilateral axisAligned(double left, double top, double right, double bottom) {
  return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

inline DisplayCalibrationObservation observation(const DeviceID& display, const CalibrationQuadrilateral& outline,
                                                 double confidence = 0.9) {
  return {display, outline, confidence};
}

// Where a camera sees the plane of the displays: a point (x, y) of the plane
// lands at scale × R(rotation) × (x, y) + offset in the camera's isotropic
// frame (image heights, y down).
struct CameraPose {
  double rotationDegrees = 0;
  double scale = 1;
  double offsetX = 0;
  double offsetY = 0;
};

inline NormalizedCalibrationPoint project(double x, double y, const CameraPose& pose, std::int64_t imageWidth,
                                          std::int64_t imageHeight) {
  double angle = pose.rotationDegrees * std::numbers::pi / 180;
  double ix = pose.scale * (std::cos(angle) * x - std::sin(angle) * y) + pose.offsetX;
  double iy = pose.scale * (std::sin(angle) * x + std::cos(angle) * y) + pose.offsetY;
  return {ix * static_cast<double>(imageHeight) / static_cast<double>(imageWidth), iy};
}

// The outline of the plane's rectangle from (left, top) to (right, bottom).
inline CalibrationQuadrilateral projectRectangle(double left, double top, double right, double bottom,
                                                 const CameraPose& pose, std::int64_t imageWidth,
                                                 std::int64_t imageHeight) {
  return {project(left, top, pose, imageWidth, imageHeight), project(right, top, pose, imageWidth, imageHeight),
          project(right, bottom, pose, imageWidth, imageHeight), project(left, bottom, pose, imageWidth, imageHeight)};
}

}  // namespace quorvex::testing
