/*
 * Adapts the transport layer to the app model's abstract advertiser, host connection and pairing
 * session, and assembles the production environment from them. Data flows like this: the
 * advertiser factory wraps a `ReceiverAdvertiser` in `NetworkAdvertiser`, which hands each
 * incoming TCP connection to the model as a `TcpHostConnection`. The pairing factory later unwraps
 * that same object back to its TCP connection, builds an accepted control connection on it, and
 * wraps the resulting `ReceiverPairingSession` in `NetworkPairingSession`. Both wrappers relay
 * transport callbacks through weak pointers to slots the model fills in. `portInUseNote`
 * recognises the status the model shows when the listening port is taken.
 */
#include "Lumetra_Receiver/app_model/receiver_app_network.h"

#include <cerrno>

#include "Lumetra_Receiver/app_model/receiver_app_network_media.h"
#include "platform/network_error.h"
#include "platform/tcp.h"
#include "platform/uuid.h"
#include "transport/local_network_address_provider.h"
#include "transport/pairing_channel.h"
#include "transport/receiver_pairing_session.h"

namespace quorvex {

namespace {

// Keeps the TCP connection reachable so the pairing factory can recover it with a `dynamic_cast`.
class TcpHostConnection final : public HostConnection {
 public:
  explicit TcpHostConnection(std::shared_ptr<platform::TcpConnection> connection)
      : connection_(std::move(connection)) {}
  platform::NetworkEndpoint remoteEndpoint() const override { return connection_->endpoint(); }
  void cancel() override { connection_->cancel(); }
  const std::shared_ptr<platform::TcpConnection>& connection() const { return connection_; }

 private:
  std::shared_ptr<platform::TcpConnection> connection_;
};

// `weak_from_this` in `start` only works once the wrapper is owned by a `shared_ptr`, which the
// factory's `make_shared` ensures; otherwise the weak pointer is empty and every report is
// dropped.
class NetworkAdvertiser final : public AppAdvertiser, public std::enable_shared_from_this<NetworkAdvertiser> {
 public:
  explicit NetworkAdvertiser(std::shared_ptr<ReceiverAdvertiser> advertiser) : advertiser_(std::move(advertiser)) {}

  void start() override {
    // The advertiser's reports reach this wrapper's slots, set by the model
    // after construction; the wrapper is held weakly so it can go first.
    advertiser_->onStateChange = [weak = weak_from_this()](const DiscoveryState& state) {
      if (const auto self = weak.lock(); self && self->onStateChange) self->onStateChange(state);
    };
    advertiser_->onConnection = [weak = weak_from_this()](std::shared_ptr<platform::TcpConnection> connection) {
      const auto self = weak.lock();
      // A connection arriving after the wrapper is gone, or with no handler set, is cancelled
      // rather than left open.
      if (!self || !self->onConnection) {
        connection->cancel();
        return;
      }
      self->onConnection(std::make_shared<TcpHostConnection>(std::move(connection)));
    };
    advertiser_->start();
  }
  void update(std::string displayName, std::optional<QRPairingAdvertisement> qrAdvertisement) override {
    advertiser_->update(std::move(displayName), std::move(qrAdvertisement));
  }
  void publishAgain() override { advertiser_->publishAgain(); }
  void stop() override { advertiser_->stop(); }

 private:
  std::shared_ptr<ReceiverAdvertiser> advertiser_;
};

// Relays the session's five callbacks the same way; a callback firing after the wrapper is
// released is ignored.
class NetworkPairingSession final : public AppPairingSession, public std::enable_shared_from_this<NetworkPairingSession> {
 public:
  explicit NetworkPairingSession(std::shared_ptr<ReceiverPairingSession> session) : session_(std::move(session)) {}

  void start() override {
    const std::weak_ptr<NetworkPairingSession> weak = weak_from_this();
    session_->onStateChange = [weak](const PairingSessionState& state) {
      if (const auto self = weak.lock(); self && self->onStateChange) self->onStateChange(state);
    };
    session_->onPaired = [weak](const PairedPeer& peer) {
      if (const auto self = weak.lock(); self && self->onPaired) self->onPaired(peer);
    };
    session_->onSecureMessageWithReceiveTime = [weak](const DeviceID& sender, const ControlMessage& message,
                                                      std::uint64_t receivedAt) {
      if (const auto self = weak.lock(); self && self->onSecureMessageWithReceiveTime) {
        self->onSecureMessageWithReceiveTime(sender, message, receivedAt);
      }
    };
    session_->onTerminated = [weak](const std::string& reason) {
      if (const auto self = weak.lock(); self && self->onTerminated) self->onTerminated(reason);
    };
    session_->onRoundTripMeasurement = [weak](double milliseconds) {
      if (const auto self = weak.lock(); self && self->onRoundTripMeasurement) self->onRoundTripMeasurement(milliseconds);
    };
    session_->start();
  }
  void cancel() override { session_->cancel(); }
  void close(std::string_view notice) override { session_->close(notice); }
  void sendSecureMessage(ControlMessage message) override { session_->sendSecureMessage(std::move(message)); }
  void grantLocalApproval() override { session_->approve(); }
  void denyLocalApproval() override { session_->reject(); }
  platform::NetworkEndpoint remoteEndpoint() const override { return session_->remoteEndpoint(); }

 private:
  std::shared_ptr<ReceiverPairingSession> session_;
};

}  // namespace

// Rebuilds the exact prefix the model shows for an `EADDRINUSE` discovery failure and matches only
// that prefix, so trailing detail is allowed; a shorter message makes `substr` return the whole
// message, which cannot match, giving `nullopt`.
std::optional<std::string> portInUseNote(std::string_view statusMessage, std::uint16_t port) {
  const std::string failure =
      "검색 서비스 오류: " + std::string(describe(platform::NetworkError::posix(EADDRINUSE)));
  if (statusMessage.substr(0, failure.size()) != failure) return std::nullopt;
  return "TCP 포트(" + std::to_string(port) +
         ")는 이미 다른 프로그램이 쓰고 있습니다(다른 수신기일 수 있습니다). 그 프로그램을 끝내거나, --port N으로 "
         "다른 포트를 골라 시작하세요(호스트는 그 포트로 직접 연결합니다).";
}

// `pool` and `workers` are captured by reference in the factories below, while the DNS-SD handle
// and port are copied in.
ReceiverAppEnvironment makeNetworkReceiverAppEnvironment(std::shared_ptr<platform::MainExecutor> main,
                                                        ReceiverNetworkServices network,
                                                        std::shared_ptr<platform::SettingsStore> settings,
                                                        std::shared_ptr<platform::SecretStore> secrets,
                                                        std::shared_ptr<const platform::ApplicationServices> application) {
  ReceiverAppEnvironment environment;
  environment.main = std::move(main);
  environment.settings = std::move(settings);
  environment.secrets = std::move(secrets);
  environment.application = std::move(application);
  environment.currentDate = currentDate;
  // Addresses are queried afresh on every call, not cached.
  environment.localNetworkAddresses = [] { return LocalNetworkAddressProvider::localAddresses(); };

  platform::IoContextPool& pool = network.pool;
  platform::WorkerPool& workers = network.workers;
  environment.makeAdvertiser = [&pool, dnsSd = network.dnsSd, port = network.discoveryPort](
                                   std::string displayName, ConnectionPolicy policy, std::optional<Bytes> tag) {
    auto advertiser = ReceiverAdvertiser::create(std::move(displayName), policy, std::nullopt, std::move(tag),
                                                 ReceiverAdvertiser::Environment{pool, dnsSd, nullptr, port, platform::NetworkInterfaces()});
    return std::make_shared<NetworkAdvertiser>(std::move(advertiser));
  };
  environment.makePairingSession = [&pool, &workers](std::shared_ptr<HostConnection> connection,
                                                     AppPairingParameters parameters) {
    // The reference `dynamic_cast` throws `std::bad_cast` for any connection not made by this
    // environment's advertiser.
    const auto& tcp = dynamic_cast<TcpHostConnection&>(*connection).connection();
    // Each control connection gets its own queue, labelled with a fresh random ID, and the
    // receiver's control timeouts.
    auto control = ControlConnection::accepted(ControlConnection::makeQueue(pool, Uuid::random().toString()), tcp,
                                               false, false, receiverControlTimeouts);
    // The pairing session gets its own serial queue on the same pool, and the PIN key iteration
    // count comes from `PairingContext`.
    auto session = ReceiverPairingSession::create(
        makePairingChannel(std::move(control)),
        std::make_shared<platform::SerialQueue>("app.quorvex.pairing.receiver", pool), workers, parameters.deviceID,
        std::move(parameters.deviceName), std::move(parameters.identity), std::nullopt,
        std::move(parameters.trustedSigningKeyProvider), PairingContext::pinKeyIterations, parameters.code);
    return std::make_shared<NetworkPairingSession>(std::move(session));
  };
  environment.makeVideoSession = networkVideoSessionFactory(pool);
  environment.makeCursorReceiver = networkCursorReceiverFactory(pool);
  return environment;
}

}  // namespace quorvex
