// A receiver application model on a manual executor, with fakes for the
// advertiser, the host connections and the pairing sessions that record what
// the model asks of them in one event log, next to every published-property
// write the model makes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "platform/executor.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"

namespace quorvex::testing {

using EventLog = std::vector<std::string>;

// Indexes the name array with the enum's integer value, so the names must follow the enumerators
// in declaration order; the array holds 22 names.
inline std::string propertyName(ReceiverAppProperty property) {
  static constexpr const char* names[] = {
      "pairingState",     "statusMessage",  "displayedCode",        "approvalPeerName",
      "isStreaming",      "isRunning",      "streamMode",           "cursorOverlayConfiguration",
      "activeSessionRoles", "readySessionRoles", "connectionPolicy", "hasSelectedConnectionPolicy",
      "localNetworkAddresses", "calibrationPresentation", "cameraPermissionState", "grantedInputCapabilities",
      "trustedHosts",     "displayAppearance", "receiverName",       "inputCaptureEnabled",
      "settingsErrorMessage",
      "trustedHostsReadError"};
  return names[static_cast<int>(property)];
}

// Reports only the endpoint it was built with. It records in `cancelled` whether the model called
// cancel, so tests can see whether a connection was dropped.
class FakeHostConnection final : public HostConnection {
 public:
  explicit FakeHostConnection(platform::NetworkEndpoint endpoint) : endpoint_(std::move(endpoint)) {}
  platform::NetworkEndpoint remoteEndpoint() const override { return endpoint_; }
  void cancel() override { cancelled = true; }
  bool cancelled = false;

 private:
  platform::NetworkEndpoint endpoint_;
};

// Shares the harness's event log. It logs start, update, publishAgain and stop, and it keeps the
// latest display name in `name`.
class FakeAdvertiser final : public AppAdvertiser {
 public:
  FakeAdvertiser(EventLog& log, std::string name, ConnectionPolicy policy, std::optional<Bytes> tag)
      : log_(log), name(std::move(name)), policy(policy), tag(std::move(tag)) {}
  void start() override {
    log_.push_back("advertiser.start:" + name);
    // The start is logged before the throw, so a failing start still appears in the log as an
    // attempt.
    if (startFailure) throw std::runtime_error(*startFailure);
  }
  void update(std::string displayName, std::optional<QRPairingAdvertisement>) override {
    log_.push_back("advertiser.update:" + displayName);
    // Renaming the fake here means later publishAgain entries carry the new name.
    name = std::move(displayName);
  }
  void publishAgain() override { log_.push_back("advertiser.publishAgain:" + name); }
  void stop() override {
    log_.push_back("advertiser.stop");
    stopped = true;
  }
  // What the real advertiser's queue would report.
  void report(const DiscoveryState& state) { onStateChange(state); }
  // Hands the new connection to the model's onConnection handler at once. The harness's
  // connectHost drains the executor afterwards, so any queued follow-up runs before the test
  // looks.
  std::shared_ptr<FakeHostConnection> connect(const std::string& host, std::uint16_t port = 50000) {
    auto connection = std::make_shared<FakeHostConnection>(platform::HostPortEndpoint{host, port});
    onConnection(connection);
    return connection;
  }

  EventLog& log_;
  std::string name;
  ConnectionPolicy policy;
  std::optional<Bytes> tag;
  std::optional<std::string> startFailure;
  bool stopped = false;
};

// Logs start, cancel, close, approve and deny. Outgoing messages go only to `sent`, so they never
// show up in the event log or in actionsSince.
class FakePairingSession final : public AppPairingSession {
 public:
  FakePairingSession(EventLog& log, std::shared_ptr<HostConnection> connection, AppPairingParameters parameters)
      : log_(log), connection(std::move(connection)), parameters(std::move(parameters)) {}
  void start() override { log_.push_back("pairing.start"); }
  void cancel() override {
    log_.push_back("pairing.cancel");
    ended = "cancel";
  }
  void close(std::string_view notice) override {
    log_.push_back("pairing.close:" + std::string(notice));
    ended = "close:" + std::string(notice);
  }
  void sendSecureMessage(ControlMessage message) override { sent.push_back(std::move(message)); }
  void grantLocalApproval() override { log_.push_back("pairing.approve"); }
  void denyLocalApproval() override { log_.push_back("pairing.deny"); }
  platform::NetworkEndpoint remoteEndpoint() const override { return connection->remoteEndpoint(); }

  // Reports as the real session would, from its own queue.
  void report(PairingSessionState::Value state) { onStateChange(PairingSessionState{std::move(state)}); }
  // Reports the Paired state before calling onPaired, so the model sees the state change first.
  void pair(const PairedPeer& peer) {
    report(PairingSessionState::Paired{peer.id, peer.name});
    onPaired(peer);
  }
  // Calls onTerminated with the reason and logs nothing, so termination is visible only through
  // what the model does next.
  void terminate(const std::string& reason) { onTerminated(reason); }

  EventLog& log_;
  std::shared_ptr<HostConnection> connection;
  AppPairingParameters parameters;
  std::vector<ControlMessage> sent;
  // How the model ended this session: "cancel", or "close:" and the notice.
  std::optional<std::string> ended;
};

// The model with its fakes. Time is virtual: nothing runs until the test
// drives the executor.
struct AppModelHarness {
  // Sets the name before build, so it is already in place when the application services reach the
  // model.
  AppModelHarness() {
    application->name = "Studio Mac";
  }

  // The factories capture `this`, so the harness must stay at one address and outlive any model
  // built from this environment.
  ReceiverAppEnvironment environment() {
    ReceiverAppEnvironment environment;
    environment.main = main;
    environment.settings = settings;
    environment.secrets = secrets;
    environment.application = application;
    // The clock is a fixed base of 1.8e9 Unix seconds plus the executor's elapsed time. Advancing
    // the executor by 2.5e9 ns moves the date 2.5 s past the base.
    environment.currentDate = [main = main] {
      return Date::fromUnixSeconds(1'800'000'000.0 + static_cast<double>(main->nowNanoseconds()) / 1e9);
    };
    environment.localNetworkAddresses = [] { return std::vector<std::string>{"192.168.1.20", "fe80::1"}; };
    // Each call returns the current value and then increments it, giving 100000, then 100001, and
    // so on.
    environment.makePairingCode = [this] { return PairingCode(nextPairingCode++); };
    environment.makeAdvertiser = [this](std::string name, ConnectionPolicy policy, std::optional<Bytes> tag) {
      log.push_back("advertiser.create:" + name);
      auto advertiser = std::make_shared<FakeAdvertiser>(log, std::move(name), policy, std::move(tag));
      // A queued start failure applies only to the next advertiser created. std::exchange resets
      // it, so later advertisers start normally.
      if (nextAdvertiserStartFailure) advertiser->startFailure = std::exchange(nextAdvertiserStartFailure, {});
      advertisers.push_back(advertiser);
      return advertiser;
    };
    environment.makePairingSession = [this](std::shared_ptr<HostConnection> connection, AppPairingParameters parameters) {
      // Throws before any session is recorded. Unlike the advertiser failure, it stays set for
      // every later construction until the test clears it.
      if (pairingConstructionFailure) throw std::runtime_error(*pairingConstructionFailure);
      auto session = std::make_shared<FakePairingSession>(log, std::move(connection), std::move(parameters));
      sessions.push_back(session);
      return session;
    };
    return environment;
  }

  // Replaces any earlier model. The observer logs every property write as "set:" plus its name,
  // and copies each status text into `statuses`.
  std::shared_ptr<ReceiverAppModel> build() {
    model = ReceiverAppModel::create(environment());
    model->setObserver([this](ReceiverAppProperty property) {
      log.push_back("set:" + propertyName(property));
      if (property == ReceiverAppProperty::statusMessage) statuses.push_back(model->statusMessage());
    });
    return model;
  }

  // Builds, starts and lets the advertiser report ready.
  void buildAndStart() {
    build();
    model->start();
    main->runUntilIdle();
    // Requires at least one advertiser; back() on an empty `advertisers` vector is undefined.
    advertiser().report(DiscoveryState::ready());
    main->runUntilIdle();
  }

  // Both accessors return the most recently created fake, so each needs at least one fake to
  // exist.
  FakeAdvertiser& advertiser() { return *advertisers.back(); }
  FakePairingSession& session() { return *sessions.back(); }

  // A host connects through the current advertiser and the model admits it.
  std::shared_ptr<FakeHostConnection> connectHost(const std::string& host = "192.168.1.50", std::uint16_t port = 50000) {
    auto connection = advertiser().connect(host, port);
    main->runUntilIdle();
    return connection;
  }

  // Each call gives a fresh random DeviceID. The signing key defaults to 32 bytes of 0x42, and the
  // session keys are default-constructed.
  static PairedPeer peer(const std::string& name = "Work Mac", Bytes key = Bytes(32, 0x42)) {
    return PairedPeer{DeviceID::random(), name, std::move(key),
                      DirectionalSessionKeys(platform::SymmetricKey(), platform::Digest32{})};
  }

  // Converts to nanoseconds and truncates: 1.5 s becomes 1'500'000'000 ns.
  void advanceSeconds(double seconds) { main->advanceBy(static_cast<std::uint64_t>(seconds * 1e9)); }

  // The log entries since `from`, without the property writes.
  std::vector<std::string> actionsSince(std::size_t from) const {
    std::vector<std::string> actions;
    for (std::size_t i = from; i < log.size(); ++i) {
      // rfind with position 0 is a prefix test, so only entries that start with "set:" are
      // skipped. If `from` is at or past the log's size, the result is empty.
      if (log[i].rfind("set:", 0) != 0) actions.push_back(log[i]);
    }
    return actions;
  }

  // The status texts told since `from`, an earlier size of `statuses`.
  std::vector<std::string> statusesSince(std::size_t from) const {
    // `from` must not exceed statuses.size(); a larger value forms an invalid iterator range.
    return {statuses.begin() + static_cast<std::ptrdiff_t>(from), statuses.end()};
  }

  // The model's work runs only when a test calls runUntilIdle or advanceBy on this executor.
  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<platform::InMemorySettingsStore> settings = std::make_shared<platform::InMemorySettingsStore>();
  std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
  std::shared_ptr<platform::FixedApplicationServices> application = std::make_shared<platform::FixedApplicationServices>();
  std::optional<std::string> nextAdvertiserStartFailure;
  std::optional<std::string> pairingConstructionFailure;
  // The code of the next pairing round.
  std::int64_t nextPairingCode = 100'000;
  EventLog log;
  // Every status the model told, in order.
  std::vector<std::string> statuses;
  std::vector<std::shared_ptr<FakeAdvertiser>> advertisers;
  std::vector<std::shared_ptr<FakePairingSession>> sessions;
  std::shared_ptr<ReceiverAppModel> model;
};

}  // namespace quorvex::testing
