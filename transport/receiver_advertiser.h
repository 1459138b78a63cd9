// The receiver's presence on the local network: one TCP listener that is at
// once the control-channel listener and the DNS-SD service "_quorvex._tcp".
// The two can fail apart: without a DNS-SD responder the listener stays, and
// hosts reach the receiver at its addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/pairing/qr_pairing_invitation.h"
#include "platform/bytes.h"
#include "platform/dns_sd.h"
#include "platform/executor.h"
#include "platform/network_interfaces.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/connection_policy.h"

namespace quorvex {

// What the advertiser (or the browser) is doing, as its owner shows it.
// unpublished: the advertiser listens and hands over connections, but the
// service could not be published (the responder's text); it stays so until
// publishAgain() succeeds.
struct DiscoveryState {
  enum class Kind { failed, stopped, waiting, ready, unpublished };
  Kind kind;
  std::string failureText;  // failed and unpublished only

  static DiscoveryState failed(std::string text) { return {Kind::failed, std::move(text)}; }
  static DiscoveryState unpublished(std::string text) { return {Kind::unpublished, std::move(text)}; }
  static DiscoveryState stopped() { return {Kind::stopped, {}}; }
  static DiscoveryState waiting() { return {Kind::waiting, {}}; }
  static DiscoveryState ready() { return {Kind::ready, {}}; }

  friend bool operator==(const DiscoveryState&, const DiscoveryState&) = default;
};

class ReceiverAdvertiser final : public std::enable_shared_from_this<ReceiverAdvertiser> {
 public:
  static constexpr std::uint16_t discoveryPort = 51349;
  static constexpr std::string_view serviceType = "_quorvex._tcp";
  static constexpr std::string_view queueLabel = "app.quorvex.discovery.advertiser";

  // Where the advertiser runs. The port is the discovery port except in
  // tests, which listen on a free one (0).
  struct Environment {
    platform::IoContextPool& pool;
    std::shared_ptr<platform::DnsSd> dnsSd;
    // The advertiser's own serial queue; a SerialQueue labelled queueLabel
    // on `pool` when none is given.
    std::shared_ptr<platform::Executor> queue;
    std::uint16_t port = discoveryPort;
    platform::NetworkInterfaces interfaces;
  };

  static std::shared_ptr<ReceiverAdvertiser> create(std::string displayName, ConnectionPolicy policy,
                                                    std::optional<QRPairingAdvertisement> qrAdvertisement,
                                                    std::optional<Bytes> trustedDiscoveryTag, Environment environment);
  ReceiverAdvertiser(const ReceiverAdvertiser&) = delete;
  ReceiverAdvertiser& operator=(const ReceiverAdvertiser&) = delete;

  // Set before start() and left alone afterwards. Both are called on the
  // advertiser's queue, except the `stopped` that start() reports for usbOnly,
  // which comes on the caller's thread. Connections arrive unstarted, in
  // arrival order; the owner starts those it keeps and cancels the others.
  std::function<void(const DiscoveryState&)> onStateChange;
  std::function<void(std::shared_ptr<platform::TcpConnection>)> onConnection;

  // usbOnly: reports stopped and creates nothing. Otherwise listens with the
  // policy's TCP parameters and, once the port is bound, publishes the service
  // on the interfaces the policy allows. Throws Failure<NetworkError> when the
  // listener cannot be created; then nothing is reported.
  void start();
  // Publishes a new name and advertisement, with the stored tag, on a running
  // advertiser; before start() and after stop() it does nothing.
  void update(std::string displayName, std::optional<QRPairingAdvertisement> qrAdvertisement);
  // After an unpublished report, asks the responder again for the service on
  // the listener it already has; otherwise it does nothing.
  void publishAgain();
  // Cancels the listener and withdraws the service. Reports nothing itself:
  // the listener's cancellation reports stopped later, while the advertiser
  // lives. Connections already handed over stay open.
  void stop();

  // The service with the display name and "_quorvex._tcp"; without a TXT
  // record when neither an advertisement nor a tag is given.
  static platform::DnsSdService makeService(std::string displayName,
                                            const std::optional<QRPairingAdvertisement>& qrAdvertisement,
                                            const std::optional<Bytes>& trustedDiscoveryTag);

  const std::string& displayName() const { return displayName_; }
  ConnectionPolicy policy() const { return policy_; }

 private:
  ReceiverAdvertiser(std::string displayName, ConnectionPolicy policy,
                     std::optional<QRPairingAdvertisement> qrAdvertisement, std::optional<Bytes> trustedDiscoveryTag,
                     Environment environment);

  void report(const DiscoveryState& state) const;
  void handleListenerState(const std::shared_ptr<platform::TcpListener>& listener,
                           const platform::ListenerState& state);
  void handleRegistrationEvent(std::uint64_t publication, const platform::DnsSdRegistrationEvent& event);
  // The service as it stood when its publication began, and that
  // publication's number.
  struct Publication {
    std::uint64_t number;
    platform::DnsSdService service;
  };
  // With the lock held: makes a new publication the current one.
  Publication beginPublicationLocked();
  // On the queue, with the lock NOT held: the responder (Avahi and its D-Bus
  // connection) takes locks of its own, which are never taken under ours. The
  // registration is kept only while `publication` is still the current one.
  void publish(std::uint16_t port, Publication publication);

  const std::string displayName_;
  const ConnectionPolicy policy_;
  const std::optional<QRPairingAdvertisement> qrAdvertisement_;
  const std::optional<Bytes> trustedDiscoveryTag_;
  platform::IoContextPool& pool_;
  const std::shared_ptr<platform::DnsSd> dnsSd_;
  const std::shared_ptr<platform::Executor> queue_;
  const std::uint16_t port_;
  const platform::NetworkInterfaces interfaces_;

  // start() and stop() run on the owner's thread, the listener's reports on
  // the queue: the slots below are shared between them under this lock. It is
  // held only to read and write them; listeners and the responder are called
  // (and let go of) outside it.
  mutable std::mutex mutex_;
  std::shared_ptr<platform::TcpListener> listener_;
  // A cancelled listener, kept until it reports its cancellation.
  std::shared_ptr<platform::TcpListener> cancelledListener_;
  // Shared with a call to it made outside the lock; withdrawn once the last
  // holder lets go.
  std::shared_ptr<platform::DnsSdRegistration> registration_;
  // Counts publications begun, withdrawn or replaced: a registration's
  // reports, and a publish() that ran outside the lock, count only while
  // theirs is the current one.
  std::uint64_t publication_ = 0;
  // The registration reported failed; it is kept (quiet) until replaced.
  bool publicationFailed_ = false;
  platform::DnsSdService service_;
};

}  // namespace quorvex
