// Vector drawings of the symbols the setup screen and its cards name, for
// SystemSymbolItem.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace quorvex {

// Draws `name` into the square `box`; false when it is not one of these.
bool paintSetupSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

}  // namespace quorvex
