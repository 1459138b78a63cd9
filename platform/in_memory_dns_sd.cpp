// The in-memory responder: one table of what is visible, and a diff of it
// after every change told to the browsers and resolvers that are running.
#include "platform/in_memory_dns_sd.h"

#include <utility>

namespace quorvex::platform {

// The owner is held weakly, so a handle does not keep the responder alive; a handle destroyed
// after the responder is gone only closes its delivery.
template <class Interface>
class InMemoryDnsSd::Handle : public Interface {
 public:
  // What the responder does when the handle goes: forget the operation.
  using End = void (InMemoryDnsSd::*)(std::uint64_t id);

  Handle(std::weak_ptr<InMemoryDnsSd> owner, std::uint64_t id, std::shared_ptr<DnsSdDelivery> delivery, End end)
      : owner_(std::move(owner)), id_(id), delivery_(std::move(delivery)), end_(end) {}
  // The delivery is closed before the owner is told, and the end member takes the responder's
  // mutex itself.
  ~Handle() override {
    delivery_->close();
    if (auto owner = owner_.lock()) (owner.get()->*end_)(id_);
  }

 protected:
  std::weak_ptr<InMemoryDnsSd> owner_;
  std::uint64_t id_;

 private:
  std::shared_ptr<DnsSdDelivery> delivery_;
  End end_;
};

class InMemoryDnsSd::Registration final : public Handle<DnsSdRegistration> {
 public:
  Registration(std::weak_ptr<InMemoryDnsSd> owner, std::uint64_t id, std::shared_ptr<DnsSdDelivery> delivery)
      : Handle(std::move(owner), id, std::move(delivery), &InMemoryDnsSd::endRegistration) {}
  // Forwards to updateRegistration under the responder's lock; once the responder is gone, the
  // update is dropped.
  void update(DnsSdService service) override {
    if (auto owner = owner_.lock()) owner->updateRegistration(id_, std::move(service));
  }
};

namespace {

// An operation that could not begin: it only carries its failure report.
class FailedOperation final : public DnsSdOperation, public DnsSdRegistration {
 public:
  // Serves publish() as well as browse() and resolve(), since it implements both interfaces; it
  // owns only the delivery, and update() does nothing.
  explicit FailedOperation(std::shared_ptr<DnsSdDelivery> delivery) : delivery_(std::move(delivery)) {}
  ~FailedOperation() override { delivery_->close(); }
  void update(DnsSdService) override {}

 private:
  std::shared_ptr<DnsSdDelivery> delivery_;
};

// A browse or resolve begun while no responder runs.
std::unique_ptr<DnsSdOperation> notRunning(std::shared_ptr<DnsSdDelivery> delivery,
                                           std::function<void(const std::string& failure)> onFailed) {
  // The failure is posted, not called, so it arrives through the executor after the caller already
  // holds the returned handle.
  delivery->post([onFailed = std::move(onFailed)] { onFailed(std::string(InMemoryDnsSd::notRunningText)); });
  return std::make_unique<FailedOperation>(std::move(delivery));
}

}  // namespace

InMemoryDnsSd::InMemoryDnsSd() : localInterfaces_{{"lo", InterfaceType::loopback, 1}} {}

void InMemoryDnsSd::setLocalInterfaces(std::vector<NetworkInterface> interfaces) {
  std::lock_guard lock(mutex_);
  localInterfaces_ = std::move(interfaces);
  // The interface set decides where local registrations appear, so browsers are told of the
  // instances this adds or removes.
  announceChangesLocked();
}

void InMemoryDnsSd::setRunning(bool running) {
  std::lock_guard lock(mutex_);
  // Only operations started later are affected; running ones go on, and nothing is announced.
  running_ = running;
}

void InMemoryDnsSd::addRemoteService(const DnsSdServiceInstance& instance, std::optional<TxtRecord> txtRecord,
                                     std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // The host is the instance name plus ".remote.local", for example "Pi" becomes
  // "Pi.remote.local"; replacing an entry with equal values posts nothing, because
  // announceChangesLocked compares resolutions.
  remote_[instance] = DnsSdResolution{instance.name + ".remote.local", port, instance.interface, std::move(txtRecord)};
  announceChangesLocked();
}

void InMemoryDnsSd::removeRemoteService(const DnsSdServiceInstance& instance) {
  std::lock_guard lock(mutex_);
  remote_.erase(instance);
  announceChangesLocked();
}

// Reports only: the entries stay, so registrationCount() is unchanged and later diffs still reach
// them.
void InMemoryDnsSd::failRegistrations(const std::string& text) {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : registrations_) {
    entry.delivery->post([handler = entry.handler, text] {
      handler({DnsSdRegistrationEvent::Kind::failed, text});
    });
  }
}

// Only browses are told; resolves are left untouched.
void InMemoryDnsSd::failBrowses(const std::string& text) {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : browses_) {
    entry.delivery->post([onFailed = entry.handlers.onFailed, text] { onFailed(text); });
  }
}

std::vector<InMemoryDnsSd::Publication> InMemoryDnsSd::publications() const {
  std::lock_guard lock(mutex_);
  std::vector<Publication> result;
  // registrations_ is keyed by increasing ids, which gives publishing order; each entry's filter
  // is applied to the current local interfaces.
  for (const auto& [id, entry] : registrations_) {
    Publication publication{entry.service, entry.port, {}};
    for (const NetworkInterface& interface : localInterfaces_) {
      if (entry.filter(interface)) publication.interfaces.push_back(interface);
    }
    result.push_back(std::move(publication));
  }
  return result;
}

std::size_t InMemoryDnsSd::registrationCount() const {
  std::lock_guard lock(mutex_);
  return registrations_.size();
}

std::size_t InMemoryDnsSd::browseCount() const {
  std::lock_guard lock(mutex_);
  return browses_.size();
}

std::size_t InMemoryDnsSd::resolveCount() const {
  std::lock_guard lock(mutex_);
  return resolves_.size();
}

std::unique_ptr<DnsSdRegistration> InMemoryDnsSd::publish(DnsSdService service, std::uint16_t port,
                                                          InterfaceFilter filter, std::shared_ptr<Executor> queue,
                                                          RegistrationHandler handler) {
  auto delivery = std::make_shared<DnsSdDelivery>(queue);
  std::lock_guard lock(mutex_);
  // A refused publish takes no id and is not counted; its handler learns of the failure through
  // its executor.
  if (!running_) {
    delivery->post([handler = std::move(handler)] {
      handler({DnsSdRegistrationEvent::Kind::failed, std::string(notRunningText)});
    });
    return std::make_unique<FailedOperation>(std::move(delivery));
  }
  // One counter gives ids to registrations, browses and resolves alike.
  const std::uint64_t id = nextID_++;
  registrations_.emplace(id, RegistrationEntry{std::move(service), port, std::move(filter), delivery, std::move(handler)});
  // Registers first, so any rename is in place before browsers are told of the new instance.
  registerLocked(id);
  announceChangesLocked();
  return std::make_unique<Registration>(weak_from_this(), id, std::move(delivery));
}

std::unique_ptr<DnsSdOperation> InMemoryDnsSd::browse(std::string type, std::shared_ptr<Executor> queue,
                                                      DnsSdBrowseHandlers handlers) {
  auto delivery = std::make_shared<DnsSdDelivery>(queue);
  std::lock_guard lock(mutex_);
  if (!running_) return notRunning(std::move(delivery), std::move(handlers.onFailed));
  const std::uint64_t id = nextID_++;
  // onReady is posted before the instances already announced, and the entry is stored afterwards;
  // later changes reach it through announceChangesLocked.
  delivery->post([onReady = handlers.onReady] { onReady(); });
  for (const auto& [instance, resolution] : announced_) {
    if (instance.type == type) delivery->post([onAdded = handlers.onAdded, found = instance] { onAdded(found); });
  }
  browses_.emplace(id, BrowseEntry{std::move(type), delivery, std::move(handlers)});
  return std::make_unique<Handle<DnsSdOperation>>(weak_from_this(), id, std::move(delivery),
                                                  &InMemoryDnsSd::endBrowse);
}

std::unique_ptr<DnsSdOperation> InMemoryDnsSd::resolve(DnsSdServiceInstance instance, std::shared_ptr<Executor> queue,
                                                       DnsSdResolveHandlers handlers) {
  auto delivery = std::make_shared<DnsSdDelivery>(queue);
  std::lock_guard lock(mutex_);
  if (!running_) return notRunning(std::move(delivery), std::move(handlers.onFailed));
  const std::uint64_t id = nextID_++;
  // Answered from the last announced state. A miss posts notFoundText, but the entry is still
  // kept, so if the instance later appears, announceChangesLocked posts onResolved.
  if (const auto found = announced_.find(instance); found != announced_.end()) {
    delivery->post([onResolved = handlers.onResolved, resolution = found->second] { onResolved(resolution); });
  } else {
    delivery->post([onFailed = handlers.onFailed] { onFailed(std::string(notFoundText)); });
  }
  resolves_.emplace(id, ResolveEntry{std::move(instance), delivery, std::move(handlers)});
  return std::make_unique<Handle<DnsSdOperation>>(weak_from_this(), id, std::move(delivery),
                                                  &InMemoryDnsSd::endResolve);
}

InMemoryDnsSd::Visible InMemoryDnsSd::visibleLocked() const {
  // Remote services first; a local registration with the same instance key overwrites the remote
  // one. Each local one appears once per interface its filter accepts, as IPv4 in domain "local".
  Visible visible = remote_;
  for (const auto& [id, entry] : registrations_) {
    for (const NetworkInterface& interface : localInterfaces_) {
      if (!entry.filter(interface)) continue;
      DnsSdServiceInstance instance{entry.service.name, entry.service.type, "local", interface, IpProtocol::ipv4};
      visible[instance] = DnsSdResolution{std::string(localHostName), entry.port, interface, entry.service.txtRecord};
    }
  }
  return visible;
}

void InMemoryDnsSd::announceChangesLocked() {
  Visible now = visibleLocked();
  for (const auto& [id, browse] : browses_) {
    // For each browse, removals are posted before additions, and only for its exact type.
    for (const auto& [instance, resolution] : announced_) {
      if (instance.type == browse.type && !now.contains(instance)) {
        browse.delivery->post([onRemoved = browse.handlers.onRemoved, gone = instance] { onRemoved(gone); });
      }
    }
    for (const auto& [instance, resolution] : now) {
      if (instance.type == browse.type && !announced_.contains(instance)) {
        browse.delivery->post([onAdded = browse.handlers.onAdded, found = instance] { onAdded(found); });
      }
    }
  }
  for (const auto& [id, resolve] : resolves_) {
    const auto current = now.find(resolve.instance);
    // Resolvers hear only of instances that are present and new or changed; a disappearance is not
    // reported to them.
    if (current == now.end()) continue;
    const auto previous = announced_.find(resolve.instance);
    if (previous == announced_.end() || previous->second != current->second) {
      resolve.delivery->post(
          [onResolved = resolve.handlers.onResolved, resolution = current->second] { onResolved(resolution); });
    }
  }
  // The new state becomes the baseline for the next diff.
  announced_ = std::move(now);
}

// except keeps a registration from colliding with its own entry; remote names count as taken on
// any interface.
bool InMemoryDnsSd::nameTakenLocked(const std::string& name, const std::string& type, std::uint64_t except) const {
  for (const auto& [id, entry] : registrations_) {
    if (id != except && entry.service.name == name && entry.service.type == type) return true;
  }
  for (const auto& [instance, resolution] : remote_) {
    if (instance.name == name && instance.type == type) return true;
  }
  return false;
}

void InMemoryDnsSd::registerLocked(std::uint64_t id) {
  RegistrationEntry& entry = registrations_.at(id);
  const auto report = [&entry](DnsSdRegistrationEvent event) {
    entry.delivery->post([handler = entry.handler, event = std::move(event)] { handler(event); });
  };
  // The three reports are posted together in this order, with renamed only on a collision.
  report({DnsSdRegistrationEvent::Kind::registering, {}});
  if (nameTakenLocked(entry.service.name, entry.service.type, id)) {
    const std::string base = entry.service.name;
    std::string candidate;
    // candidate.empty() forces the first pass: if "Kitchen" and "Kitchen #2" are taken, the loop
    // settles on "Kitchen #3".
    for (int n = 2; candidate.empty() || nameTakenLocked(candidate, entry.service.type, id); ++n) {
      candidate = base + " #" + std::to_string(n);
    }
    entry.service.name = candidate;
    report({DnsSdRegistrationEvent::Kind::renamed, candidate});
  }
  report({DnsSdRegistrationEvent::Kind::established, {}});
}

void InMemoryDnsSd::updateRegistration(std::uint64_t id, DnsSdService service) {
  std::lock_guard lock(mutex_);
  const auto found = registrations_.find(id);
  if (found == registrations_.end()) return;
  RegistrationEntry& entry = found->second;
  // Only the name and the TXT record are taken from service. The name is compared with the stored
  // one, which may already be a renamed "name #n".
  const bool renamed = entry.service.name != service.name;
  entry.service.txtRecord = std::move(service.txtRecord);
  if (renamed) {
    entry.service.name = std::move(service.name);
    // A changed name goes through registration again, reporting registering, a possible rename,
    // and established.
    registerLocked(id);
  }
  announceChangesLocked();
}

void InMemoryDnsSd::endRegistration(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  registrations_.erase(id);
  // Browsers see the instance removed; resolvers are not told.
  announceChangesLocked();
}

void InMemoryDnsSd::endBrowse(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Browses do not change what is visible, so nothing is announced.
  browses_.erase(id);
}

void InMemoryDnsSd::endResolve(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  resolves_.erase(id);
}

}  // namespace quorvex::platform
