// Where the host's pointer appears over its picture: from the session's
// overlay configuration, the newest cursor sample and the rectangle the
// picture occupies, whether a cursor is drawn, with which shape, and where
// its hot spot lands.
#pragma once

#include <QRectF>
#include <optional>

#include "core/devices/cursor_datagram.h"
#include "core/video/stream_configuration.h"
#include "receiver_kit/latest_cursor_packet_store.h"

namespace quorvex {

// The shapes the overlay draws: every visible pointer type has its own.
enum class CursorOverlayShape {
  arrow,
  iBeam,
  pointingHand,
  crosshair,
  resizeLeftRight,
  resizeUpDown,
  operationNotAllowed
};

struct CursorOverlayPlacement {
  CursorOverlayShape shape = CursorOverlayShape::arrow;
  // The hot spot, in the coordinates of the item the picture rectangle is given in.
  double x = 0;
  double y = 0;

  friend bool operator==(const CursorOverlayPlacement&, const CursorOverlayPlacement&) = default;
};

struct CursorOverlay {
  // None for the hidden pointer and for values that name no shape.
  static std::optional<CursorOverlayShape> shapeFor(std::optional<CursorPointerType> pointerType);

  // None when nothing is drawn: no configuration or a disabled one, no
  // sample (the store was reset), a hidden or unknown pointer, a position
  // outside the host's coordinate space, or no picture on screen.
  // `videoRect` is where the picture is drawn after letterboxing, empty
  // while no picture is shown.
  static std::optional<CursorOverlayPlacement> place(const std::optional<CursorOverlayConfiguration>& configuration,
                                                     const std::optional<LatestCursorPacketSnapshot>& snapshot,
                                                     const QRectF& videoRect);
};

}  // namespace quorvex
