// The logind and screen-saver observers behind the suspension source.
#include "Lumetra_Receiver/shell/dbus_suspension_source.h"

#include <atomic>
#include <utility>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QTimer>

namespace quorvex {
namespace {

Q_LOGGING_CATEGORY(suspensionLog, "app.quorvex.receiver.suspensions")

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString loginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A service that never answers is given up on.
constexpr int callTimeoutMilliseconds = 2000;

// An empty address gives Qt's shared system or session bus. Any other address opens a private
// connection under a name taken from a counter shared by every source in the process, and records
// that name for the destructor. For example, two sources built with test addresses open
// quorvex-suspensions-0 and -1, then -2 and -3.
QDBusConnection openBus(const QString& address, QDBusConnection::BusType standard, QStringList& privateNames) {
  if (address.isEmpty()) {
    return standard == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
  }
  static std::atomic<int> nextConnection{0};
  const QString name = QStringLiteral("quorvex-suspensions-%1").arg(nextConnection.fetch_add(1));
  privateNames.append(name);
  return QDBusConnection::connectToBus(address, name);
}

// A bus that is not connected, or has no bus interface, counts as lacking the service before it is
// asked. A failed registration query reads as false.
bool hasService(const QDBusConnection& bus, const QString& service) {
  return bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(service).value();
}

}  // namespace

DbusSuspensionSource::DbusSuspensionSource(DbusBusAddresses addresses)
    : systemBus_(openBus(addresses.systemBus, QDBusConnection::SystemBus, privateConnectionNames_)),
      sessionBus_(openBus(addresses.sessionBus, QDBusConnection::SessionBus, privateConnectionNames_)) {}

// Only the private connections are closed here; the shared buses stay with Qt.
DbusSuspensionSource::~DbusSuspensionSource() {
  for (const QString& name : std::as_const(privateConnectionNames_)) {
    QDBusConnection::disconnectFromBus(name);
  }
}

// deliver drops events while no handler is set, so the handler is stored before any signal is
// connected.
void DbusSuspensionSource::observe(Handler handler) {
  handler_ = std::move(handler);
  observeLogind();
  observeScreenSaver();
}

void DbusSuspensionSource::observeLogind() {
  if (!hasService(systemBus_, loginService)) {
    qCInfo(suspensionLog) << "logind is not available: sleep and session switches will not stop the receiver";
    return;
  }
  systemBus_.connect(loginService, loginPath, loginManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)));
  // A delay-mode inhibitor lets logind hold sleep back for the receiver. It is asked for
  // asynchronously and stored only when the reply arrives.
  takeSleepDelay();

  QDBusMessage which = QDBusMessage::createMethodCall(loginService, loginPath, loginManager,
                                                      QStringLiteral("GetSession"));
  // "auto" asks logind for the session of the calling process; that session's path is then watched
  // for its Active property.
  which << QStringLiteral("auto");
  auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(which, callTimeoutMilliseconds), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    // The watcher is parented to this source and is freed after each reply, success or error.
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> session = *call;
    if (session.isError()) {
      qCInfo(suspensionLog) << "no login session: session switches will not stop the receiver";
      return;
    }
    observeSession(session.value().path());
  });
}

void DbusSuspensionSource::observeSession(const QString& sessionPath) {
  systemBus_.connect(loginService, sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void DbusSuspensionSource::observeScreenSaver() {
  if (!hasService(sessionBus_, screenSaverService)) {
    qCInfo(suspensionLog) << "no screen saver service: screen sleep will not stop the receiver";
    return;
  }
  sessionBus_.connect(screenSaverService, screenSaverPath, screenSaverService, QStringLiteral("ActiveChanged"), this,
                      SLOT(screenSaverActiveChanged(bool)));
}

void DbusSuspensionSource::takeSleepDelay() {
  QDBusMessage inhibit = QDBusMessage::createMethodCall(loginService, loginPath, loginManager,
                                                        QStringLiteral("Inhibit"));
  // Inhibit takes what to hold back, who is asking, why, and the mode; "delay" only postpones
  // sleep and cannot block it.
  inhibit << QStringLiteral("sleep") << QStringLiteral("Lumetra Receiver")
          << QStringLiteral("Closing the host connection before sleep") << QStringLiteral("delay");
  auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(inhibit, callTimeoutMilliseconds), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    // The reply's descriptor is the lock itself: logind waits while it stays open, so resetting
    // sleepDelay_ hands the delay back.
    if (reply.isError() || !reply.value().isValid()) {
      // Sleep still stops the model, only without the time to say goodbye.
      qCInfo(suspensionLog) << "logind refused a sleep delay";
      return;
    }
    // A delay granted after the machine began to sleep would hold up nothing
    // useful; the wake takes a new one.
    if (!sleeping_) sleepDelay_ = reply.value();
  });
}

void DbusSuspensionSource::prepareForSleep(bool start) {
  // Each sleep or wake bumps the generation, so a grace timer left over from an earlier sleep no
  // longer matches. For example, sleep at generation 1 and wake within 550 ms at generation 2: the
  // timer for 1 fires, sees 2, and the delay is kept.
  const std::uint64_t generation = ++sleepGeneration_;
  sleeping_ = start;
  if (start) {
    deliver(SecuritySuspension::sleep, true);
    QTimer::singleShot(sleepNoticeGraceMilliseconds, this, [this, generation] {
      if (generation == sleepGeneration_) sleepDelay_.reset();
    });
  } else {
    deliver(SecuritySuspension::sleep, false);
    // A delay still held, because the wake came inside the grace time, is reused; otherwise a new
    // one is requested.
    if (!sleepDelay_) takeSleepDelay();
  }
}

void DbusSuspensionSource::sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                    const QStringList&) {
  // Only the login session interface's Active property counts; other interfaces, and changes that
  // leave out Active, are ignored.
  if (interfaceName != loginSession) return;
  const auto active = changed.constFind(QStringLiteral("Active"));
  if (active == changed.constEnd()) return;
  // A session switched away from (Active false) begins the session suspension, and becoming active
  // again ends it.
  deliver(SecuritySuspension::session, !active->toBool());
}

void DbusSuspensionSource::screenSaverActiveChanged(bool active) {
  // An active screen saver begins the screen suspension, and its ending ends it.
  deliver(SecuritySuspension::screen, active);
}

void DbusSuspensionSource::deliver(SecuritySuspension suspension, bool begins) {
  if (handler_) handler_(SuspensionEvent{suspension, begins});
}

}  // namespace quorvex
