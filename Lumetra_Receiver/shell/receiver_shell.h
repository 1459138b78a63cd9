// The receiver's one window and what ties it to the process: the QML root
// view over the model's adapters, the "수신 화면" menu, content appearance
// starting the model, and every quit (closing the window, SIGTERM, SIGINT)
// going through the controller's deferred termination.
#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/shell/receiver_model_adapter.h"
#include "Lumetra_Receiver/shell/receiver_shell_controller.h"
#include "Lumetra_Receiver/shell/root_view_adapter.h"
#include "Lumetra_Receiver/shell/suspension_source.h"
#include "Lumetra_Receiver/shell/window_commands.h"
#include "platform/executor.h"

namespace quorvex {

class ReceiverShell final : public QObject {
  Q_OBJECT

 public:
  // The model must run on `executor`, the GUI thread's; its advertiser
  // listens on `directConnectionPort`.
  ReceiverShell(platform::MainExecutor& executor, std::shared_ptr<ReceiverAppModel> model,
                std::shared_ptr<SuspensionSource> suspensions, bool reduceMotion,
                std::uint16_t directConnectionPort = ReceiverAdvertiser::discoveryPort);
  ~ReceiverShell() override;

  // Loads the window and shows it full screen, with the keyboard; false when
  // the QML could not be loaded.
  bool show();
  QQuickWindow* window() const { return window_; }
  ReceiverShellController& controller() { return *controller_; }
  RootViewAdapter& rootView() { return rootView_; }
  WindowCommands& commands() { return commands_; }

  // A quit from outside the window: the same path as closing it.
  void requestQuit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void visibilityChanged(bool visible);
  void statusChanged();

  std::shared_ptr<ReceiverAppModel> model_;
  ReceiverModelAdapter modelAdapter_;
  RootViewAdapter rootView_;
  WindowCommands commands_;
  std::shared_ptr<ReceiverShellController> controller_;
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace quorvex
