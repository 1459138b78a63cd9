// Suspensions from the desktop over D-Bus: logind's PrepareForSleep and the
// login session's Active property on the system bus, the screen saver's
// ActiveChanged on the session bus. A missing service means those suspensions
// never happen; it is logged once. Calls to the services are asynchronous:
// the window never waits on a slow bus.
#pragma once

#include <cstdint>
#include <optional>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Lumetra_Receiver/shell/suspension_source.h"

namespace quorvex {

struct DbusBusAddresses {
  // Empty: the machine's system bus and the user's session bus. Tests point
  // both at a private bus.
  QString systemBus;
  QString sessionBus;
};

class DbusSuspensionSource final : public QObject, public SuspensionSource {
  Q_OBJECT

 public:
  // Time after the will-sleep event before the sleep delay is handed back to
  // logind, so that the model's stop can send its disconnect notice: the same
  // time a quit gives it.
  static constexpr int sleepNoticeGraceMilliseconds = 550;

  explicit DbusSuspensionSource(DbusBusAddresses addresses = {});
  ~DbusSuspensionSource() override;

  void observe(Handler handler) override;

  // Whether logind is currently holding back sleep for us.
  bool holdsSleepDelay() const { return sleepDelay_.has_value(); }

 private slots:
  void prepareForSleep(bool start);
  void sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                const QStringList& invalidated);
  void screenSaverActiveChanged(bool active);

 private:
  void observeLogind();
  void observeSession(const QString& sessionPath);
  void observeScreenSaver();
  void takeSleepDelay();
  void deliver(SecuritySuspension suspension, bool begins);

  // Filled while the connections below are opened: declared first.
  QStringList privateConnectionNames_;
  QDBusConnection systemBus_;
  QDBusConnection sessionBus_;
  Handler handler_;
  std::optional<QDBusUnixFileDescriptor> sleepDelay_;
  bool sleeping_ = false;
  // Tells a pending hand-back of the sleep delay from one that a wake has
  // since replaced.
  std::uint64_t sleepGeneration_ = 0;
};

}  // namespace quorvex
