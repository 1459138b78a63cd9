// lumetra-receiver: the receiver with its window, on the real network,
// settings and secret store.
//
//   lumetra-receiver [Qt's own options] [--port N] [--version] [--help]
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
#include "Lumetra_Receiver/app_model/receiver_startup_problem.h"
#include "Lumetra_Receiver/shell/dbus_suspension_source.h"
#include "Lumetra_Receiver/shell/qt_application_services.h"
#include "Lumetra_Receiver/shell/qt_main_executor.h"
#include "Lumetra_Receiver/shell/receiver_shell.h"
#include "Lumetra_Receiver/shell/scene_graph_choice.h"
#include "Lumetra_Receiver/shell/startup_problem_window.h"
#include "Lumetra_Receiver/shell/termination_signals.h"
#include "platform/dns_sd.h"
#include "platform/failure.h"
#include "platform/secret_store.h"
#include "platform/serial_queue.h"
#include "platform/settings_store.h"
#include "platform/worker_pool.h"

namespace {

// A picture of `window` once it has drawn, when LUMETRA_SCREENSHOT names a
// file, for the window tests and for review; the window goes on as usual.
void saveScreenshotWhenDrawn(QQuickWindow* window) {
  const char* path = std::getenv("LUMETRA_SCREENSHOT");
  if (!path) return;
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

// Tells why the receiver cannot start, on the terminal and in a window of its
// own, and ends with 1 once the window is closed (or at once, without one).
int showStartupProblem(const quorvex::platform::PrivateFilesError& error) {
  const quorvex::ReceiverStartupProblem problem = quorvex::ReceiverStartupProblem::of(error);
  std::fprintf(stderr, "lumetra-receiver: %s", problem.text().c_str());
  quorvex::StartupProblemWindow window(problem);
  if (!window.show()) return 1;
  qInfo("startup problem shown");
  saveScreenshotWhenDrawn(window.window());
  quorvex::TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &quorvex::TerminationSignals::terminationRequested, &window,
                   [] { QCoreApplication::exit(1); });
  QObject::connect(&window, &quorvex::StartupProblemWindow::closed, &window, [] { QCoreApplication::exit(1); });
  QGuiApplication::exec();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts: it needs no display.
  if (const auto information =
          quorvex::ReceiverCommandLine::informationRequested(std::vector<std::string>(argv + 1, argv + argc))) {
    const std::string text = *information == quorvex::ReceiverCommandLine::Information::help
                                 ? quorvex::ReceiverCommandLine::helpText("lumetra-receiver")
                                 : quorvex::ReceiverCommandLine::versionText("lumetra-receiver");
    std::fputs(text.c_str(), stdout);
    return 0;
  }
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
  } catch (const quorvex::Failure<quorvex::platform::PrivateFilesError>& failure) {
    return showStartupProblem(failure.error());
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
  saveScreenshotWhenDrawn(shell.window());
  return QGuiApplication::exec();
}
