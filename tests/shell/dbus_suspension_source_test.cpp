// label: shell-ui
#include "Lumetra_Receiver/shell/dbus_suspension_source.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>

#include "Lumetra_Receiver/shell/qt_main_executor.h"
#include "Lumetra_Receiver/shell/receiver_shell_controller.h"
#include "tests/shell/private_dbus_daemon.h"
#include "tests/shell/qt_event_loop.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// FakeLogind's GetSession replies with this path, and emitSessionActive sends property changes
// from the same path.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/c1");

// logind's manager as far as the receiver uses it: sleep delays handed out as
// pipe ends whose closing the test can see, and the caller's session.
class FakeLogind final : public QDBusVirtualObject {
 public:
  // Closes the read end kept for each Inhibit reply. The write ends were already closed once their
  // reply went out.
  ~FakeLogind() override {
    for (int fd : delayReadEnds) close(fd);
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false leaves calls to other interfaces, or to members other than Inhibit and
    // GetSession, unanswered by this object.
    if (message.interface() != QStringLiteral("org.freedesktop.login1.Manager")) return false;
    if (message.member() == QStringLiteral("Inhibit")) {
      inhibitArguments.push_back(message.arguments());
      int ends[2];
      // Each Inhibit gets a fresh pipe. The write end travels to the caller in the reply as the
      // delay handle, and the read end stays here so the test can watch for it closing.
      if (pipe(ends) != 0) return false;
      delayReadEnds.push_back(ends[0]);
      connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
      // Closing the local write end after sending means only copies passed over the bus keep the
      // pipe open. End-of-file on the read end then shows the receiver side let go.
      close(ends[1]);
      return true;
    }
    if (message.member() == QStringLiteral("GetSession")) {
      connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath))));
      return true;
    }
    return false;
  }
  QString introspect(const QString&) const override { return {}; }

  // Whether every holder has let go of the delay with this index.
  bool delayReleased(std::size_t index) const {
    // A zero timeout makes this an immediate check. The end must be readable and read must return
    // 0, which is end-of-file; a pending byte or no event both count as not released.
    pollfd end{delayReadEnds.at(index), POLLIN, 0};
    char byte;
    return poll(&end, 1, 0) == 1 && read(delayReadEnds.at(index), &byte, 1) == 0;
  }

  // One argument list per Inhibit call, in call order. Index i matches delayReadEnds[i].
  std::vector<QList<QVariant>> inhibitArguments;
  std::vector<int> delayReadEnds;
};

// Passes the D-Bus source's events on to whoever observes it now, recording
// them: the test first makes sure every subscription is in place.
class RelaySource final : public SuspensionSource {
 public:
  // Only the latest handler is kept, so calling observe again replaces the earlier one.
  void observe(Handler handler) override { target_ = std::move(handler); }
  void relay(SuspensionEvent event) {
    // Events are recorded even while no handler is set. This is how primed can confirm delivery
    // before any controller observes the relay.
    received.push_back(event);
    if (target_) target_(event);
  }
  std::vector<SuspensionEvent> received;

 private:
  Handler target_;
};

// Records each start and stop by name, so tests compare the exact sequence of calls.
struct RecordingModel {
  std::vector<std::string> calls;
  void start() { calls.push_back("start"); }
  void stop() { calls.push_back("stop"); }
};

class DbusSuspensionSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::guiApplication();
    std::string whyNot;
    // Without a private bus the test is skipped rather than failed, and whyNot carries the reason
    // into the skip message.
    if (auto started = test::PrivateDbusDaemon::start(whyNot)) daemon.emplace(std::move(*started));
    if (!daemon) GTEST_SKIP() << "no private D-Bus bus: " << whyNot;
    address = QString::fromStdString(daemon->address());
    // The connection named "fake-services" sends the fake logind and screensaver traffic. TearDown
    // reuses the name to disconnect it.
    services = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("fake-services")));
    ASSERT_TRUE(services->isConnected());
  }
  void TearDown() override {
    // The source is destroyed first, while the fake logind is still registered on the services
    // connection.
    source.reset();
    if (services) {
      // registerVirtualObject was handed a raw pointer to the logind member. Unregistering it
      // before the fixture's members are destroyed leaves the connection no pointer to a dead
      // object.
      services->unregisterObject(QStringLiteral("/org/freedesktop/login1"));
      services.reset();
      // A connection opened by name with connectToBus stays registered until disconnectFromBus.
      // Resetting the unique_ptr alone does not close it.
      QDBusConnection::disconnectFromBus(QStringLiteral("fake-services"));
    }
  }

  void provideServices() {
    ASSERT_TRUE(services->registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(services->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    // The ScreenSaver name is claimed with no object behind it, because the test only sends
    // signals from it.
    ASSERT_TRUE(services->registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind));
  }

  void observe() {
    // Both bus addresses given to the source are the one private bus.
    source = std::make_unique<DbusSuspensionSource>(DbusBusAddresses{address, address});
    // Every event reaches the relay, which records it and forwards it to whatever handler
    // currently observes the relay.
    source->observe([this](SuspensionEvent event) { relay->relay(event); });
  }

  void emitSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << start;
    services->send(signal);
  }
  void emitSessionActive(bool active) {
    QDBusMessage signal = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("Active"), active}}
           << QStringList{};
    services->send(signal);
  }
  void emitScreenSaver(bool active) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                     QStringLiteral("org.freedesktop.ScreenSaver"),
                                                     QStringLiteral("ActiveChanged"));
    signal << active;
    services->send(signal);
  }

  // Sends until the source has heard it once: its subscription is
  // registered with the bus asynchronously.
  template <class Send>
  bool primed(Send send, SuspensionEvent expected) {
    // Up to 100 sends. The first event heard decides the result, and the record is cleared so
    // later deliver calls count from empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
      send();
      if (test::spinUntil([&] { return !relay->received.empty(); }, 100)) {
        // Only the last event is compared, since several sends may have got through before the
        // wait returned.
        const bool heard = relay->received.back() == expected;
        relay->received.clear();
        return heard;
      }
    }
    return false;
  }

  // Sends one event and waits until it has been delivered.
  template <class Send>
  bool deliver(Send send) {
    // Counting from the current size means earlier events left in the record do not satisfy the
    // wait.
    const std::size_t before = relay->received.size();
    send();
    return test::spinUntil([&] { return relay->received.size() > before; });
  }

  std::optional<test::PrivateDbusDaemon> daemon;
  QString address;
  std::unique_ptr<QDBusConnection> services;
  FakeLogind logind;
  std::shared_ptr<RelaySource> relay = std::make_shared<RelaySource>();
  std::unique_ptr<DbusSuspensionSource> source;
};

// With no service names claimed, the sleep and screensaver signals sent here are expected to yield
// no events and no sleep delay.
TEST_F(DbusSuspensionSourceTest, MissingServicesMeanNoSuspensions) {
  observe();
  emitSleep(true);
  emitScreenSaver(true);
  bool marker = false;
  QtMainExecutor executor;
  // The delayed marker lets pending bus traffic be processed before the empty check. Without it,
  // the check could pass merely because nothing had been read yet.
  executor.postAfter(50'000'000, [&] { marker = true; });
  ASSERT_TRUE(test::spinUntil([&] { return marker; }));
  EXPECT_TRUE(relay->received.empty());
  EXPECT_FALSE(source->holdsSleepDelay());
}

TEST_F(DbusSuspensionSourceTest, DesktopSignalsStopOnceAndStartAfterAllEnd) {
  provideServices();
  observe();
  // The source holds a delay as soon as it observes, without any event.
  ASSERT_TRUE(test::spinUntil([&] { return source->holdsSleepDelay(); }));
  ASSERT_EQ(logind.inhibitArguments.size(), 1u);
  // Arguments 0 and 3 of logind's Inhibit are what and mode, so these checks ask for a sleep
  // inhibitor in delay mode.
  EXPECT_EQ(logind.inhibitArguments[0].at(0).toString(), QStringLiteral("sleep"));
  EXPECT_EQ(logind.inhibitArguments[0].at(3).toString(), QStringLiteral("delay"));
  // The Inhibit call went out after the sleep subscription, so that one is
  // in place; the other two are primed with harmless end events.
  ASSERT_TRUE(primed([&] { emitSessionActive(true); }, SuspensionEvent{SecuritySuspension::session, false}));
  ASSERT_TRUE(primed([&] { emitScreenSaver(false); }, SuspensionEvent{SecuritySuspension::screen, false}));

  QtMainExecutor executor;
  bool terminated = false;
  // The relay serves as the controller's suspension source, and terminated records whether the
  // third argument's callback runs.
  auto controller = ReceiverShellController::create(executor, relay, [&] { terminated = true; });
  auto model = std::make_shared<RecordingModel>();
  controller->contentAppeared(model);
  // With no suspension active, content that appears is started at once.
  ASSERT_EQ(model->calls, (std::vector<std::string>{"start"}));
  model->calls.clear();

  // Posts a marker and spins until it runs, so work the controller posted to the executor has its
  // chance to run before the calls are checked.
  auto settle = [&] {
    bool marker = false;
    executor.post([&] { marker = true; });
    return test::spinUntil([&] { return marker; });
  };
  ASSERT_TRUE(deliver([&] { emitSleep(true); }));
  ASSERT_TRUE(deliver([&] { emitScreenSaver(true); }));
  // Sleep and screen suspensions overlap here, yet they produce a single stop.
  ASSERT_TRUE(settle());
  EXPECT_EQ(model->calls, (std::vector<std::string>{"stop"}));

  // Showing the window again while suspended does not bring the model back.
  controller->contentAppeared(model);
  EXPECT_EQ(model->calls, (std::vector<std::string>{"stop"}));

  // logind gets its sleep delay back once the stop has had its time.
  ASSERT_TRUE(test::spinUntil([&] { return logind.delayReleased(0); }));
  // Once the delay's pipe shows end-of-file, the source reports it no longer holds the delay.
  EXPECT_FALSE(source->holdsSleepDelay());

  ASSERT_TRUE(deliver([&] { emitSleep(false); }));
  ASSERT_TRUE(settle());
  // Sleep has ended but the screen suspension is still on, so no start yet. The source takes a
  // fresh delay, which is the second Inhibit call.
  EXPECT_EQ(model->calls, (std::vector<std::string>{"stop"}));
  ASSERT_TRUE(test::spinUntil([&] { return source->holdsSleepDelay(); }));
  EXPECT_EQ(logind.inhibitArguments.size(), 2u);

  ASSERT_TRUE(deliver([&] { emitScreenSaver(false); }));
  ASSERT_TRUE(settle());
  // Ending the last active suspension brings exactly one start.
  EXPECT_EQ(model->calls, (std::vector<std::string>{"stop", "start"}));

  ASSERT_TRUE(deliver([&] { emitSessionActive(false); }));
  ASSERT_TRUE(settle());
  // Active false on the session begins a session suspension, hence another stop. None of these
  // events makes the controller run its termination callback.
  EXPECT_EQ(model->calls, (std::vector<std::string>{"stop", "start", "stop"}));
  EXPECT_FALSE(terminated);
}

}  // namespace
}  // namespace quorvex
