// Loading the start-up problem's window.
#include "Lumetra_Receiver/shell/startup_problem_window.h"

#include <QScreen>
#include <QVariantMap>

#include "Lumetra_Receiver/ui/qt_text.h"
#include "Lumetra_Receiver/ui/receiver_setup_screen_binding.h"

namespace quorvex {

// The QML types are registered before anything loads. The texts are set as initial properties
// before load, so the root object is created with them already in place.
StartupProblemWindow::StartupProblemWindow(const ReceiverStartupProblem& problem, QObject* parent)
    : QObject(parent) {
  registerReceiverSetupQmlTypes();
  engine_.setInitialProperties({
      {QStringLiteral("heading"), qtText(ReceiverStartupProblem::title)},
      {QStringLiteral("folder"), QString::fromStdString(problem.folder)},
      {QStringLiteral("cause"), QString::fromStdString(problem.cause)},
      {QStringLiteral("remedy"), QString::fromStdString(problem.remedy)},
      {QStringLiteral("folderLabel"), qtText(ReceiverStartupProblem::folderLabel)},
      {QStringLiteral("causeLabel"), qtText(ReceiverStartupProblem::causeLabel)},
      {QStringLiteral("remedyLabel"), qtText(ReceiverStartupProblem::remedyLabel)},
      {QStringLiteral("closeTitle"), qtText(ReceiverStartupProblem::closeTitle)},
      {QStringLiteral("afterwards"), qtText(ReceiverStartupProblem::afterwards)},
  });
}

// A missing file or a root that is not a QQuickWindow both return false and leave window_ null.
bool StartupProblemWindow::show() {
  engine_.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumetra/Receiver/StartupProblemWindow.qml")));
  const QList<QObject*> roots = engine_.rootObjects();
  window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (!window_) return false;
  // closed is emitted whenever the window becomes hidden, so a hide from code counts as a close
  // too.
  connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
    if (!visible) emit closed();
  });
  // Without a window manager nobody would place it.
  if (QScreen* screen = window_->screen()) {
    // For example, a 600×400 window on an available area of 1920×1080 at the origin gets the
    // centre (959,539) and the top-left corner (660,340).
    QRect frame(QPoint(), window_->size());
    frame.moveCenter(screen->availableGeometry().center());
    window_->setPosition(frame.topLeft());
  }
  // raise and requestActivate follow show so that the window comes to the front and takes the
  // keyboard.
  window_->show();
  window_->raise();
  window_->requestActivate();
  return true;
}

}  // namespace quorvex
