// Vector drawings standing in for the platform's symbol images.
#include "Lumetra_Receiver/ui/system_symbol_item.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Lumetra_Receiver/ui/screen_symbols.h"
#include "Lumetra_Receiver/ui/setup_symbols.h"

namespace quorvex {

namespace {

// A filled warning triangle with the exclamation mark cut out of it.
void paintWarningTriangle(QPainter& painter, const QRectF& box, const QColor& color) {
  // The apex sits 6% below the top; the base sits 8% above the bottom and 3% in from each side.
  QPainterPath triangle;
  triangle.moveTo(box.center().x(), box.top() + box.height() * 0.06);
  triangle.lineTo(box.right() - box.width() * 0.03, box.bottom() - box.height() * 0.08);
  triangle.lineTo(box.left() + box.width() * 0.03, box.bottom() - box.height() * 0.08);
  triangle.closeSubpath();
  QPainterPath mark;
  // For a 100-point box: a bar 9 wide running from 34 to 66 down, and a dot centred at 76 with
  // radius 5.4, leaving a gap of about 4.6 between them.
  const double barWidth = box.width() * 0.09;
  mark.addRoundedRect(
      QRectF(box.center().x() - barWidth / 2, box.top() + box.height() * 0.34, barWidth, box.height() * 0.32),
      barWidth / 2, barWidth / 2);
  mark.addEllipse(QPointF(box.center().x(), box.top() + box.height() * 0.76), barWidth * 0.6, barWidth * 0.6);
  // Subtracting the mark leaves real holes, so whatever lies behind the item shows through the
  // exclamation mark.
  painter.fillPath(triangle.subtracted(mark), color);
}

// Four corner brackets around a small filled rectangle.
void paintViewfinder(QPainter& painter, const QRectF& box, const QColor& color) {
  // The stroke never falls below 1.5 points: a 10-point box would give 0.8, so 1.5 is used.
  const double stroke = std::max(1.5, box.width() * 0.08);
  QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  // Insetting by half the stroke keeps the pen's width inside the box, so the brackets are not
  // clipped at the item's edge.
  const QRectF frame = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // Each bracket arm runs 28% of the inset frame's width along both edges from its corner.
  const double arm = frame.width() * 0.28;
  QPainterPath brackets;
  brackets.moveTo(frame.left(), frame.top() + arm);
  brackets.lineTo(frame.topLeft());
  brackets.lineTo(frame.left() + arm, frame.top());
  brackets.moveTo(frame.right() - arm, frame.top());
  brackets.lineTo(frame.topRight());
  brackets.lineTo(frame.right(), frame.top() + arm);
  brackets.moveTo(frame.right(), frame.bottom() - arm);
  brackets.lineTo(frame.bottomRight());
  brackets.lineTo(frame.right() - arm, frame.bottom());
  brackets.moveTo(frame.left() + arm, frame.bottom());
  brackets.lineTo(frame.bottomLeft());
  brackets.lineTo(frame.left(), frame.bottom() - arm);
  painter.drawPath(brackets);
  // The pen is cleared before filling so the inner rectangle gets no outline at the bracket stroke
  // width.
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  const QSizeF inner(frame.width() * 0.42, frame.height() * 0.34);
  painter.drawRoundedRect(QRectF(frame.center() - QPointF(inner.width() / 2, inner.height() / 2), inner), stroke / 2,
                          stroke / 2);
}

}  // namespace

// Antialiasing is set on the item here and again on the painter in paint.
SystemSymbolItem::SystemSymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

// An unchanged name returns early, avoiding a signal and a repaint; update only schedules the
// repaint.
void SystemSymbolItem::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  emit nameChanged();
  update();
}

void SystemSymbolItem::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  emit colorChanged();
  update();
}

void SystemSymbolItem::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  // Symbols keep their proportions: a square centred in the item.
  const double side = std::min(width(), height());
  // For a 40 by 20 item the side is 20 and the box sits at x 10, y 0.
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  if (name_ == QLatin1String("exclamationmark.triangle.fill")) {
    paintWarningTriangle(*painter, box, color_);
  } else if (name_ == QLatin1String("viewfinder.rectangular")) {
    paintViewfinder(*painter, box, color_);
  } else {
    // Setup symbols are tried before screen symbols, so a name both know is drawn as the setup
    // one.
    if (!paintSetupSymbol(*painter, box, name_, color_)) paintScreenSymbol(*painter, box, name_, color_);
  }
}

}  // namespace quorvex
