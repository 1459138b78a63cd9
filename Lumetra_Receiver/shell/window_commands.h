// The "수신 화면" menu's commands on the key window: full screen on and off,
// and moving the window onto one of the screens, one menu item per screen in
// the order the desktop lists them.
#pragma once

#include <string>
#include <string_view>

#include <QObject>
#include <QStringList>

namespace quorvex {

std::string screenMenuItemLabel(std::string_view screenName);

class WindowCommands final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList screenItemLabels READ screenItemLabels NOTIFY screensChanged)

 public:
  explicit WindowCommands(QObject* parent = nullptr);

  QStringList screenItemLabels() const;

  // Without a key window both do nothing.
  Q_INVOKABLE void toggleKeyWindowFullScreen();
  // Leaves full screen first, then fills the screen's available area.
  Q_INVOKABLE void moveKeyWindow(int screenIndex);

 signals:
  void screensChanged();
};

}  // namespace quorvex
