// The board a display shows while another device's camera measures where it
// stands: one QR marker per corner whose text says which corner it is and
// where its outer corner lies on the screen, laid out from the board's size.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"
#include "receiver_kit/calibration_marker_payload.h"

namespace quorvex {

struct CalibrationMarkerBoardLimits {
  // Share of the board's shorter side one marker takes, and its bounds.
  static constexpr double markerSideShare = 0.24;
  static constexpr double minimumMarkerSide = 96;
  static constexpr double maximumMarkerSide = 220;
  // The white border around the code, as a share of the marker side. It is
  // also the code's quiet zone: with the shortest marker text the code has
  // 45 modules across, so the border is 45 / 8 modules wide, more than the 4
  // a reader needs.
  static constexpr double quietMarginShare = 0.1;
  static constexpr double insetPadding = 8;
  static constexpr double minimumPadding = 12;
};

struct CalibrationMarkerAnchor {
  std::int64_t x = 0;
  std::int64_t y = 0;

  friend bool operator==(const CalibrationMarkerAnchor&, const CalibrationMarkerAnchor&) = default;
};

// One corner marker as drawn: a white square of the marker side around
// `centre`, its code inset by the quiet margin, the code's outer corner at
// `anchorPoint`.
struct CalibrationMarkerLayout {
  CalibrationMarkerCorner corner = CalibrationMarkerCorner::topLeft;
  QPointF centre;
  QRectF frame;
  QRectF codeRect;
  QPointF anchorPoint;
  CalibrationMarkerAnchor anchor;
  // Absent when the payload refuses the anchors: the marker then shows the
  // warning face.
  std::optional<std::string> markerText;
  std::string_view accessibilityLabel;
};

struct CalibrationMarkerBoardLayout {
  double markerSide = 0;
  double quietMargin = 0;
  // Leading, top, trailing and bottom padding.
  QMarginsF padding;
  // In the order topLeft, topRight, bottomRight, bottomLeft.
  std::array<CalibrationMarkerLayout, 4> markers;
};

struct CalibrationMarkerBoard {
  static constexpr std::string_view title = "화면 위치 마커";
  static constexpr std::string_view instruction = "카메라 기기에서 QR과 흰색 바깥 테두리 전체가 보이게 맞추세요.";

  Uuid sessionID;
  DeviceID deviceID;

  static std::string_view accessibilityLabel(CalibrationMarkerCorner corner);

  // The point on the 0...anchorScale scale of each axis of `size`; an extent
  // below 1 counts as 1, halves round away from zero.
  static CalibrationMarkerAnchor markerAnchor(QPointF point, QSizeF size);

  // The board given `size`, of which `safeAreaInsets` (left, top, right,
  // bottom) must stay clear of markers.
  CalibrationMarkerBoardLayout layout(QSizeF size, QMarginsF safeAreaInsets) const;
};

}  // namespace quorvex
