// The host's pointer mapped from its coordinate space onto the picture.
#include "Lumetra_Receiver/ui/cursor_overlay.h"

#include <cmath>

namespace quorvex {
namespace {

// Written as a range test that NaN fails.
bool isWithin(double value, double upper) { return value >= 0 && value <= upper; }

bool isUsableExtent(double extent) { return std::isfinite(extent) && extent > 0; }

}  // namespace

std::optional<CursorOverlayShape> CursorOverlay::shapeFor(std::optional<CursorPointerType> pointerType) {
  if (!pointerType) return std::nullopt;
  switch (*pointerType) {
    case CursorPointerType::arrow:
      return CursorOverlayShape::arrow;
    case CursorPointerType::iBeam:
      return CursorOverlayShape::iBeam;
    case CursorPointerType::pointingHand:
      return CursorOverlayShape::pointingHand;
    case CursorPointerType::crosshair:
      return CursorOverlayShape::crosshair;
    case CursorPointerType::resizeLeftRight:
      return CursorOverlayShape::resizeLeftRight;
    case CursorPointerType::resizeUpDown:
      return CursorOverlayShape::resizeUpDown;
    case CursorPointerType::operationNotAllowed:
      return CursorOverlayShape::operationNotAllowed;
    case CursorPointerType::hidden:
      return std::nullopt;
  }
  return std::nullopt;
}

// The host and this overlay agree on one convention for cursor positions:
// x grows to the right and y downward from the top-left corner of the host's
// captured picture, in units where that picture measures sourceWidth ×
// sourceHeight. Both edges belong to the picture, so (sourceWidth,
// sourceHeight) is its bottom-right corner.
std::optional<CursorOverlayPlacement> CursorOverlay::place(
    const std::optional<CursorOverlayConfiguration>& configuration,
    const std::optional<LatestCursorPacketSnapshot>& snapshot, const QRectF& videoRect) {
  if (!configuration || !configuration->isEnabled || !snapshot) return std::nullopt;
  // A validated configuration always has a usable space; one that was not
  // validated must not divide by zero.
  const double sourceWidth = configuration->sourceWidth;
  const double sourceHeight = configuration->sourceHeight;
  if (!isUsableExtent(sourceWidth) || !isUsableExtent(sourceHeight)) return std::nullopt;
  const std::optional<CursorOverlayShape> shape = shapeFor(snapshot->packet.pointerType());
  if (!shape) return std::nullopt;
  const double x = snapshot->packet.x;
  const double y = snapshot->packet.y;
  if (!isWithin(x, sourceWidth) || !isWithin(y, sourceHeight)) return std::nullopt;
  if (!(videoRect.width() > 0) || !(videoRect.height() > 0)) return std::nullopt;
  return CursorOverlayPlacement{*shape, videoRect.x() + x / sourceWidth * videoRect.width(),
                                videoRect.y() + y / sourceHeight * videoRect.height()};
}

}  // namespace quorvex
