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

WindowCommands::WindowCommands(QObject* parent) : QObject(parent) {
  connect(qGuiApp, &QGuiApplication::screenAdded, this, &WindowCommands::screensChanged);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WindowCommands::screensChanged);
}

QStringList WindowCommands::screenItemLabels() const {
  QStringList labels;
  for (const QScreen* screen : QGuiApplication::screens()) {
    labels.append(QString::fromStdString(screenMenuItemLabel(screen->name().toStdString())));
  }
  return labels;
}

void WindowCommands::toggleKeyWindowFullScreen() {
  QWindow* window = QGuiApplication::focusWindow();
  if (!window) return;
  if (window->visibility() == QWindow::FullScreen) {
    window->showNormal();
  } else {
    window->showFullScreen();
  }
}

void WindowCommands::moveKeyWindow(int screenIndex) {
  QWindow* window = QGuiApplication::focusWindow();
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (!window || screenIndex < 0 || screenIndex >= screens.size()) return;
  QScreen* screen = screens.at(screenIndex);
  if (window->visibility() == QWindow::FullScreen) window->showNormal();
  window->setScreen(screen);
  window->setGeometry(screen->availableGeometry());
  window->raise();
  window->requestActivate();
}

}  // namespace quorvex
