// lumetra-receiver: the receiver with its window, on the real network,
// settings and secret store.
//
//   lumetra-receiver [Qt's own options] [--port N]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "Lumetra_Receiver/app_model/receiver_command_line.h"
#include "Lumetra_Receiver/shell/dbus_suspension_source.h"
#include "Lumetra_Receiver/shell/qt_application_services.h"
#include "Lumetra_Receiver/shell/qt_main_executor.h"
#include "Lumetra_Receiver/shell/receiver_shell.h"
#include "Lumetra_Receiver/shell/scene_graph_choice.h"
#include "Lumetra_Receiver/shell/termination_signals.h"
#include "platform/dns_sd.h"
#include "platform/secret_store.h"
#include "platform/serial_queue.h"
#include "platform/settings_store.h"
#include "platform/worker_pool.h"

int main(int argc, char** argv) {
  // Qt takes its own options (-platform, -display, ...) out of argv first.
  QGuiApplication application(argc, argv);
  const auto parsed = quorvex::ReceiverCommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "lumetra-receiver: %s\nusage: lumetra-receiver %s\n", problem->c_str(),
                 quorvex::ReceiverCommandLine::usage);
    return 2;
  }
  const auto& options = std::get<quorvex::ReceiverCommandLine>(parsed);
  QGuiApplication::setApplicationName(QStringLiteral("Lumetra Receiver"));
  if (quorvex::chooseSceneGraphRenderer()) qInfo("drawing with the software renderer: OpenGL runs on the CPU here");
  // Korean texts need a font that has them whatever the desktop's default.
  QGuiApplication::setFont(QFont(QStringLiteral("NanumGothic")));

  // Without a private home for the identity, the trust records and the
  // settings the receiver does not start: shared or foreign folders would
  // let other users plant a trusted host.
  std::shared_ptr<quorvex::platform::JsonSettingsStore> settings;
  std::shared_ptr<quorvex::platform::FileSecretStore> secrets;
  try {
    settings = std::make_shared<quorvex::platform::JsonSettingsStore>();
    secrets = std::make_shared<quorvex::platform::FileSecretStore>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumetra-receiver: %s\n", error.what());
    return 1;
  }

  auto executor = std::make_shared<quorvex::QtMainExecutor>();
  quorvex::platform::IoContextPool pool(2);
  quorvex::platform::WorkerPool workers(2);
  auto model = quorvex::ReceiverAppModel::create(quorvex::makeNetworkReceiverAppEnvironment(
      executor, quorvex::ReceiverNetworkServices{pool, workers, quorvex::platform::makeAvahiDnsSd(), options.port},
      std::move(settings), std::move(secrets), std::make_shared<quorvex::QtApplicationServices>()));

  quorvex::ReceiverShell shell(*executor, model, std::make_shared<quorvex::DbusSuspensionSource>(),
                               /*reduceMotion=*/false, options.port);
  quorvex::TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &quorvex::TerminationSignals::terminationRequested, &shell,
                   &quorvex::ReceiverShell::requestQuit);
  if (!shell.show()) return 1;
  // A picture of the window once it has drawn, for the window test and for
  // review; the window goes on as usual.
  if (const char* path = std::getenv("LUMETRA_SCREENSHOT")) {
    QQuickWindow* window = shell.window();
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, file = QString::fromLocal8Bit(path)] {
          // Fonts and late layouts settle within a few frames.
          QTimer::singleShot(500, window, [window, file] {
            if (window->grabWindow().save(file)) qInfo("screenshot saved");
          });
        },
        Qt::SingleShotConnection);
  }
  return QGuiApplication::exec();
}
