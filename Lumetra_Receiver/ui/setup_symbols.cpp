// Simple filled and outlined shapes standing in for the platform's symbols:
// recognisable at 12-42 pt, in one colour, with marks cut out of filled
// shapes so the background shows through as it does on the platform.
#include "Lumetra_Receiver/ui/setup_symbols.h"

#include <QFont>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

// A glyph's outline centred in `box`, `share` of its height tall.
QPainterPath centredGlyph(const QRectF& box, const QString& glyph, double share) {
  // The pixel size is `share` of the box height, at least 1.
  QFont font(QStringLiteral("NanumGothic"));
  font.setBold(true);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(box.height() * share))));
  QPainterPath text;
  text.addText(0, 0, font, glyph);
  const QRectF bounds = text.boundingRect();
  // Centring uses the outline's bounding box, so the glyph's ink, not its baseline, sits on the
  // box centre.
  return text.translated(box.center() - bounds.center());
}

// The shield is symmetric about cx. It runs from a top point at t out to shoulders 0.12 of the
// height lower, at insets of 14% of the width, then curves down to a point near the bottom. The
// margins are 6% at the top and 4% at the bottom.
QPainterPath shield(const QRectF& box) {
  const double l = box.left() + box.width() * 0.14;
  const double r = box.right() - box.width() * 0.14;
  const double t = box.top() + box.height() * 0.06;
  const double b = box.bottom() - box.height() * 0.04;
  const double cx = box.center().x();
  QPainterPath path;
  path.moveTo(cx, t);
  path.cubicTo(cx + box.width() * 0.16, t + box.height() * 0.1, r - box.width() * 0.08, t + box.height() * 0.12, r,
               t + box.height() * 0.12);
  path.cubicTo(r, t + box.height() * 0.55, cx + box.width() * 0.2, b - box.height() * 0.1, cx, b);
  path.cubicTo(cx - box.width() * 0.2, b - box.height() * 0.1, l, t + box.height() * 0.55, l, t + box.height() * 0.12);
  path.cubicTo(l + box.width() * 0.08, t + box.height() * 0.12, cx - box.width() * 0.16, t + box.height() * 0.1, cx, t);
  path.closeSubpath();
  return path;
}

QPainterPath circle(const QRectF& box) {
  QPainterPath path;
  // The circle is inset 4% on each side, so any stroke or antialiasing stays inside the box.
  path.addEllipse(box.adjusted(box.width() * 0.04, box.height() * 0.04, -box.width() * 0.04, -box.height() * 0.04));
  return path;
}

QPainterPath roundedSquare(const QRectF& box) {
  QPainterPath path;
  const QRectF square =
      box.adjusted(box.width() * 0.06, box.height() * 0.06, -box.width() * 0.06, -box.height() * 0.06);
  // The square is inset 6%, and its corner radius is 22% of its own side.
  path.addRoundedRect(square, square.width() * 0.22, square.height() * 0.22);
  return path;
}

// The hand has four fingers 13% of the width wide, spaced 0.15 apart with staggered tops. It adds
// a rounded palm and a thumb rotated −35° about (0.2, 0.6) of the box.
QPainterPath hand(const QRectF& box) {
  const double w = box.width();
  const double h = box.height();
  const double finger = w * 0.13;
  QPainterPath path;
  // Winding fill makes overlapping pieces add together instead of punching holes. simplified then
  // merges them into one outline.
  path.setFillRule(Qt::WindingFill);
  const double fingerTops[] = {0.18, 0.08, 0.1, 0.2};
  for (int i = 0; i < 4; ++i) {
    const double x = box.left() + w * (0.24 + 0.15 * i);
    path.addRoundedRect(QRectF(x, box.top() + h * fingerTops[i], finger, h * 0.5), finger / 2, finger / 2);
  }
  path.addRoundedRect(QRectF(box.left() + w * 0.24, box.top() + h * 0.42, w * 0.58, h * 0.5), w * 0.22, w * 0.22);
  QPainterPath thumb;
  thumb.addRoundedRect(QRectF(-finger / 2, -h * 0.17, finger, h * 0.34), finger / 2, finger / 2);
  QTransform turn;
  turn.translate(box.left() + w * 0.2, box.top() + h * 0.6);
  turn.rotate(-35);
  path.addPath(turn.map(thumb));
  return path.simplified();
}

// This sets the painter's pen and brush and does not restore them. There are three tracks at 22%,
// 50% and 78% of the height, with knobs at 65%, 30% and 55% of the width.
void paintSliders(QPainter& painter, const QRectF& box, const QColor& color) {
  const double stroke = std::max(1.0, box.height() * 0.08);
  painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
  const double knobs[] = {0.65, 0.3, 0.55};
  for (int i = 0; i < 3; ++i) {
    const double y = box.top() + box.height() * (0.22 + 0.28 * i);
    painter.drawLine(QPointF(box.left() + box.width() * 0.1, y), QPointF(box.right() - box.width() * 0.1, y));
    painter.setBrush(color);
    painter.drawEllipse(QPointF(box.left() + box.width() * knobs[i], y), box.width() * 0.09, box.width() * 0.09);
  }
}

// A centre dot is drawn with two arcs on each side, at radii 0.24 and 0.42. drawArc takes
// sixteenths of a degree, so the arcs span −40° to 40° on the right and 140° to 220° on the left.
void paintRadioWaves(QPainter& painter, const QRectF& box, const QColor& color) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(box.center(), box.width() * 0.09, box.width() * 0.09);
  painter.setPen(QPen(color, std::max(1.0, box.width() * 0.08), Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  for (const double radius : {0.24, 0.42}) {
    const QRectF arc(box.center() - QPointF(box.width() * radius, box.height() * radius),
                     QSizeF(box.width() * 2 * radius, box.height() * 2 * radius));
    painter.drawArc(arc, -40 * 16, 80 * 16);
    painter.drawArc(arc, 140 * 16, 80 * 16);
  }
}

// Outlines only, with no brush. The laptop form draws a screen, a base line and a tablet at the
// right. The other form draws a tablet and a smaller phone at the right.
void paintDevicePair(QPainter& painter, const QRectF& box, const QColor& color, bool laptop) {
  const double stroke = std::max(1.0, box.width() * 0.07);
  painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  const double w = box.width();
  const double h = box.height();
  if (laptop) {
    painter.drawRoundedRect(QRectF(box.left() + w * 0.08, box.top() + h * 0.22, w * 0.6, h * 0.42), w * 0.04, w * 0.04);
    painter.drawLine(QPointF(box.left() + w * 0.02, box.top() + h * 0.74),
                     QPointF(box.left() + w * 0.74, box.top() + h * 0.74));
    painter.drawRoundedRect(QRectF(box.left() + w * 0.7, box.top() + h * 0.4, w * 0.26, h * 0.42), w * 0.04, w * 0.04);
  } else {
    painter.drawRoundedRect(QRectF(box.left() + w * 0.06, box.top() + h * 0.16, w * 0.56, h * 0.7), w * 0.06, w * 0.06);
    painter.drawRoundedRect(QRectF(box.left() + w * 0.68, box.top() + h * 0.42, w * 0.26, h * 0.44), w * 0.05,
                            w * 0.05);
  }
}

}  // namespace

// Names are compared one by one. An unknown name draws nothing and returns false.
bool paintSetupSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color) {
  if (name == QLatin1String("number.circle.fill")) {
    painter.fillPath(circle(box).subtracted(centredGlyph(box, QStringLiteral("#"), 0.62)), color);
  } else if (name == QLatin1String("number.square.fill")) {
    painter.fillPath(roundedSquare(box).subtracted(centredGlyph(box, QStringLiteral("#"), 0.62)), color);
  } else if (name == QLatin1String("info.circle.fill")) {
    painter.fillPath(circle(box).subtracted(centredGlyph(box, QStringLiteral("i"), 0.62)), color);
  } else if (name == QLatin1String("questionmark.circle.fill")) {
    painter.fillPath(circle(box).subtracted(centredGlyph(box, QStringLiteral("?"), 0.62)), color);
  } else if (name == QLatin1String("hand.raised.fill")) {
    painter.fillPath(hand(box), color);
  } else if (name == QLatin1String("shield.checkered")) {
    const QPainterPath outline = shield(box);
    QPainterPath checks;
    // The top-left and bottom-right quarters of the box are clipped to the shield to make the
    // checks. The shield outline is then stroked over them.
    checks.addRect(QRectF(box.left(), box.top(), box.width() / 2, box.height() * 0.5));
    checks.addRect(QRectF(box.center().x(), box.top() + box.height() * 0.5, box.width() / 2, box.height() / 2));
    painter.fillPath(outline.intersected(checks), color);
    painter.strokePath(outline, QPen(color, std::max(1.0, box.width() * 0.07)));
  } else if (name == QLatin1String("lock.shield.fill")) {
    QPainterPath lock;
    // The lock body is 30% wide and 24% tall, just below the centre. The shackle ring is centred
    // on the body's top edge, so the body covers its lower half. The whole lock is cut out of the
    // shield.
    const QRectF body(box.center().x() - box.width() * 0.15, box.center().y() - box.height() * 0.02, box.width() * 0.3,
                      box.height() * 0.24);
    lock.addRoundedRect(body, box.width() * 0.03, box.width() * 0.03);
    QPainterPath shackle;
    shackle.addEllipse(QPointF(body.center().x(), body.top()), box.width() * 0.1, box.height() * 0.12);
    QPainterPath hole;
    hole.addEllipse(QPointF(body.center().x(), body.top()), box.width() * 0.05, box.height() * 0.07);
    painter.fillPath(shield(box).subtracted(lock.united(shackle.subtracted(hole))), color);
  } else if (name == QLatin1String("exclamationmark.shield.fill")) {
    // The exclamation mark is set at half the height, smaller than the 0.62 used in the circles,
    // so it fits the shield's narrower lower part.
    painter.fillPath(shield(box).subtracted(centredGlyph(box, QStringLiteral("!"), 0.5)), color);
  } else if (name == QLatin1String("slider.horizontal.3")) {
    paintSliders(painter, box, color);
  } else if (name == QLatin1String("dot.radiowaves.left.and.right")) {
    paintRadioWaves(painter, box, color);
  } else if (name == QLatin1String("macbook.and.ipad")) {
    paintDevicePair(painter, box, color, true);
  } else if (name == QLatin1String("ipad.and.iphone")) {
    paintDevicePair(painter, box, color, false);
  } else {
    return false;
  }
  return true;
}

}  // namespace quorvex
