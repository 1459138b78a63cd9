// The main screen as the receiver describes it.
#include "Lumetra_Receiver/shell/qt_application_services.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

namespace quorvex {

std::optional<platform::ScreenDescription> QtApplicationServices::mainScreen() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  platform::ScreenDescription description;
  description.width = screen->geometry().width();
  description.height = screen->geometry().height();
  description.backingScale = screen->devicePixelRatio();
  // Virtual screens report 0 Hz; the descriptor brings odd rates into range.
  const double refresh = screen->refreshRate();
  description.maximumFramesPerSecond = refresh > 0 ? static_cast<std::int64_t>(std::lround(refresh)) : 60;
  // Qt does not tell whether a screen can show extended dynamic range.
  description.maximumExtendedDynamicRangeColorComponentValue = 1;
  return description;
}

}  // namespace quorvex
