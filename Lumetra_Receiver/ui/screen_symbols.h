// Vector drawings of the symbols the streaming, audio-only and camera screens
// and the setup screen's connection and trust settings name, for
// SystemSymbolItem.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace quorvex {

// Draws `name` into the square `box`; false when it is not one of these.
bool paintScreenSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

}  // namespace quorvex
