// The "수신 화면" menu's commands on the key window: full screen on and off,
// and moving the window onto one of the screens, one menu item per screen in
// the order the desktop lists them. Full screen holds without a window
// manager too (a bare X server, a kiosk): the window then takes its screen's
// geometry itself.
#pragma once

#include <string>
#include <string_view>

#include <QObject>
#include <QRect>
#include <QStringList>

class QWindow;

namespace quorvex {

std::string screenMenuItemLabel(std::string_view screenName);

class WindowCommands final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList screenItemLabels READ screenItemLabels NOTIFY screensChanged)

 public:
  explicit WindowCommands(QObject* parent = nullptr);

  QStringList screenItemLabels() const;

  // Without a key window both do nothing. The key window is the one with
  // the focus or, when nothing gave a window the focus (no window manager),
  // the application's one shown window.
  Q_INVOKABLE void toggleKeyWindowFullScreen();
  // Leaves full screen first, then fills the screen's available area.
  Q_INVOKABLE void moveKeyWindow(int screenIndex);

  // Shows `window` full screen on the screen it is on and gives it the
  // keyboard; leaving full screen brings back the size it had before.
  void showFullScreen(QWindow* window);
  void leaveFullScreen(QWindow* window);

 signals:
  void screensChanged();

 private:
  // The window's geometry before it went full screen.
  QRect normalGeometry_;
};

}  // namespace quorvex
