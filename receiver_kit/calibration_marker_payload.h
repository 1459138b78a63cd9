// The text each corner QR marker of a calibration round carries: the
// session, the receiver showing it, its corner and where on the screen its
// anchor lies. A camera device reads the texts back with the same rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/display/calibration_image_geometry.h"
#include "platform/uuid.h"

namespace quorvex {

enum class CalibrationMarkerCorner { topLeft, topRight, bottomRight, bottomLeft };

// The raw values are the marker text's corner names, and the JSON form.
constexpr auto qvEnumCases(CalibrationMarkerCorner) {
  using enum CalibrationMarkerCorner;
  using Pair = std::pair<CalibrationMarkerCorner, std::string_view>;
  return std::array{Pair{topLeft, "top-left"}, Pair{topRight, "top-right"}, Pair{bottomRight, "bottom-right"},
                    Pair{bottomLeft, "bottom-left"}};
}
constexpr std::string_view rawValue(CalibrationMarkerCorner corner) { return json::enumRawText(corner); }

enum class CalibrationMarkerPayloadError {
  tooLong,
  invalidCharacters,
  invalidFormat,
  unsupportedVersion,
  invalidSessionID,
  invalidDeviceID,
  invalidCorner,
  invalidAnchor,
};
QV_STRING_ENUM(CalibrationMarkerPayloadError, tooLong, invalidCharacters, invalidFormat, unsupportedVersion,
               invalidSessionID, invalidDeviceID, invalidCorner, invalidAnchor)

class CalibrationMarkerPayload {
 public:
  // Small enough for a QR code that a camera reads from across the room.
  static constexpr std::size_t maximumEncodedByteCount = 160;
  // Anchors run 0...anchorScale per axis: 0 the left or top edge of the
  // screen, anchorScale the right or bottom edge.
  static constexpr std::int64_t anchorScale = 10000;
  static constexpr std::string_view prefix = "quorvex-calibration";
  static constexpr std::string_view version = "v2";
  static constexpr char separator = ':';

  // Throws Failure<CalibrationMarkerPayloadError>{invalidAnchor} unless both
  // anchors lie within 0...anchorScale.
  CalibrationMarkerPayload(Uuid sessionID, DeviceID deviceID, CalibrationMarkerCorner corner, std::int64_t anchorX,
                           std::int64_t anchorY);
  // Anchored at the corner of the screen it names.
  CalibrationMarkerPayload(Uuid sessionID, DeviceID deviceID, CalibrationMarkerCorner corner);
  // Parses the marker text strictly; throws Failure<CalibrationMarkerPayloadError>
  // with the first failing check.
  static CalibrationMarkerPayload fromEncodedString(std::string_view encodedString);

  const Uuid& sessionID() const { return sessionID_; }
  const DeviceID& deviceID() const { return deviceID_; }
  CalibrationMarkerCorner corner() const { return corner_; }
  std::int64_t anchorX() const { return anchorX_; }
  std::int64_t anchorY() const { return anchorY_; }

  // Printable ASCII, lower-case identifiers, at most maximumEncodedByteCount bytes.
  std::string encodedString() const;
  NormalizedCalibrationPoint normalizedAnchor() const;

  friend bool operator==(const CalibrationMarkerPayload&, const CalibrationMarkerPayload&) = default;

 private:
  Uuid sessionID_;
  DeviceID deviceID_;
  CalibrationMarkerCorner corner_;
  std::int64_t anchorX_;
  std::int64_t anchorY_;
};

}  // namespace quorvex
