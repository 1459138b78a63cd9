// Draws the few system symbols the screens name ("exclamationmark.triangle.fill",
// "viewfinder.rectangular", and the setup screen's of setup_symbols.h),
// filling the item, in one colour. A name it does not know draws nothing.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace quorvex {

class SystemSymbolItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit SystemSymbolItem(QQuickItem* parent = nullptr);

  QString name() const { return name_; }
  void setName(const QString& name);
  QColor color() const { return color_; }
  void setColor(const QColor& color);

  void paint(QPainter* painter) override;

 signals:
  void nameChanged();
  void colorChanged();

 private:
  QString name_;
  QColor color_ = Qt::black;
};

}  // namespace quorvex
