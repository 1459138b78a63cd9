// The receiver browser. DNS-SD reports each service once per interface and
// address family; the browser resolves every such sighting for its TXT record
// and rebuilds the whole list from all of them on every change.
#include "transport/receiver_browser.h"

#include <algorithm>
#include <utility>

#include "platform/unicode.h"
#include "transport/transport_parameters.h"
#include "transport/trusted_discovery_record.h"

namespace quorvex {

using platform::DnsSdServiceInstance;
using platform::InterfaceType;
using platform::NetworkInterface;

namespace {

// Results of one receiver: same service and the same tag (or none).
struct DiscoveryIdentity {
  // Name, type and domain come from the interface-free endpoint, so sightings of one service on
  // different interfaces share an identity.
  std::string name;
  std::string type;
  std::string domain;
  // std::optional compares equal only when both are empty or both hold equal bytes, so a tagged
  // and an untagged entry under one service name stay separate receivers.
  std::optional<Bytes> trustedDiscoveryTag;

  friend bool operator==(const DiscoveryIdentity&, const DiscoveryIdentity&) = default;
};

DiscoveryIdentity identityOf(const DiscoveredReceiver& receiver) {
  return {receiver.endpoint.name, receiver.endpoint.type, receiver.endpoint.domain, receiver.trustedDiscoveryTag};
}

// True when the newcomer should take the group's place. Higher link priority wins. On a tie, the
// interface name that sorts first wins, and a missing name counts as "". Example: choice "en1",
// newcomer "en0": comparing "en1" with "en0" gives more than zero, so the newcomer replaces it.
// Equal names keep the entry seen first.
bool replacesChoice(const DiscoveredReceiver& choice, const DiscoveredReceiver& newcomer) {
  const int choicePriority = TransportParameters::linkPriority(choice.linkKind);
  const int newcomerPriority = TransportParameters::linkPriority(newcomer.linkKind);
  if (newcomerPriority != choicePriority) return newcomerPriority > choicePriority;
  return platform::unicode::localizedStandardCompare(choice.interfaceName.value_or(""),
                                                     newcomer.interfaceName.value_or("")) > 0;
}

}  // namespace

// The constructor is private, so the object is made with new and handed straight to a shared_ptr;
// weak_from_this in every queued task needs that owner.
std::shared_ptr<ReceiverBrowser> ReceiverBrowser::create(ConnectionPolicy policy, Environment environment) {
  return std::shared_ptr<ReceiverBrowser>(new ReceiverBrowser(policy, std::move(environment)));
}

ReceiverBrowser::ReceiverBrowser(ConnectionPolicy policy, Environment environment)
    : dnsSd_(std::move(environment.dnsSd)), queue_(std::move(environment.queue)), policy_(policy) {}

// ethernetOnly and wiredOnly accept the same interfaces, usbOnly accepts none, and automatic
// accepts everything but cellular.
bool ReceiverBrowser::allowsInterface(ConnectionPolicy policy, InterfaceType type) {
  switch (policy) {
    case ConnectionPolicy::automatic: return type != InterfaceType::cellular;
    case ConnectionPolicy::wiredOnly:
    case ConnectionPolicy::ethernetOnly: return type == InterfaceType::wiredEthernet;
    // Peer-to-peer Wi-Fi interfaces are Wi-Fi interfaces too.
    case ConnectionPolicy::wirelessOnly: return type == InterfaceType::wifi;
    case ConnectionPolicy::usbOnly: return false;
  }
  // Reached only for a policy value outside the listed enumerators.
  return false;
}

std::optional<DiscoveredReceiver> ReceiverBrowser::makeDiscoveredReceiver(const BrowseResult& result,
                                                                          ConnectionPolicy policy) {
  std::vector<NetworkInterface> allowed;
  for (const NetworkInterface& interface : result.interfaces) {
    if (allowsInterface(policy, interface.type)) allowed.push_back(interface);
  }
  // Under automatic a result seen over no usable interface is still listed.
  if (policy != ConnectionPolicy::automatic && allowed.empty()) return std::nullopt;

  DiscoveredReceiver receiver;
  receiver.preferredInterface = TransportParameters::preferredInterface(allowed);
  // interfaceName stays empty when preferredInterface returns none.
  if (receiver.preferredInterface) receiver.interfaceName = receiver.preferredInterface->name;
  receiver.linkKind = linkKindOf(receiver.preferredInterface);
  // Without a TXT record there is no QR advertisement and no tag, so the entry groups with
  // untagged sightings of the same service.
  if (result.txtRecord) {
    receiver.qrAdvertisement = TrustedDiscoveryRecord::parseQRAdvertisement(*result.txtRecord);
    receiver.trustedDiscoveryTag = TrustedDiscoveryRecord::parseTrustedDiscoveryTag(*result.txtRecord);
  }
  // The fourth field is left empty, so entries of one service compare equal whatever interface
  // they came over.
  receiver.endpoint = platform::ServiceEndpoint{result.endpoint.name, result.endpoint.type, result.endpoint.domain,
                                                std::nullopt};
  receiver.displayName = result.endpoint.name;
  return receiver;
}

std::vector<DiscoveredReceiver> ReceiverBrowser::mergedReceivers(const std::vector<BrowseResult>& results,
                                                                 ConnectionPolicy policy) {
  // A vector with a linear search keeps groups in first-seen order. stable_sort below then keeps
  // that order among equal display names; for example, two "Studio" receivers with different tags
  // stay in the order they were found.
  std::vector<std::pair<DiscoveryIdentity, DiscoveredReceiver>> groups;
  for (const BrowseResult& result : results) {
    std::optional<DiscoveredReceiver> receiver = makeDiscoveredReceiver(result, policy);
    if (!receiver) continue;
    DiscoveryIdentity identity = identityOf(*receiver);
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&identity](const auto& entry) { return entry.first == identity; });
    if (group == groups.end()) {
      groups.emplace_back(std::move(identity), std::move(*receiver));
    } else if (replacesChoice(group->second, *receiver)) {
      group->second = std::move(*receiver);
    }
  }
  std::vector<DiscoveredReceiver> receivers;
  receivers.reserve(groups.size());
  for (auto& [identity, receiver] : groups) receivers.push_back(std::move(receiver));
  std::stable_sort(receivers.begin(), receivers.end(), [](const DiscoveredReceiver& a, const DiscoveredReceiver& b) {
    return platform::unicode::localizedStandardCompare(a.displayName, b.displayName) < 0;
  });
  return receivers;
}

// If the browser is gone before the task runs, nothing happens; startBrowsing itself does nothing
// while a browse is already open.
void ReceiverBrowser::start() {
  queue_->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startBrowsing();
  });
}

// Reports the empty list and stopped even when no browse was open.
void ReceiverBrowser::stop() {
  queue_->post([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->stopBrowsing();
    self->reportReceivers({});
    self->reportState(DiscoveryState::stopped());
  });
}

void ReceiverBrowser::restart() {
  queue_->post([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->stopBrowsing();
    self->reportReceivers({});
    // Under usbOnly the empty list has already gone out, so the owner sees empty and then stopped,
    // never waiting.
    if (self->policy_ == ConnectionPolicy::usbOnly) {
      self->reportState(DiscoveryState::stopped());
      return;
    }
    self->reportState(DiscoveryState::waiting());
    self->startBrowsing();
  });
}

void ReceiverBrowser::updatePolicy(ConnectionPolicy policy) {
  queue_->post([weak = weak_from_this(), policy] {
    const auto self = weak.lock();
    // An unchanged policy reports nothing and keeps the current browse and sightings.
    if (!self || policy == self->policy_) return;
    self->stopBrowsing();
    self->policy_ = policy;
    if (policy == ConnectionPolicy::usbOnly) {
      self->reportReceivers({});
      self->reportState(DiscoveryState::stopped());
      return;
    }
    self->startBrowsing();
  });
}

// Both callbacks are optional; an unset one drops the report.
void ReceiverBrowser::reportState(const DiscoveryState& state) const {
  if (onStateChange) onStateChange(state);
}

void ReceiverBrowser::reportReceivers(const std::vector<DiscoveredReceiver>& receivers) const {
  if (onReceiversChange) onReceiversChange(receivers);
}

void ReceiverBrowser::startBrowsing() {
  if (browser_) return;
  if (policy_ == ConnectionPolicy::usbOnly) {
    reportReceivers({});
    reportState(DiscoveryState::stopped());
    return;
  }
  // Each handler holds only a weak reference, so a pending DnsSd callback does not keep the
  // browser alive and does nothing after it is destroyed.
  const std::weak_ptr<ReceiverBrowser> weak = weak_from_this();
  platform::DnsSdBrowseHandlers handlers;
  handlers.onReady = [weak] {
    if (auto self = weak.lock()) self->reportState(DiscoveryState::ready());
  };
  handlers.onFailed = [weak](const std::string& failure) {
    if (auto self = weak.lock()) self->reportState(DiscoveryState::failed(failure));
  };
  handlers.onAdded = [weak](const DnsSdServiceInstance& instance) {
    if (auto self = weak.lock()) self->handleAdded(instance);
  };
  handlers.onRemoved = [weak](const DnsSdServiceInstance& instance) {
    if (auto self = weak.lock()) self->handleRemoved(instance);
  };
  // A set browser_ is what handleAdded and deliverDeferredReceivers treat as browsing.
  browser_ = dnsSd_->browse(std::string(serviceType), queue_, std::move(handlers));
}

// Cancels any held list before dropping it, then clears the sightings, which destroys their
// resolvers, and finally releases the browse.
void ReceiverBrowser::stopBrowsing() {
  if (deferredReceiversWorkItem_) deferredReceiversWorkItem_->cancel();
  deferredReceiversWorkItem_.reset();
  deferredReceivers_.reset();
  sightings_.clear();
  browser_.reset();
}

void ReceiverBrowser::handleAdded(const DnsSdServiceInstance& instance) {
  // A repeated add for an instance already held, resolved or not, is ignored and starts no second
  // resolve.
  if (!browser_ || sightings_.contains(instance)) return;
  // operator[] creates the Sighting with resolvedOrder 0, so it stays out of currentResults until
  // its resolve succeeds.
  Sighting& sighting = sightings_[instance];
  // foundOrder and resolvedOrder share one counter, so every value is unique and later events get
  // larger values.
  sighting.foundOrder = nextOrder_++;
  const std::weak_ptr<ReceiverBrowser> weak = weak_from_this();
  platform::DnsSdResolveHandlers handlers;
  handlers.onResolved = [weak, instance](const platform::DnsSdResolution& resolution) {
    if (auto self = weak.lock()) self->handleResolved(instance, resolution);
  };
  handlers.onFailed = [weak, instance](const std::string&) {
    if (auto self = weak.lock()) self->handleResolveFailed(instance);
  };
  // The resolver is stored only after the map entry exists, and the entry owns it, so removing the
  // sighting also drops its resolve.
  sighting.resolver = dnsSd_->resolve(instance, queue_, std::move(handlers));
}

void ReceiverBrowser::handleRemoved(const DnsSdServiceInstance& instance) {
  const auto found = sightings_.find(instance);
  if (found == sightings_.end()) return;
  // A sighting that never resolved added nothing to the list, so removing it publishes nothing.
  const bool wasListed = found->second.resolvedOrder != 0;
  sightings_.erase(found);
  if (wasListed) publishReceivers(mergedReceivers(currentResults(), policy_));
}

void ReceiverBrowser::handleResolved(const DnsSdServiceInstance& instance,
                                     const platform::DnsSdResolution& resolution) {
  const auto found = sightings_.find(instance);
  if (found == sightings_.end()) return;
  found->second.txtRecord = resolution.txtRecord;
  // A repeat resolution of the same instance takes a new, larger order, so its TXT record becomes
  // the service's latest in currentResults.
  found->second.resolvedOrder = nextOrder_++;
  publishReceivers(mergedReceivers(currentResults(), policy_));
}

void ReceiverBrowser::handleResolveFailed(const DnsSdServiceInstance& instance) {
  // A sighting that cannot be resolved cannot be reached either: it leaves
  // the list until the service is found again.
  const auto found = sightings_.find(instance);
  if (found == sightings_.end()) return;
  const bool wasListed = found->second.resolvedOrder != 0;
  // The sighting stays in the map, so a repeated add of the same instance is still ignored by
  // handleAdded.
  found->second.resolvedOrder = 0;
  found->second.txtRecord.reset();
  if (wasListed) publishReceivers(mergedReceivers(currentResults(), policy_));
}

// Builds one result per service from the resolved sightings only. Sorting by foundOrder lists
// interfaces in found order, while the TXT record follows the newest resolution. Example: A on en0
// (found 1, resolved 4), B on en0 over the other family (found 2, resolved 3), C on en1 (found 5,
// resolved 6). The result lists interfaces en0 and en1 and uses C's TXT record.
std::vector<BrowseResult> ReceiverBrowser::currentResults() const {
  std::vector<std::pair<const DnsSdServiceInstance*, const Sighting*>> resolved;
  for (const auto& [instance, sighting] : sightings_) {
    if (sighting.resolvedOrder != 0) resolved.emplace_back(&instance, &sighting);
  }
  std::sort(resolved.begin(), resolved.end(),
            [](const auto& a, const auto& b) { return a.second->foundOrder < b.second->foundOrder; });

  std::vector<BrowseResult> results;
  // Runs parallel to results and holds the resolvedOrder behind each result's TXT record.
  std::vector<std::uint64_t> latestResolution;
  for (const auto& [instance, sighting] : resolved) {
    const platform::ServiceEndpoint endpoint{instance->name, instance->type, instance->domain, std::nullopt};
    auto result = std::find_if(results.begin(), results.end(),
                               [&endpoint](const BrowseResult& r) { return r.endpoint == endpoint; });
    if (result == results.end()) {
      results.push_back(BrowseResult{endpoint, {}, sighting->txtRecord});
      latestResolution.push_back(sighting->resolvedOrder);
      // For a new result the comparison below finds equal orders and leaves the TXT record as
      // pushed.
      result = results.end() - 1;
    }
    const std::size_t position = static_cast<std::size_t>(result - results.begin());
    if (sighting->resolvedOrder > latestResolution[position]) {
      result->txtRecord = sighting->txtRecord;
      latestResolution[position] = sighting->resolvedOrder;
    }
    const NetworkInterface& interface = instance->interface;
    // Interfaces are matched by index, so IPv4 and IPv6 sightings on one interface add it once.
    const bool known = std::any_of(result->interfaces.begin(), result->interfaces.end(),
                                   [&interface](const NetworkInterface& i) { return i.index == interface.index; });
    if (!known) result->interfaces.push_back(interface);
  }
  return results;
}

void ReceiverBrowser::publishReceivers(std::vector<DiscoveredReceiver> receivers) {
  // A list with no peer-to-peer entry goes out at once and discards any held list. A list with one
  // is held for peerToPeerDeliveryDelayNanoseconds. Example: a peer-to-peer list at 0 s with the
  // same list again at 2 s is delivered at 3.5 s; a different list at 2 s is delivered at 5.5 s
  // instead; a list with no peer-to-peer entry at 1 s goes out at once and cancels both.
  const bool holdsPeerToPeer = std::any_of(receivers.begin(), receivers.end(), [](const DiscoveredReceiver& r) {
    return r.linkKind == LinkKind::peerToPeer;
  });
  if (!holdsPeerToPeer) {
    if (deferredReceiversWorkItem_) deferredReceiversWorkItem_->cancel();
    deferredReceiversWorkItem_.reset();
    deferredReceivers_.reset();
    reportReceivers(receivers);
    return;
  }
  // The same list again keeps the pending delivery's time.
  if (deferredReceiversWorkItem_ && deferredReceivers_ == receivers) return;
  if (deferredReceiversWorkItem_) deferredReceiversWorkItem_->cancel();
  deferredReceivers_ = std::move(receivers);
  deferredReceiversWorkItem_ = queue_->postAfter(peerToPeerDeliveryDelayNanoseconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->deliverDeferredReceivers();
  });
}

void ReceiverBrowser::deliverDeferredReceivers() {
  // A stop that cleared browser_ withholds a delivery that was already running.
  if (!browser_) return;
  std::vector<DiscoveredReceiver> receivers = deferredReceivers_.value_or(std::vector<DiscoveredReceiver>{});
  // Pending state is cleared before reporting, so a publish made from inside the callback starts
  // from nothing pending.
  deferredReceiversWorkItem_.reset();
  deferredReceivers_.reset();
  reportReceivers(receivers);
}

}  // namespace quorvex
