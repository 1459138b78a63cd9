// The window of a receiver that cannot start: one screen with the folder, the
// cause and the remedy, shown where the user would have seen the receiver, so
// that someone who started it from a desktop learns why it did not come up.
#pragma once

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "Lumetra_Receiver/app_model/receiver_startup_problem.h"

namespace quorvex {

class StartupProblemWindow final : public QObject {
  Q_OBJECT

 public:
  explicit StartupProblemWindow(const ReceiverStartupProblem& problem, QObject* parent = nullptr);

  // Loads the window and shows it in the middle of its screen, with the
  // keyboard; false when the QML could not be loaded.
  bool show();
  QQuickWindow* window() const { return window_; }

 signals:
  // The user closed the window (its button, the close key or the desktop's
  // close button).
  void closed();

 private:
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace quorvex
