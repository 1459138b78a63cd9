// Full screen and screen moves for the key window.
#include "Lumetra_Receiver/shell/window_commands.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace quorvex {

std::string screenMenuItemLabel(std::string_view screenName) {
  std::string label(screenName);
  label += "으로 이동";
  return label;
}

// Screen additions and removals both re-emit screensChanged, the NOTIFY signal of
// screenItemLabels, so QML rebuilds the per-screen menu items.
WindowCommands::WindowCommands(QObject* parent) : QObject(parent) {
  connect(qGuiApp, &QGuiApplication::screenAdded, this, &WindowCommands::screensChanged);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WindowCommands::screensChanged);
}

// Labels follow the order of QGuiApplication::screens(), so label i belongs to the screen that
// moveKeyWindow(i) picks from the same list.
QStringList WindowCommands::screenItemLabels() const {
  QStringList labels;
  for (const QScreen* screen : QGuiApplication::screens()) {
    labels.append(QString::fromStdString(screenMenuItemLabel(screen->name().toStdString())));
  }
  return labels;
}

namespace {

// The focused window wins. Otherwise only visible top-level windows of type Qt::Window count, so
// dialogs and popups are skipped. Exactly one such window is returned, and none or several give
// nullptr.
QWindow* keyWindow() {
  if (QWindow* focused = QGuiApplication::focusWindow()) return focused;
  QWindow* shown = nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (!window->isVisible() || window->type() != Qt::Window) continue;
    if (shown) return nullptr;  // which one is meant is anyone's guess
    shown = window;
  }
  return shown;
}

}  // namespace

void WindowCommands::toggleKeyWindowFullScreen() {
  QWindow* window = keyWindow();
  if (!window) return;
  // The window's current visibility decides the direction, so a window put into full screen by
  // other means still toggles back.
  if (window->visibility() == QWindow::FullScreen) {
    leaveFullScreen(window);
  } else {
    showFullScreen(window);
  }
}

void WindowCommands::moveKeyWindow(int screenIndex) {
  QWindow* window = keyWindow();
  const QList<QScreen*> screens = QGuiApplication::screens();
  // Without a key window, or with an index outside the current screen list, the move does nothing.
  if (!window || screenIndex < 0 || screenIndex >= screens.size()) return;
  QScreen* screen = screens.at(screenIndex);
  // Leaving full screen first puts the window back in its normal state, so the new screen and
  // geometry are not held by the full-screen state.
  if (window->visibility() == QWindow::FullScreen) leaveFullScreen(window);
  window->setScreen(screen);
  // availableGeometry leaves out the screen's panels and docks. The window fills that area, not
  // the geometry saved for full screen.
  window->setGeometry(screen->availableGeometry());
  window->raise();
  window->requestActivate();
}

void WindowCommands::showFullScreen(QWindow* window) {
  QScreen* screen = window->screen();
  // The check keeps a second call while already full screen from overwriting the saved geometry
  // with the full-screen rectangle.
  if (window->visibility() != QWindow::FullScreen) {
    normalGeometry_ = window->geometry();
    // A window that was never shown has not been placed yet.
    if (!window->isVisible() && screen) normalGeometry_.moveCenter(screen->availableGeometry().center());
  }
  // A window manager turns the full-screen state into the screen's size;
  // without one, nobody would.
  if (screen) window->setGeometry(screen->geometry());
  window->showFullScreen();
  window->raise();
  window->requestActivate();
}

void WindowCommands::leaveFullScreen(QWindow* window) {
  // One saved rectangle serves every window this object handles. It stays invalid until
  // showFullScreen has run, and then showNormal alone decides the geometry.
  window->showNormal();
  if (normalGeometry_.isValid()) window->setGeometry(normalGeometry_);
}

}  // namespace quorvex
