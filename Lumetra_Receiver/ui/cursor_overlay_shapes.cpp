// Each shape is one or more outlined layers in logical pixels around its hot
// spot at the origin; later layers are drawn over earlier ones. Thin bars lie
// on whole pixels so that they stay sharp at a density of one.
#include "Lumetra_Receiver/ui/cursor_overlay_shapes.h"

#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace quorvex {
namespace {

QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(points)));
  path.closeSubpath();
  return path;
}

QPainterPath rect(double x, double y, double width, double height) {
  QPainterPath path;
  path.addRect(x, y, width, height);
  return path;
}

QPainterPath roundedRect(double x, double y, double width, double height) {
  QPainterPath path;
  const double radius = std::min(width, height) / 2;
  path.addRoundedRect(x, y, width, height, radius, radius);
  return path;
}

QPainterPath unite(std::initializer_list<QPainterPath> parts) {
  QPainterPath united;
  for (const QPainterPath& part : parts) united = united.united(part);
  return united;
}

// The tip is the hot spot.
QPainterPath arrow() {
  return polygon({{0, 0}, {0, 17}, {4.2, 13.1}, {7, 19.4}, {9.6, 18.3}, {6.9, 12.1}, {12.2, 12.1}});
}

// A double-headed arrow along x, centred on the hot spot.
QPainterPath horizontalResize() {
  return unite({rect(-6, -1.1, 12, 2.2), polygon({{-10, 0}, {-5.5, -4.5}, {-5.5, 4.5}}),
                polygon({{10, 0}, {5.5, -4.5}, {5.5, 4.5}})});
}

std::vector<QPainterPath> layersFor(CursorOverlayShape shape) {
  switch (shape) {
    case CursorOverlayShape::arrow:
      return {arrow()};
    case CursorOverlayShape::iBeam:
      return {unite({rect(-1, -8, 2, 16), rect(-4, -9, 8, 2), rect(-4, 7, 8, 2)})};
    case CursorOverlayShape::pointingHand:
      // The index finger's tip is the hot spot.
      return {unite({roundedRect(-1.7, 0, 3.4, 12), roundedRect(1.7, 5.5, 3.2, 7), roundedRect(4.9, 6.5, 3.2, 6.5),
                     roundedRect(8.1, 8, 2.9, 5.5), roundedRect(-1.7, 10, 12.7, 9),
                     polygon({{-1.7, 11.5}, {-5.5, 8.8}, {-6.8, 10.6}, {-1.7, 16}})})};
    case CursorOverlayShape::crosshair:
      return {unite({rect(-1, -9, 2, 18), rect(-9, -1, 18, 2)})};
    case CursorOverlayShape::resizeLeftRight:
      return {horizontalResize()};
    case CursorOverlayShape::resizeUpDown:
      return {QTransform(0, 1, 1, 0, 0, 0).map(horizontalResize())};
    case CursorOverlayShape::operationNotAllowed: {
      // The arrow with a prohibition badge at its lower right.
      const QPointF centre(12.5, 16.5);
      QPainterPath outer;
      outer.addEllipse(centre, 5, 5);
      QPainterPath inner;
      inner.addEllipse(centre, 3.3, 3.3);
      const QPainterPath slash =
          QTransform().translate(centre.x(), centre.y()).rotate(45).map(rect(-3.6, -0.85, 7.2, 1.7));
      return {arrow(), outer.subtracted(inner).united(slash)};
    }
  }
  return {};
}

}  // namespace

CursorShapeImage drawCursorShape(CursorOverlayShape shape, double devicePixelRatio) {
  // std::max also keeps NaN out; far beyond the upper end the canvas's sides
  // would not fit an int.
  const double ratio = std::min(std::max(1.0, devicePixelRatio), CursorShapeLimits::maximumDevicePixelRatio);
  const std::vector<QPainterPath> layers = layersFor(shape);
  QRectF bounds;
  for (const QPainterPath& layer : layers) bounds |= layer.boundingRect();
  const double margin = CursorShapeColors::outlineWidth;
  bounds.adjust(-margin, -margin, margin, margin);
  // Whole logical pixels around the shape, so that a canvas placed on the
  // pixel grid keeps the hot spot where the drawing put it.
  const QPointF origin(std::floor(bounds.left()), std::floor(bounds.top()));
  const QSizeF logical(std::ceil(bounds.right()) - origin.x(), std::ceil(bounds.bottom()) - origin.y());

  QImage image(static_cast<int>(std::ceil(logical.width() * ratio)),
               static_cast<int>(std::ceil(logical.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    painter.translate(-origin);
    // The outline is stroked twice as wide as it shows: the body covers its
    // inner half.
    const QPen outline(QColor::fromRgba(CursorShapeColors::outline), 2 * margin, Qt::SolidLine, Qt::RoundCap,
                       Qt::RoundJoin);
    for (const QPainterPath& layer : layers) {
      painter.strokePath(layer, outline);
      painter.fillPath(layer, QColor::fromRgba(CursorShapeColors::fill));
    }
  }
  image.setDevicePixelRatio(ratio);
  return {image, -origin};
}

}  // namespace quorvex
