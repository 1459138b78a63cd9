// The finding side of discovery: browses for receivers, keeps the interfaces
// the connection policy allows, merges what stands for one receiver into one
// entry over its best link, and hands its owner complete sorted lists.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pairing/qr_pairing_invitation.h"
#include "platform/bytes.h"
#include "platform/dns_sd.h"
#include "platform/executor.h"
#include "platform/network_endpoint.h"
#include "platform/network_interfaces.h"
#include "transport/connection_policy.h"
#include "transport/link_kind.h"
#include "transport/receiver_advertiser.h"

namespace quorvex {

struct DiscoveredReceiver {
  // The service (name, type, domain as found), with no interface.
  platform::ServiceEndpoint endpoint;
  std::string displayName;
  std::optional<std::string> interfaceName;
  LinkKind linkKind = LinkKind::other;
  std::optional<platform::NetworkInterface> preferredInterface;
  std::optional<QRPairingAdvertisement> qrAdvertisement;
  std::optional<Bytes> trustedDiscoveryTag;

  friend bool operator==(const DiscoveredReceiver&, const DiscoveredReceiver&) = default;
};

// One service as the browser sees it at a moment: every interface it was found
// on, in the order found, and its latest TXT record.
struct BrowseResult {
  platform::ServiceEndpoint endpoint;
  std::vector<platform::NetworkInterface> interfaces;
  std::optional<platform::TxtRecord> txtRecord;
};

class ReceiverBrowser final : public std::enable_shared_from_this<ReceiverBrowser> {
 public:
  static constexpr std::string_view serviceType = ReceiverAdvertiser::serviceType;
  static constexpr std::string_view queueLabel = "app.quorvex.discovery.browser";
  // How long a list with a receiver reached only peer-to-peer is held back.
  static constexpr std::uint64_t peerToPeerDeliveryDelayNanoseconds = 3'500'000'000;

  struct Environment {
    std::shared_ptr<platform::DnsSd> dnsSd;
    // The browser's own serial queue (a SerialQueue labelled queueLabel in
    // the application); its clock times the held-back delivery.
    std::shared_ptr<platform::Executor> queue;
  };

  static std::shared_ptr<ReceiverBrowser> create(ConnectionPolicy policy, Environment environment);
  ReceiverBrowser(const ReceiverBrowser&) = delete;
  ReceiverBrowser& operator=(const ReceiverBrowser&) = delete;

  // Set before the first operation and left alone; called on the queue.
  std::function<void(const DiscoveryState&)> onStateChange;
  std::function<void(const std::vector<DiscoveredReceiver>&)> onReceiversChange;

  // Each returns at once and does its work on the queue while the browser lives.
  void start();
  // Stops browsing, then reports an empty list and stopped.
  void stop();
  // Stops browsing and reports an empty list; then reports waiting and browses
  // again, or stopped under usbOnly.
  void restart();
  // Nothing for the current policy. Otherwise stops browsing and takes the
  // policy; usbOnly then reports an empty list and stopped, any other policy
  // browses again.
  void updatePolicy(ConnectionPolicy policy);

  // Whether the policy lets a receiver be reached over an interface of `type`.
  static bool allowsInterface(ConnectionPolicy policy, platform::InterfaceType type);
  // The entry for one result, or none when a restrictive policy leaves it no
  // interface.
  static std::optional<DiscoveredReceiver> makeDiscoveredReceiver(const BrowseResult& result,
                                                                  ConnectionPolicy policy);
  // One entry per receiver (service name, type, domain and tag), over its best
  // link, sorted by display name in numeric-aware order.
  static std::vector<DiscoveredReceiver> mergedReceivers(const std::vector<BrowseResult>& results,
                                                         ConnectionPolicy policy);

 private:
  // What one service instance (one interface, one address family) resolved to.
  struct Sighting {
    std::unique_ptr<platform::DnsSdOperation> resolver;
    std::uint64_t foundOrder = 0;
    std::uint64_t resolvedOrder = 0;  // 0 while unresolved
    std::optional<platform::TxtRecord> txtRecord;
  };

  ReceiverBrowser(ConnectionPolicy policy, Environment environment);

  void reportState(const DiscoveryState& state) const;
  void reportReceivers(const std::vector<DiscoveredReceiver>& receivers) const;
  void startBrowsing();
  void stopBrowsing();
  void handleAdded(const platform::DnsSdServiceInstance& instance);
  void handleRemoved(const platform::DnsSdServiceInstance& instance);
  void handleResolved(const platform::DnsSdServiceInstance& instance, const platform::DnsSdResolution& resolution);
  void handleResolveFailed(const platform::DnsSdServiceInstance& instance);
  std::vector<BrowseResult> currentResults() const;
  void publishReceivers(std::vector<DiscoveredReceiver> receivers);
  void deliverDeferredReceivers();

  const std::shared_ptr<platform::DnsSd> dnsSd_;
  const std::shared_ptr<platform::Executor> queue_;

  // Touched only on the queue.
  ConnectionPolicy policy_;
  std::unique_ptr<platform::DnsSdOperation> browser_;
  std::map<platform::DnsSdServiceInstance, Sighting> sightings_;
  std::uint64_t nextOrder_ = 1;
  std::optional<platform::TaskHandle> deferredReceiversWorkItem_;
  std::optional<std::vector<DiscoveredReceiver>> deferredReceivers_;
};

}  // namespace quorvex
