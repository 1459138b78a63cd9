// Marker geometry, anchors and texts of the calibration marker board.
#include "Lumetra_Receiver/ui/calibration_marker_board.h"

#include <algorithm>
#include <cmath>

#include "platform/failure.h"

namespace quorvex {

namespace {

using Limits = CalibrationMarkerBoardLimits;

// Padding is the inset plus insetPadding, but never below minimumPadding. An inset of 0 gives
// max(8, 12) = 12, and an inset of 10 gives 18.
double padding(double inset) { return std::max(inset + Limits::insetPadding, Limits::minimumPadding); }

std::int64_t anchorCoordinate(double coordinate, double extent) {
  constexpr auto scale = static_cast<double>(CalibrationMarkerPayload::anchorScale);
  // The extent is floored at 1, so a zero or negative size never divides by zero. For example, x =
  // 50 on a width of 200 gives a quarter of anchorScale.
  double value = coordinate / std::max(extent, 1.0) * scale;
  // Written so that a NaN coordinate lands on 0 rather than reaching llround.
  if (!(value > 0)) return 0;
  // Coordinates past the extent clamp to anchorScale. llround rounds halves away from zero.
  return std::llround(std::min(value, scale));
}

std::optional<std::string> markerText(const CalibrationMarkerBoard& board, CalibrationMarkerCorner corner,
                                      CalibrationMarkerAnchor anchor) {
  // The payload constructor reports anchors it refuses by throwing
  // Failure<CalibrationMarkerPayloadError>. That case becomes nullopt, and the marker shows the
  // warning face. Any other exception passes through.
  try {
    return CalibrationMarkerPayload(board.sessionID, board.deviceID, corner, anchor.x, anchor.y).encodedString();
  } catch (const Failure<CalibrationMarkerPayloadError>&) {
    return std::nullopt;
  }
}

}  // namespace

std::string_view CalibrationMarkerBoard::accessibilityLabel(CalibrationMarkerCorner corner) {
  switch (corner) {
    case CalibrationMarkerCorner::topLeft: return "왼쪽 위 보정 마커";
    case CalibrationMarkerCorner::topRight: return "오른쪽 위 보정 마커";
    case CalibrationMarkerCorner::bottomRight: return "오른쪽 아래 보정 마커";
    case CalibrationMarkerCorner::bottomLeft: return "왼쪽 아래 보정 마커";
  }
  // Reached only for a value outside the four corners, which gets an empty label.
  return {};
}

CalibrationMarkerAnchor CalibrationMarkerBoard::markerAnchor(QPointF point, QSizeF size) {
  return {anchorCoordinate(point.x(), size.width()), anchorCoordinate(point.y(), size.height())};
}

CalibrationMarkerBoardLayout CalibrationMarkerBoard::layout(QSizeF size, QMarginsF safeAreaInsets) const {
  CalibrationMarkerBoardLayout board;
  // On an 800x600 board the side is 0.24 * 600 = 144, inside 96...220, with a quiet margin of
  // 14.4. A 1920x1080 board gives 259.2, which clamps to 220.
  board.markerSide = std::clamp(Limits::markerSideShare * std::min(size.width(), size.height()),
                                Limits::minimumMarkerSide, Limits::maximumMarkerSide);
  board.quietMargin = Limits::quietMarginShare * board.markerSide;
  board.padding = QMarginsF(padding(safeAreaInsets.left()), padding(safeAreaInsets.top()),
                            padding(safeAreaInsets.right()), padding(safeAreaInsets.bottom()));

  const double s = board.markerSide;
  const double m = board.quietMargin;
  const double left = board.padding.left();
  const double top = board.padding.top();
  // right and bottom are the inner edges of the trailing and bottom padding, measured from the
  // board's far sides.
  const double right = size.width() - board.padding.right();
  const double bottom = size.height() - board.padding.bottom();

  struct Placement {
    CalibrationMarkerCorner corner;
    QPointF centre;
    QPointF anchorPoint;
  };
  // Each centre lies s/2 inside the padded edges, so the marker's outer edge touches the padding.
  // Each anchor point lies m inside, on the outer corner of codeRect, because codeRect is the
  // frame shrunk by m.
  const std::array<Placement, 4> placements{{
      {CalibrationMarkerCorner::topLeft, {left + s / 2, top + s / 2}, {left + m, top + m}},
      {CalibrationMarkerCorner::topRight, {right - s / 2, top + s / 2}, {right - m, top + m}},
      {CalibrationMarkerCorner::bottomRight, {right - s / 2, bottom - s / 2}, {right - m, bottom - m}},
      {CalibrationMarkerCorner::bottomLeft, {left + s / 2, bottom - s / 2}, {left + m, bottom - m}},
  }};

  // Markers are filled in placements order, which keeps topLeft, topRight, bottomRight, bottomLeft
  // as the layout documents.
  for (std::size_t index = 0; index < placements.size(); ++index) {
    const Placement& placement = placements[index];
    CalibrationMarkerLayout& marker = board.markers[index];
    marker.corner = placement.corner;
    marker.centre = placement.centre;
    marker.frame = QRectF(placement.centre.x() - s / 2, placement.centre.y() - s / 2, s, s);
    marker.codeRect = marker.frame.marginsRemoved(QMarginsF(m, m, m, m));
    marker.anchorPoint = placement.anchorPoint;
    // The anchor is scaled against the whole board size, not the padded area, so padding shifts
    // the anchor values.
    marker.anchor = markerAnchor(placement.anchorPoint, size);
    marker.markerText = markerText(*this, placement.corner, marker.anchor);
    marker.accessibilityLabel = accessibilityLabel(placement.corner);
  }
  return board;
}

}  // namespace quorvex
