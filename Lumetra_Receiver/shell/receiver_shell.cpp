// Building the window and routing its life to the shell controller.
#include "Lumetra_Receiver/shell/receiver_shell.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQmlContext>

#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "Lumetra_Receiver/app_model/receiver_command_line.h"
#include "Lumetra_Receiver/ui/calibration_marker_board_binding.h"
#include "Lumetra_Receiver/ui/calibration_qr_image_provider.h"
#include "Lumetra_Receiver/ui/qt_text.h"
#include "Lumetra_Receiver/ui/receiver_screen_qml_types.h"
#include "Lumetra_Receiver/ui/receiver_setup_screen_binding.h"

namespace quorvex {
namespace {

Q_LOGGING_CATEGORY(shellLog, "app.quorvex.receiver.shell")

}  // namespace

ReceiverShell::ReceiverShell(platform::MainExecutor& executor, std::shared_ptr<ReceiverAppModel> model,
                             std::shared_ptr<SuspensionSource> suspensions, bool reduceMotion,
                             std::uint16_t directConnectionPort)
    : model_(std::move(model)),
      modelAdapter_(model_, directConnectionPort),
      rootView_(modelAdapter_, reduceMotion),
      // exit() rather than quit(): quit() first asks every window to close,
      // and the window refuses while the quit is being deferred.
      controller_(ReceiverShellController::create(executor, std::move(suspensions),
                                                  [] { QCoreApplication::exit(0); })) {
  registerCalibrationMarkerBoardQmlTypes();
  registerReceiverScreenQmlTypes();
  registerReceiverSetupQmlTypes();
  engine_.addImageProvider(QString::fromLatin1(CalibrationQrImageProvider::providerName),
                           new CalibrationQrImageProvider());
  engine_.rootContext()->setContextProperty(QStringLiteral("receiverModel"), &modelAdapter_);
  engine_.rootContext()->setContextProperty(QStringLiteral("rootView"), &rootView_);
  engine_.rootContext()->setContextProperty(QStringLiteral("windowCommands"), &commands_);
  // The support card's version and build; a build that is not known reads "—".
  engine_.rootContext()->setContextProperty(QStringLiteral("applicationVersion"), qtText(receiverVersion()));
  engine_.rootContext()->setContextProperty(
      QStringLiteral("applicationBuild"), receiverBuild().empty() ? QVariant() : QVariant(qtText(receiverBuild())));
  connect(&modelAdapter_, &ReceiverModelAdapter::statusMessageChanged, this, &ReceiverShell::statusChanged);
}

ReceiverShell::~ReceiverShell() {
  if (window_) window_->removeEventFilter(this);
}

bool ReceiverShell::show() {
  engine_.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumetra/Receiver/Main.qml")));
  const QList<QObject*> roots = engine_.rootObjects();
  window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (!window_) return false;
  window_->installEventFilter(this);
  connect(window_, &QWindow::visibleChanged, this, &ReceiverShell::visibilityChanged);
  // Loaded hidden, so that showing it is the content's first appearance.
  commands_.showFullScreen(window_);
  return true;
}

void ReceiverShell::statusChanged() {
  // The status card tells the way out of a taken port; the log keeps it too.
  if (const auto note = portInUseNote(model_->statusMessage(), modelAdapter_.directConnectionPort())) {
    qCWarning(shellLog).noquote() << QString::fromStdString(*note) << qtText(ReceiverSetupScreen::portInUseRetryHint);
  }
}

void ReceiverShell::visibilityChanged(bool visible) {
  if (!visible) {
    rootView_.disappeared();
    return;
  }
  controller_->contentAppeared(model_);
  rootView_.appeared();
  qCInfo(shellLog) << "window shown";
}

void ReceiverShell::requestQuit() {
  if (controller_->applicationShouldTerminate() == TerminationReply::terminateNow) {
    QCoreApplication::quit();
    return;
  }
  qCInfo(shellLog) << "quit deferred while the receiver stops";
}

bool ReceiverShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
  if (controller_->applicationShouldTerminate() == TerminationReply::terminateNow) {
    // Closing the last window then quits the application.
    return QObject::eventFilter(watched, event);
  }
  qCInfo(shellLog) << "quit deferred while the receiver stops";
  event->ignore();
  return true;
}

}  // namespace quorvex
