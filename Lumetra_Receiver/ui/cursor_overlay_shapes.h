// The overlay's pointer shapes as small vector drawings: a dark body inside a
// light outline, so the pointer shows on dark and bright pictures alike.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRgb>

#include "Lumetra_Receiver/ui/cursor_overlay.h"

namespace quorvex {

struct CursorShapeColors {
  static constexpr QRgb fill = 0xFF000000;
  static constexpr QRgb outline = 0xFFFFFFFF;
  // How far the outline reaches beyond the body, in logical pixels.
  static constexpr double outlineWidth = 1.5;
};

struct CursorShapeLimits {
  // Denser than any screen; also keeps the canvas's sides far inside an
  // int and its memory small.
  static constexpr double maximumDevicePixelRatio = 16;
};

struct CursorShapeImage {
  // Premultiplied, transparent around the shape, with `devicePixelRatio` set
  // so that its device-independent size is the shape's size in logical pixels.
  QImage image;
  // Where the hot spot lies, in logical pixels from the image's top-left corner.
  QPointF hotSpot;
};

// Drawn at the pixel density of `devicePixelRatio` (clamped to
// 1…`maximumDevicePixelRatio`, NaN counting as 1), the arrow about 20 logical
// pixels tall.
CursorShapeImage drawCursorShape(CursorOverlayShape shape, double devicePixelRatio);

}  // namespace quorvex
