// The receiver advertiser: the control listener and its DNS-SD service, whose
// two sets of reports fold into one DiscoveryState. The service is published
// only once the port is bound, so a host never finds a service that refuses it;
// a publication that fails leaves the listener as it is.
#include "transport/receiver_advertiser.h"

#include <utility>

#include "platform/network_parameters.h"
#include "transport/transport_parameters.h"
#include "transport/trusted_discovery_record.h"

namespace quorvex {

using platform::DnsSdRegistrationEvent;
using platform::ListenerState;

// Returns the advertiser owned by a shared_ptr, so that the weak_from_this() taken by start(),
// update(), publishAgain() and publish() can be locked later.
std::shared_ptr<ReceiverAdvertiser> ReceiverAdvertiser::create(std::string displayName, ConnectionPolicy policy,
                                                               std::optional<QRPairingAdvertisement> qrAdvertisement,
                                                               std::optional<Bytes> trustedDiscoveryTag,
                                                               Environment environment) {
  // Without a caller-supplied queue, the advertiser makes its own serial queue on the pool.
  // Listener reports, posted updates and registration events are all handed this queue, so they
  // run one at a time.
  if (!environment.queue) {
    environment.queue = std::make_shared<platform::SerialQueue>(std::string(queueLabel), environment.pool);
  }
  // The constructor is private, so `new` is used here rather than make_shared.
  return std::shared_ptr<ReceiverAdvertiser>(new ReceiverAdvertiser(
      std::move(displayName), policy, std::move(qrAdvertisement), std::move(trustedDiscoveryTag), std::move(environment)));
}

ReceiverAdvertiser::ReceiverAdvertiser(std::string displayName, ConnectionPolicy policy,
                                       std::optional<QRPairingAdvertisement> qrAdvertisement,
                                       std::optional<Bytes> trustedDiscoveryTag, Environment environment)
    : displayName_(std::move(displayName)),
      policy_(policy),
      qrAdvertisement_(std::move(qrAdvertisement)),
      trustedDiscoveryTag_(std::move(trustedDiscoveryTag)),
      pool_(environment.pool),
      dnsSd_(std::move(environment.dnsSd)),
      queue_(std::move(environment.queue)),
      port_(environment.port),
      interfaces_(std::move(environment.interfaces)) {}

platform::DnsSdService ReceiverAdvertiser::makeService(std::string displayName,
                                                       const std::optional<QRPairingAdvertisement>& qrAdvertisement,
                                                       const std::optional<Bytes>& trustedDiscoveryTag) {
  platform::DnsSdService service{std::move(displayName), std::string(serviceType), std::nullopt};
  // The TXT record stays empty (nullopt) unless an advertisement or a tag exists. With either
  // present, the record carries whichever of the two is set.
  if (qrAdvertisement || trustedDiscoveryTag) {
    service.txtRecord = TrustedDiscoveryRecord::makeTXTRecord(qrAdvertisement, trustedDiscoveryTag);
  }
  return service;
}

void ReceiverAdvertiser::start() {
  // No listener or registration is made for usbOnly, and stopped is reported at once on the
  // caller's thread, not on the queue.
  if (policy_ == ConnectionPolicy::usbOnly) {
    report(DiscoveryState::stopped());
    return;
  }
  auto listener = platform::TcpListener::create(pool_, TransportParameters::tcp(policy_, std::nullopt), port_,
                                                interfaces_);
  // The handlers hold weak pointers so they keep neither the advertiser nor the listener alive. A
  // report that arrives after the listener's last owner has let go reaches handleListenerState
  // with a null listener.
  const std::weak_ptr<ReceiverAdvertiser> weak = weak_from_this();
  const std::weak_ptr<platform::TcpListener> weakListener = listener;
  listener->setStateHandler([weak, weakListener](const ListenerState& state) {
    if (auto self = weak.lock()) self->handleListenerState(weakListener.lock(), state);
  });
  listener->setNewConnectionHandler([weak](std::shared_ptr<platform::TcpConnection> connection) {
    if (auto self = weak.lock(); self && self->onConnection) self->onConnection(std::move(connection));
  });
  // The old listener and registration are taken out under the lock but released only after it.
  // Their teardown calls into the listener and the responder, which are never called under the
  // lock.
  std::shared_ptr<platform::TcpListener> replacedListener;
  std::shared_ptr<platform::DnsSdRegistration> replaced;
  {
    std::lock_guard lock(mutex_);
    replacedListener = std::exchange(listener_, listener);
    service_ = makeService(displayName_, qrAdvertisement_, trustedDiscoveryTag_);
    replaced = std::exchange(registration_, nullptr);
    // Bumping the number makes reports from the old registration, and any publish() still running
    // for it, count for nothing.
    publication_ += 1;
    publicationFailed_ = false;
  }
  // A listener of an earlier start() is cancelled as its handle goes, before
  // the new one binds the port.
  replacedListener.reset();
  // The new listener is installed in listener_ before it starts, so its ready report matches
  // listener_ and leads to publication.
  listener->start(queue_);
}

void ReceiverAdvertiser::update(std::string displayName, std::optional<QRPairingAdvertisement> qrAdvertisement) {
  // The service is built on the caller's thread. Storing it in service_ also means a later
  // publishAgain() publishes the new name rather than the old one.
  platform::DnsSdService service = makeService(std::move(displayName), qrAdvertisement, trustedDiscoveryTag_);
  queue_->post([weak = weak_from_this(), service = std::move(service)] {
    const auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<platform::DnsSdRegistration> registration;
    {
      std::lock_guard lock(self->mutex_);
      // With no listener (before start(), after stop(), or for usbOnly) the update is dropped, so
      // stop() followed by start() still publishes the name given at creation.
      if (!self->listener_) return;
      self->service_ = service;
      registration = self->registration_;
    }
    if (registration) registration->update(service);
  });
}

void ReceiverAdvertiser::publishAgain() {
  queue_->post([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<platform::TcpListener> listener;
    {
      // The port is read outside the lock, so the failure flag and the listener are checked again
      // below. A stop() or start() in between makes the retry a no-op.
      std::lock_guard lock(self->mutex_);
      if (!self->publicationFailed_) return;
      listener = self->listener_;
    }
    const auto port = listener ? listener->port() : std::nullopt;
    // An unbound listener has no port, so there is nothing to publish yet.
    if (!port) return;
    std::shared_ptr<platform::DnsSdRegistration> failed;
    std::optional<Publication> publication;
    {
      std::lock_guard lock(self->mutex_);
      if (!self->publicationFailed_ || self->listener_ != listener) return;
      failed = std::exchange(self->registration_, nullptr);
      publication = self->beginPublicationLocked();
    }
    // The failed registration goes first, and a new one asks the responder
    // again (connecting to it anew if it had gone).
    failed.reset();
    self->publish(*port, std::move(*publication));
  });
}

ReceiverAdvertiser::Publication ReceiverAdvertiser::beginPublicationLocked() {
  // Each new publication invalidates the events of the one before it and any publish() still under
  // way for it.
  publication_ += 1;
  publicationFailed_ = false;
  return Publication{publication_, service_};
}

void ReceiverAdvertiser::publish(std::uint16_t port, Publication publication) {
  const platform::NetworkParameters parameters = TransportParameters::tcp(policy_, std::nullopt);
  std::shared_ptr<platform::DnsSdRegistration> registration = dnsSd_->publish(
      std::move(publication.service), port,
      [parameters](const platform::NetworkInterface& interface) {
        return platform::allowsInterface(parameters, interface);
      },
      queue_,
      [weak = weak_from_this(), number = publication.number](const DnsSdRegistrationEvent& event) {
        if (auto self = weak.lock()) self->handleRegistrationEvent(number, event);
      });
  std::lock_guard lock(mutex_);
  // A stop() or start() meanwhile withdrew the publication: the registration
  // goes again as this returns, after the lock.
  if (publication.number == publication_) std::swap(registration_, registration);
}

void ReceiverAdvertiser::stop() {
  std::shared_ptr<platform::TcpListener> cancelled;
  std::shared_ptr<platform::TcpListener> earlierCancelled;
  std::shared_ptr<platform::DnsSdRegistration> withdrawn;
  {
    std::lock_guard lock(mutex_);
    // The listener moves to cancelledListener_ so it stays alive until it reports cancelled. A
    // previously cancelled listener that has not yet reported is released when this returns.
    if (listener_) {
      cancelled = listener_;
      earlierCancelled = std::exchange(cancelledListener_, std::move(listener_));
    }
    withdrawn = std::exchange(registration_, nullptr);
    publication_ += 1;
    publicationFailed_ = false;
  }
  // cancel() is called outside the lock. Its cancelled report then arrives on the queue and
  // becomes stopped.
  if (cancelled) cancelled->cancel();
}

void ReceiverAdvertiser::report(const DiscoveryState& state) const {
  if (onStateChange) onStateChange(state);
}

void ReceiverAdvertiser::handleListenerState(const std::shared_ptr<platform::TcpListener>& listener,
                                             const ListenerState& state) {
  std::optional<DiscoveryState> reported;
  // The port is read before the lock is taken, because the listener is not called under it.
  const auto port = listener && state.kind == ListenerState::Kind::ready ? listener->port() : std::nullopt;
  std::optional<Publication> publication;
  std::shared_ptr<platform::TcpListener> released;
  {
    std::lock_guard lock(mutex_);
    switch (state.kind) {
      case ListenerState::Kind::ready:
        // Publication happens only for the current listener, only when no registration exists yet,
        // and only with a bound port. A ready report from a replaced listener, or a repeated
        // ready, publishes nothing.
        if (!listener || listener != listener_ || registration_ || !port) break;
        publication = beginPublicationLocked();
        break;
      case ListenerState::Kind::failed:
        if (listener && listener == listener_) {
          // A failure without an error value is reported with an empty text.
          reported = DiscoveryState::failed(state.error ? std::string(describe(*state.error)) : std::string());
        }
        break;
      case ListenerState::Kind::cancelled:
        if (listener && listener == cancelledListener_) released = std::exchange(cancelledListener_, nullptr);
        // Stopped is reported for any cancelled report, including one whose listener has already
        // gone (a null listener).
        reported = DiscoveryState::stopped();
        break;
    }
  }
  // Both publish() and report() run after the lock is released.
  if (publication) publish(*port, std::move(*publication));
  if (reported) report(*reported);
}

void ReceiverAdvertiser::handleRegistrationEvent(std::uint64_t publication, const DnsSdRegistrationEvent& event) {
  {
    std::lock_guard lock(mutex_);
    // Events are dropped if they belong to a publication that is no longer current, if no
    // registration is held, or if the registration has already failed. This keeps a failed
    // registration quiet until publishAgain() replaces it.
    if (publication != publication_ || !registration_ || publicationFailed_) return;
    // Setting the flag under the lock is what lets publishAgain() go ahead, and it silences any
    // further events from this registration.
    if (event.kind == DnsSdRegistrationEvent::Kind::failed) publicationFailed_ = true;
  }
  switch (event.kind) {
    case DnsSdRegistrationEvent::Kind::registering: report(DiscoveryState::waiting()); break;
    case DnsSdRegistrationEvent::Kind::established: report(DiscoveryState::ready()); break;
    // Registration goes on under the new name and reports established later.
    case DnsSdRegistrationEvent::Kind::renamed: break;
    // The listener is not the responder's: it keeps serving hosts that come
    // to the receiver's address directly.
    case DnsSdRegistrationEvent::Kind::failed: report(DiscoveryState::unpublished(event.text)); break;
  }
}

}  // namespace quorvex
