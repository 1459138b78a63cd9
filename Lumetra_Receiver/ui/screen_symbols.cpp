// Simple filled and outlined shapes standing in for the platform's symbols,
// recognisable at 12-64 pt in one colour; marks are cut out of filled shapes
// so the background shows through, as on the platform.
#include "Lumetra_Receiver/ui/screen_symbols.h"

#include <QFont>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace quorvex {

namespace {

// Coordinates in a unit square mapped onto the symbol's box.
struct Unit {
  // The target rectangle. Every unit coordinate below is a share of it.
  QRectF box;
  // Example: with box (10, 20, 40, 40), at(0.5, 0.5) is (30, 40) and at(1, 1) is the bottom-right
  // corner (50, 60).
  QPointF at(double x, double y) const { return {box.left() + x * box.width(), box.top() + y * box.height()}; }
  QRectF rect(double x, double y, double w, double h) const {
    return {at(x, y), QSizeF(w * box.width(), h * box.height())};
  }
  // This scales by width only. Radii and stroke widths use it, so drawings stay round only when
  // the box is square.
  double len(double v) const { return v * box.width(); }
};

// The pen width is a share of the box width, floored at one pixel so that lines do not vanish at
// small sizes. For example, 0.08 of a 12 px box is 0.96, which becomes 1.
QPen stroke(const Unit& u, const QColor& color, double width = 0.08) {
  return QPen(color, std::max(1.0, u.len(width)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The default radius of 0.46 leaves a 0.04 margin between the disc and each edge of the box.
QPainterPath disc(const Unit& u, double cx = 0.5, double cy = 0.5, double r = 0.46) {
  QPainterPath path;
  path.addEllipse(u.at(cx, cy), u.len(r), u.len(r));
  return path;
}

// This turns a line into the filled outline of its stroke, so the line can be subtracted from a
// filled shape to cut a mark through it.
QPainterPath strokedPath(const QPainterPath& path, const Unit& u, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(u.len(width));
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}

// The pixel size is `share` of the box height, at least 1. The text is laid out at the origin,
// then moved so the centre of its bounding box lands on the box centre; this centres the glyph's
// visible ink rather than its baseline.
QPainterPath glyph(const Unit& u, const QString& text, double share) {
  QFont font(QStringLiteral("NanumGothic"));
  font.setBold(true);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(u.box.height() * share))));
  QPainterPath path;
  path.addText(0, 0, font, text);
  return path.translated(u.box.center() - path.boundingRect().center());
}

// The first point starts the path and each later point draws a line to it. An empty list gives an
// empty path.
QPainterPath polyline(const Unit& u, std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& p : points) {
    if (first)
      path.moveTo(u.at(p.x(), p.y()));
    else
      path.lineTo(u.at(p.x(), p.y()));
    first = false;
  }
  return path;
}

// p scales each unit point about `centre`. With scale 0.4 and centre (0.78, 0.78), the point (0.3,
// 0.52) maps to (0.78 − 0.08, 0.78 + 0.008) = (0.70, 0.788). The stroke width shrinks by the same
// factor.
QPainterPath checkmark(const Unit& u, double scale = 1.0, QPointF centre = {0.5, 0.5}) {
  const auto p = [&](double x, double y) {
    return QPointF(centre.x() + (x - 0.5) * scale, centre.y() + (y - 0.5) * scale);
  };
  return strokedPath(polyline(u, {p(0.3, 0.52), p(0.44, 0.66), p(0.7, 0.36)}), u, 0.1 * scale);
}

QPainterPath windowShape(const Unit& u, const QRectF& r, bool filledBar) {
  QPainterPath frame;
  frame.addRoundedRect(u.rect(r.x(), r.y(), r.width(), r.height()), u.len(0.06), u.len(0.06));
  QPainterPath inner;
  inner.addRect(
      u.rect(r.x() + 0.07, r.y() + (filledBar ? 0.2 : 0.07), r.width() - 0.14, r.height() - (filledBar ? 0.27 : 0.14)));
  return frame.subtracted(inner);
}

// r is split into column units of one seventh of its width and row units of 1/4.5 of its height.
// Two rows of five keys, centred on columns 1 to 5, and a long space bar are cut out of the body.
QPainterPath keyboardShape(const Unit& u, const QRectF& r) {
  QPainterPath body;
  body.addRoundedRect(u.rect(r.x(), r.y(), r.width(), r.height()), u.len(0.06), u.len(0.06));
  QPainterPath keys;
  const double kw = r.width() / 7, kh = r.height() / 4.5;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 5; ++col)
      keys.addRect(u.rect(r.x() + kw * (1 + col) - kw * 0.3, r.y() + kh * (0.9 + row * 1.2), kw * 0.6, kh * 0.6));
  }
  keys.addRect(u.rect(r.x() + kw * 1.6, r.y() + kh * 3.3, kw * 3.8, kh * 0.6));
  return body.subtracted(keys);
}

// Three dots of radius r sit at x0, x0 + step and x0 + 2·step, all on the same y.
QPainterPath dots(const Unit& u, double y, double x0, double step, double r) {
  QPainterPath path;
  for (int i = 0; i < 3; ++i) path.addEllipse(u.at(x0 + step * i, y), u.len(r), u.len(r));
  return path;
}

// arcMoveTo starts the arc without a line from any earlier point. Angles follow Qt's convention:
// degrees counter-clockwise from three o'clock. So start −45 with sweep 90 is the right-hand
// quarter.
QPainterPath arc(const Unit& u, QPointF centre, double radius, double startDegrees, double sweepDegrees) {
  QPainterPath path;
  const QRectF r = u.rect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  path.arcMoveTo(r, startDegrees);
  path.arcTo(r, startDegrees, sweepDegrees);
  return path;
}

// The two back corners lie `size` from the tip, at ±0.5 radians around the reverse of the heading.
// The y offset is added because screen y grows downward. So angle 0 points toward +x and 90 points
// up.
QPainterPath arrowHead(const Unit& u, QPointF tip, double angleDegrees, double size) {
  const double a = angleDegrees * M_PI / 180;
  const auto corner = [&](double turn) {
    return QPointF(tip.x() - size * std::cos(a + turn), tip.y() + size * std::sin(a + turn));
  };
  QPainterPath path;
  path.moveTo(u.at(tip.x(), tip.y()));
  const QPointF left = corner(0.5), right = corner(-0.5);
  path.lineTo(u.at(left.x(), left.y()));
  path.lineTo(u.at(right.x(), right.y()));
  path.closeSubpath();
  return path;
}

using Painter = std::function<void(QPainter&, const Unit&, const QColor&)>;

// The table is built on the first call and then shared. Its keys are the symbol names that QML
// passes.
const std::map<QString, Painter>& painters() {
  static const std::map<QString, Painter> table{
      {"macwindow",
       [](QPainter& p, const Unit& u, const QColor& c) {
         p.fillPath(windowShape(u, {0.06, 0.14, 0.88, 0.72}, true), c);
       }},
      {"macwindow.on.rectangle",
       [](QPainter& p, const Unit& u, const QColor& c) {
         // The back rectangle is only its top and left edges, stroked behind the filled front
         // window.
         p.strokePath(polyline(u, {{0.06, 0.62}, {0.06, 0.12}, {0.7, 0.12}}), stroke(u, c, 0.06));
         p.fillPath(windowShape(u, {0.22, 0.3, 0.72, 0.58}, true), c);
       }},
      {"arrow.turn.up.left",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPainterPath path = polyline(u, {{0.86, 0.86}, {0.86, 0.55}});
         path.quadTo(u.at(0.86, 0.36), u.at(0.62, 0.36));
         path.lineTo(u.at(0.24, 0.36));
         p.strokePath(path, stroke(u, c, 0.09));
         p.fillPath(arrowHead(u, {0.08, 0.36}, 0, 0.26), c);
       }},
      {"keyboard",
       [](QPainter& p, const Unit& u, const QColor& c) {
         p.fillPath(keyboardShape(u, {0.04, 0.24, 0.92, 0.52}), c);
       }},
      {"keyboard.badge.ellipsis",
       [](QPainter& p, const Unit& u, const QColor& c) {
         p.fillPath(keyboardShape(u, {0.02, 0.14, 0.78, 0.46}), c);
         // A badge disc sits at the lower right, with three dots cut out of it.
         p.fillPath(disc(u, 0.74, 0.74, 0.24).subtracted(dots(u, 0.74, 0.63, 0.11, 0.035)), c);
       }},
      {"xmark.circle.fill",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPainterPath cross = polyline(u, {{0.33, 0.33}, {0.67, 0.67}});
         cross.addPath(polyline(u, {{0.67, 0.33}, {0.33, 0.67}}));
         // The two diagonals are stroked into one outline and cut out of the disc, so the
         // background shows through the cross.
         p.fillPath(disc(u).subtracted(strokedPath(cross, u, 0.1)), c);
       }},
      {"checkmark.circle.fill",
       [](QPainter& p, const Unit& u, const QColor& c) { p.fillPath(disc(u).subtracted(checkmark(u)), c); }},
      {"exclamationmark.circle.fill",
       [](QPainter& p, const Unit& u, const QColor& c) {
         p.fillPath(disc(u).subtracted(glyph(u, QStringLiteral("!"), 0.62)), c);
       }},
      {"info.circle",
       [](QPainter& p, const Unit& u, const QColor& c) {
         p.strokePath(disc(u, 0.5, 0.5, 0.42), stroke(u, c, 0.08));
         p.fillPath(glyph(u, QStringLiteral("i"), 0.56), c);
       }},
      {"chevron.down",
       [](QPainter& p, const Unit& u, const QColor& c) {
         p.strokePath(polyline(u, {{0.18, 0.34}, {0.5, 0.66}, {0.82, 0.34}}), stroke(u, c, 0.13));
       }},
      {"clock.fill",
       [](QPainter& p, const Unit& u, const QColor& c) {
         // The hands run from twelve o'clock down to the centre and then toward four o'clock, cut
         // out as a single stroke.
         p.fillPath(disc(u).subtracted(strokedPath(polyline(u, {{0.5, 0.22}, {0.5, 0.52}, {0.7, 0.64}}), u, 0.09)), c);
       }},
      {"speaker.wave.3.fill",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPainterPath speaker =
             polyline(u, {{0.04, 0.38}, {0.18, 0.38}, {0.4, 0.18}, {0.4, 0.82}, {0.18, 0.62}, {0.04, 0.62}});
         speaker.closeSubpath();
         p.fillPath(speaker, c);
         // Three arcs of growing radius share the point (0.46, 0.5). Each spans −45° to +45°, so
         // they fan out to the right of the speaker.
         for (double r : {0.14, 0.27, 0.4}) p.strokePath(arc(u, {0.46, 0.5}, r, -45, 90), stroke(u, c, 0.065));
       }},
      {"leaf.fill",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPainterPath leaf;
         leaf.moveTo(u.at(0.12, 0.88));
         leaf.cubicTo(u.at(0.0, 0.4), u.at(0.4, 0.08), u.at(0.92, 0.08));
         leaf.cubicTo(u.at(0.96, 0.6), u.at(0.6, 0.92), u.at(0.12, 0.88));
         // The vein runs diagonally across the leaf and is cut out of it.
         p.fillPath(leaf.subtracted(strokedPath(polyline(u, {{0.1, 0.9}, {0.62, 0.38}}), u, 0.05)), c);
       }},
      {"camera.badge.ellipsis",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPainterPath body;
         body.addRoundedRect(u.rect(0.02, 0.24, 0.8, 0.54), u.len(0.08), u.len(0.08));
         body.addRect(u.rect(0.26, 0.16, 0.3, 0.12));
         // The lens is cut out at radius 0.15 and then refilled at 0.09. This leaves a ring gap
         // around the inner lens.
         p.fillPath(body.subtracted(disc(u, 0.42, 0.51, 0.15)), c);
         p.fillPath(disc(u, 0.42, 0.51, 0.09), c);
         p.fillPath(disc(u, 0.78, 0.78, 0.2).subtracted(dots(u, 0.78, 0.69, 0.09, 0.03)), c);
       }},
      {"lock.fill",
       [](QPainter& p, const Unit& u, const QColor& c) {
         // The shackle is the upper half circle (0° to 180°) around (0.5, 0.42). Its two legs
         // continue down into the body, which starts at 0.46.
         p.strokePath(arc(u, {0.5, 0.42}, 0.2, 0, 180), stroke(u, c, 0.09));
         p.strokePath(polyline(u, {{0.3, 0.42}, {0.3, 0.5}}), stroke(u, c, 0.09));
         p.strokePath(polyline(u, {{0.7, 0.42}, {0.7, 0.5}}), stroke(u, c, 0.09));
         QPainterPath body;
         body.addRoundedRect(u.rect(0.18, 0.46, 0.64, 0.46), u.len(0.07), u.len(0.07));
         p.fillPath(body, c);
       }},
      {"bolt.fill",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPainterPath bolt =
             polyline(u, {{0.58, 0.02}, {0.16, 0.56}, {0.46, 0.56}, {0.38, 0.98}, {0.84, 0.42}, {0.54, 0.42}});
         bolt.closeSubpath();
         p.fillPath(bolt, c);
       }},
      {"network",
       [](QPainter& p, const Unit& u, const QColor& c) {
         const QPen pen = stroke(u, c, 0.06);
         p.strokePath(disc(u, 0.5, 0.5, 0.42), pen);
         QPainterPath meridian;
         meridian.addEllipse(u.at(0.5, 0.5), u.len(0.18), u.len(0.42));
         p.strokePath(meridian, pen);
         p.strokePath(polyline(u, {{0.08, 0.5}, {0.92, 0.5}}), pen);
         p.strokePath(polyline(u, {{0.16, 0.3}, {0.84, 0.3}}), pen);
         p.strokePath(polyline(u, {{0.16, 0.7}, {0.84, 0.7}}), pen);
       }},
      {"cable.connector",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPainterPath plug;
         plug.addRoundedRect(u.rect(0.26, 0.3, 0.48, 0.36), u.len(0.06), u.len(0.06));
         plug.addRect(u.rect(0.34, 0.08, 0.08, 0.24));
         plug.addRect(u.rect(0.58, 0.08, 0.08, 0.24));
         plug.addRect(u.rect(0.44, 0.64, 0.12, 0.3));
         p.fillPath(plug, c);
       }},
      {"wifi",
       [](QPainter& p, const Unit& u, const QColor& c) {
         // The three arcs are centred near the bottom of the box and span 45° to 135°, so they
         // open upward above the dot.
         for (double r : {0.2, 0.38, 0.56}) p.strokePath(arc(u, {0.5, 0.86}, r, 45, 90), stroke(u, c, 0.09));
         p.fillPath(disc(u, 0.5, 0.84, 0.07), c);
       }},
      {"arrow.triangle.2.circlepath",
       [](QPainter& p, const Unit& u, const QColor& c) {
         // The two 150° arcs leave 30° gaps at the left (170° to 200°) and at the right (350° to
         // 20°). The arrowheads sit in those gaps, pointing up on the left and down on the right.
         p.strokePath(arc(u, {0.5, 0.5}, 0.34, 20, 150), stroke(u, c, 0.08));
         p.strokePath(arc(u, {0.5, 0.5}, 0.34, 200, 150), stroke(u, c, 0.08));
         p.fillPath(arrowHead(u, {0.19, 0.57}, 90, 0.2), c);
         p.fillPath(arrowHead(u, {0.81, 0.43}, -90, 0.2), c);
       }},
      {"point.3.connected.trianglepath.dotted",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPen dashed = stroke(u, c, 0.05);
         // The dotted pen gives the triangle dotted edges. The solid vertex discs are drawn over
         // them.
         dashed.setStyle(Qt::DotLine);
         QPainterPath triangle = polyline(u, {{0.5, 0.16}, {0.16, 0.8}, {0.84, 0.8}});
         triangle.closeSubpath();
         p.strokePath(triangle, dashed);
         for (const QPointF& point : {QPointF(0.5, 0.16), QPointF(0.16, 0.8), QPointF(0.84, 0.8)})
           p.fillPath(disc(u, point.x(), point.y(), 0.12), c);
       }},
      {"gearshape",
       [](QPainter& p, const Unit& u, const QColor& c) {
         QPainterPath gear = disc(u, 0.5, 0.5, 0.32);
         // Each tooth spans radius 0.26 to 0.46 and is turned by 45° times i about the centre,
         // giving eight teeth that overlap the 0.32 body disc.
         for (int i = 0; i < 8; ++i) {
           QPainterPath tooth;
           // The tooth is built around the origin so that the rotation spins it about the gear
           // centre once the translation is applied.
           tooth.addRect(QRectF(-u.len(0.08), -u.len(0.46), u.len(0.16), u.len(0.2)));
           QTransform turn;
           turn.translate(u.at(0.5, 0.5).x(), u.at(0.5, 0.5).y());
           turn.rotate(45.0 * i);
           gear.addPath(turn.map(tooth));
         }
         // simplified merges the overlapping teeth and body into one outline before the centre
         // hole is cut.
         p.fillPath(gear.simplified().subtracted(disc(u, 0.5, 0.5, 0.14)), c);
       }},
      {"person.crop.circle.badge.checkmark",
       [](QPainter& p, const Unit& u, const QColor& c) {
         p.strokePath(disc(u, 0.44, 0.46, 0.38), stroke(u, c, 0.06));
         p.fillPath(disc(u, 0.44, 0.36, 0.12), c);
         // The shoulders are a large disc clipped to the outer ring's circle, so they stop at its
         // edge.
         p.fillPath(disc(u, 0.44, 0.8, 0.24).intersected(disc(u, 0.44, 0.46, 0.38)), c);
         // The badge checkmark is scaled to 0.4 about the badge centre and cut out of the badge
         // disc.
         p.fillPath(disc(u, 0.78, 0.78, 0.2).subtracted(checkmark(u, 0.4, {0.78, 0.78})), c);
       }},
      {"desktopcomputer",
       [](QPainter& p, const Unit& u, const QColor& c) {
         // The screen is a frame with no title bar. The neck and foot beneath it are filled
         // separately.
         p.fillPath(windowShape(u, {0.04, 0.12, 0.92, 0.6}, false), c);
         QPainterPath stand;
         stand.addRect(u.rect(0.42, 0.7, 0.16, 0.14));
         stand.addRoundedRect(u.rect(0.28, 0.82, 0.44, 0.07), u.len(0.03), u.len(0.03));
         p.fillPath(stand, c);
       }},
      {"trash",
       [](QPainter& p, const Unit& u, const QColor& c) {
         const QPen pen = stroke(u, c, 0.07);
         // The trash can is drawn as strokes only: lid line, handle, open-topped can and two ribs.
         p.strokePath(polyline(u, {{0.14, 0.24}, {0.86, 0.24}}), pen);
         p.strokePath(polyline(u, {{0.38, 0.24}, {0.4, 0.12}, {0.6, 0.12}, {0.62, 0.24}}), pen);
         QPainterPath can = polyline(u, {{0.22, 0.3}, {0.28, 0.9}, {0.72, 0.9}, {0.78, 0.3}});
         p.strokePath(can, pen);
         p.strokePath(polyline(u, {{0.42, 0.4}, {0.43, 0.78}}), pen);
         p.strokePath(polyline(u, {{0.58, 0.4}, {0.57, 0.78}}), pen);
       }},
  };
  return table;
}

}  // namespace

// An unknown name paints nothing and returns false, so the caller can try another drawing.
bool paintScreenSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color) {
  const auto found = painters().find(name);
  if (found == painters().end()) return false;
  // Unit wraps the box unchanged. Its len scales by width, which suits the square boxes this is
  // drawn into.
  found->second(painter, Unit{box}, color);
  return true;
}

}  // namespace quorvex
