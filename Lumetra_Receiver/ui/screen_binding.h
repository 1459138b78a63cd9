// What the QObject bindings between the screens' plain C++ controllers and
// QML have in common: the signal on which QML reads the derived values again,
// inputs announced only when they really change, and the controllers' fixed
// texts handed over as constant properties.
#pragma once

#include <QObject>
#include <QString>
#include <utility>

#include "Lumetra_Receiver/ui/qt_text.h"

// A constant QString property `name` reading the fixed text `text`. Put it in
// a public section: moc expands it to the property, the compiler to its getter.
#define QV_TEXT_PROPERTY(name, text)          \
  Q_PROPERTY(QString name READ name CONSTANT) \
  QString name() const { return ::quorvex::qtText(text); }

namespace quorvex {

// Values derived on every read, all announced by one signal.
class ScreenBinding : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  // Any value the binding derives may differ now.
  void changed();

 protected:
  // The setter of an input. QML re-reads every bound value on each
  // notification, so writing the value an input already holds stays silent.
  template <typename T, typename U>
  void update(T& input, U&& value) {
    if (value == input) return;
    input = std::forward<U>(value);
    emit changed();
  }
};

// Values derived together in one pass and kept until the next: QML writes the
// inputs into MEMBER properties, which announce inputChanged; the binding then
// recomputes every value and announces them with changed.
class RecomputedScreenBinding : public ScreenBinding {
  Q_OBJECT

 public:
  // A subclass recomputes once in its own constructor, where its override is
  // reachable.
  explicit RecomputedScreenBinding(QObject* parent = nullptr);

 signals:
  void inputChanged();

 protected:
  // Derives every value from the inputs, then emits changed.
  virtual void recompute() = 0;
};

}  // namespace quorvex
