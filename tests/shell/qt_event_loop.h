// Runs the Qt event loop of the shared test application until a condition
// holds; the wall-time limit only bounds a failing test, nothing is timed.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include "ui/qt_test_support.h"

namespace quorvex::test {

inline bool spinUntil(const std::function<bool()>& done, int limitMilliseconds = 10000) {
  guiApplication();
  const QDeadlineTimer deadline(limitMilliseconds);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

}  // namespace quorvex::test
