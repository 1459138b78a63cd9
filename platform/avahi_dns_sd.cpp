// DNS-SD over the Avahi daemon. Avahi's client runs on its own threaded poll;
// every Avahi call made from another thread holds the poll's lock, and every
// callback of the poll thread only posts a report to the operation's executor.
#include <net/if.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "platform/dns_sd.h"

namespace quorvex::platform {
namespace {

// Holds the threaded poll's lock for its own lifetime, so a call into Avahi from another thread
// cannot interleave with the poll thread; it cannot be copied, so the lock is released exactly
// once.
class PollLock {
 public:
  explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  AvahiThreadedPoll* poll_;
};

struct StringList {
  AvahiStringList* list = nullptr;
  explicit StringList(const std::optional<TxtRecord>& record) {
    if (!record) return;
    // Each key and value pair becomes one "key=value" entry; an absent record leaves the list
    // null.
    for (const auto& [key, value] : *record) list = avahi_string_list_add_pair(list, key.c_str(), value.c_str());
  }
  ~StringList() { avahi_string_list_free(list); }
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
};

// Copies a resolved TXT list into a TxtRecord with lowercased keys, so "Model" and "model" are
// looked up alike; an entry without '=' gets an empty value, and an entry Avahi cannot split is
// skipped.
TxtRecord txtRecordOf(AvahiStringList* list) {
  TxtRecord record;
  for (AvahiStringList* entry = list; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
    char* key = nullptr;
    char* value = nullptr;
    std::size_t size = 0;
    if (avahi_string_list_get_pair(entry, &key, &value, &size) < 0) continue;
    std::string name(key);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    record.emplace(std::move(name), value != nullptr ? std::string(value, size) : std::string());
    avahi_free(key);
    avahi_free(value);
  }
  return record;
}

// Any protocol other than IPv6, AVAHI_PROTO_UNSPEC included, counts as IPv4.
IpProtocol protocolOf(AvahiProtocol protocol) {
  return protocol == AVAHI_PROTO_INET6 ? IpProtocol::ipv6 : IpProtocol::ipv4;
}

AvahiProtocol avahiProtocolOf(IpProtocol protocol) {
  return protocol == IpProtocol::ipv6 ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
}

// What an operation hears of the client's life. All calls hold the poll lock.
class ClientUser {
 public:
  virtual ~ClientUser() = default;
  // The daemon (re)registers its host name: published entries must wait.
  virtual void clientSuspended() {}
  virtual void clientRunning() {}
  // The connection to the daemon is lost; the client's objects are void.
  virtual void clientFailed(const std::string& failure) = 0;
};

// Owns the threaded poll and the one client that all operations share. Each operation keeps a
// shared_ptr to it, so the poll and client outlive every registration and lookup, and it joins
// users_ to hear of the client's state.
class AvahiDnsSd final : public DnsSd, public std::enable_shared_from_this<AvahiDnsSd> {
 public:
  explicit AvahiDnsSd(NetworkInterfaces interfaces) : interfaces_(std::move(interfaces)) {
    poll_ = avahi_threaded_poll_new();
    // Construction throws instead of returning, so a constructed object always has a started poll
    // thread.
    if (poll_ == nullptr || avahi_threaded_poll_start(poll_) < 0) throw std::bad_alloc();
  }

  ~AvahiDnsSd() override {
    // The poll thread is stopped before the client and poll are freed, so no callback runs during
    // the teardown.
    avahi_threaded_poll_stop(poll_);
    if (client_ != nullptr) avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
  }

  std::unique_ptr<DnsSdRegistration> publish(DnsSdService service, std::uint16_t port, InterfaceFilter filter,
                                             std::shared_ptr<Executor> queue, RegistrationHandler handler) override;
  std::unique_ptr<DnsSdOperation> browse(std::string type, std::shared_ptr<Executor> queue,
                                         DnsSdBrowseHandlers handlers) override;
  std::unique_ptr<DnsSdOperation> resolve(DnsSdServiceInstance instance, std::shared_ptr<Executor> queue,
                                          DnsSdResolveHandlers handlers) override;

  AvahiThreadedPoll* poll() const { return poll_; }

  // The following hold the poll lock.
  void addUser(ClientUser* user) { users_.insert(user); }
  void removeUser(ClientUser* user) { users_.erase(user); }

  // The running client, connecting first when there is none or the last one
  // failed; null with the daemon's description in `failure` when it cannot.
  AvahiClient* clientLocked(std::string& failure) {
    // A live client is reused; after a failure the old one is freed and a new connection tried, so
    // a restarted daemon is found by the next operation that asks.
    if (client_ != nullptr && !clientFailed_) return client_;
    if (client_ != nullptr) {
      avahi_client_free(client_);
      client_ = nullptr;
    }
    clientFailed_ = false;
    int error = 0;
    AvahiClient* client =
        avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &AvahiDnsSd::onClientState, this, &error);
    // A state callback from inside a failing avahi_client_new may already have stored the client;
    // clearing it keeps client_ from naming an object Avahi did not hand back.
    if (client == nullptr) {
      client_ = nullptr;
      failure = avahi_strerror(error);
      return nullptr;
    }
    client_ = client;
    return client_;
  }

  NetworkInterface interfaceAt(AvahiIfIndex index) const {
    char name[IF_NAMESIZE] = {};
    // A negative index such as AVAHI_IF_UNSPEC, or one the kernel no longer knows, gives an
    // unnamed interface of type other, with index 0 or the raw index.
    if (index < 0 || if_indextoname(static_cast<unsigned>(index), name) == nullptr) {
      return NetworkInterface{{}, InterfaceType::other, index < 0 ? 0u : static_cast<std::uint32_t>(index)};
    }
    return NetworkInterface{name, interfaces_.typeOf(name), static_cast<std::uint32_t>(index)};
  }

  // The interfaces to publish on: all of them (which also covers interfaces
  // that appear later) when the filter refuses none, else the allowed ones.
  std::vector<AvahiIfIndex> publicationInterfaces(const InterfaceFilter& filter) const {
    std::vector<AvahiIfIndex> allowed;
    bool refusedAny = false;
    // When if_nameindex fails, refusedAny stays false and the service is published on every
    // interface.
    if (struct if_nameindex* list = if_nameindex()) {
      for (struct if_nameindex* entry = list; entry->if_index != 0; ++entry) {
        const NetworkInterface interface{entry->if_name, interfaces_.typeOf(entry->if_name), entry->if_index};
        if (filter(interface)) {
          allowed.push_back(static_cast<AvahiIfIndex>(entry->if_index));
        } else {
          refusedAny = true;
        }
      }
      if_freenameindex(list);
    }
    if (!refusedAny) return {AVAHI_IF_UNSPEC};
    // A filter that refuses some interfaces and allows none yields an empty list, and
    // addServices() then publishes nothing.
    return allowed;
  }

 private:
  static void onClientState(AvahiClient* client, AvahiClientState state, void* context) {
    auto* self = static_cast<AvahiDnsSd*>(context);
    // The first report can come from inside avahi_client_new, before it returns.
    self->client_ = client;
    // Users are notified from a copy, so the set can change while the loop runs without
    // invalidating it.
    const std::set<ClientUser*> users = self->users_;
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        for (ClientUser* user : users) user->clientRunning();
        break;
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
        for (ClientUser* user : users) user->clientSuspended();
        break;
      case AVAHI_CLIENT_FAILURE: {
        // Marking the failure makes the next clientLocked() free this client and connect anew.
        self->clientFailed_ = true;
        const std::string failure = avahi_strerror(avahi_client_errno(client));
        for (ClientUser* user : users) user->clientFailed(failure);
        break;
      }
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  NetworkInterfaces interfaces_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  bool clientFailed_ = false;
  std::set<ClientUser*> users_;
};

// One published service: an Avahi entry group holding the service on each chosen interface,
// emptied and refilled when the daemon suspends, a name collides or the name changes, with every
// event posted to the caller's executor.
class AvahiRegistration final : public DnsSdRegistration, public ClientUser {
 public:
  AvahiRegistration(std::shared_ptr<AvahiDnsSd> owner, DnsSdService service, std::uint16_t port,
                    InterfaceFilter filter, const std::shared_ptr<Executor>& queue, DnsSd::RegistrationHandler handler)
      : owner_(std::move(owner)),
        service_(std::move(service)),
        port_(port),
        filter_(std::move(filter)),
        delivery_(queue),
        handler_(std::move(handler)) {}

  // The delivery is closed first; leaving the users and freeing the group under the poll lock then
  // stops Avahi from calling into this object. After a client failure group_ is already null,
  // since the group went with the client.
  ~AvahiRegistration() override {
    delivery_.close();
    PollLock lock(owner_->poll());
    owner_->removeUser(this);
    if (group_ != nullptr) avahi_entry_group_free(group_);
  }

  void begin() {
    PollLock lock(owner_->poll());
    owner_->addUser(this);
    std::string failure;
    AvahiClient* client = owner_->clientLocked(failure);
    if (client == nullptr) return fail(failure);
    report({DnsSdRegistrationEvent::Kind::registering, {}});
    // When the client is not yet running, clientRunning() adds the services later.
    if (avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING && !added_) addServices(client);
  }

  void update(DnsSdService service) override {
    PollLock lock(owner_->poll());
    const bool renamed = service.name != service_.name;
    const bool txtChanged = service.txtRecord != service_.txtRecord;
    // A new name restarts from the name asked for, dropping any alternative taken after a
    // collision.
    if (renamed) renamedTo_.clear();
    service_.name = std::move(service.name);
    service_.txtRecord = std::move(service.txtRecord);
    // Before the first successful add, the new name and TXT record just wait for addServices().
    if (failed_ || group_ == nullptr || !added_) return;
    if (renamed) {
      avahi_entry_group_reset(group_);
      added_ = false;
      report({DnsSdRegistrationEvent::Kind::registering, {}});
      addServices(avahi_entry_group_get_client(group_));
      return;
    }
    if (!txtChanged) return;
    StringList txt(service_.txtRecord);
    // A TXT-only change is updated in place on the interfaces the last add used; the first error
    // fails the whole registration.
    for (AvahiIfIndex index : interfaces_) {
      const int result = avahi_entry_group_update_service_txt_strlst(
          group_, index, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), currentName().c_str(), service_.type.c_str(),
          nullptr, txt.list);
      if (result < 0) return fail(avahi_strerror(result));
    }
  }

  // While the daemon re-registers its host name, the group is emptied and the registration reports
  // registering; clientRunning() adds it again.
  void clientSuspended() override {
    if (failed_ || group_ == nullptr) return;
    avahi_entry_group_reset(group_);
    added_ = false;
    report({DnsSdRegistrationEvent::Kind::registering, {}});
  }

  void clientRunning() override {
    // added_ keeps a repeated running report from adding the services twice.
    if (failed_ || added_) return;
    std::string ignored;
    if (AvahiClient* client = owner_->clientLocked(ignored)) addServices(client);
  }

  void clientFailed(const std::string& failure) override {
    group_ = nullptr;  // freed with the client
    fail(failure);
  }

 private:
  const std::string& currentName() const { return renamedTo_.empty() ? service_.name : renamedTo_; }

  void report(DnsSdRegistrationEvent event) {
    delivery_.post([handler = handler_, event = std::move(event)] { handler(event); });
  }

  // Only the first failure is reported; after it update(), clientSuspended() and clientRunning()
  // do nothing.
  void fail(const std::string& failure) {
    if (failed_) return;
    failed_ = true;
    report({DnsSdRegistrationEvent::Kind::failed, failure});
  }

  void rename() {
    // The alternative is derived from the name currently held, so repeated collisions go Name,
    // Name #2, Name #3.
    char* alternative = avahi_alternative_service_name(currentName().c_str());
    renamedTo_ = alternative;
    avahi_free(alternative);
    report({DnsSdRegistrationEvent::Kind::renamed, renamedTo_});
  }

  // Adds the service on each interface and commits; a name already taken by a
  // local service is replaced by Avahi's alternative ("Name #2") at once.
  void addServices(AvahiClient* client) {
    if (group_ == nullptr) {
      group_ = avahi_entry_group_new(client, &AvahiRegistration::onGroupState, this);
      if (group_ == nullptr) return fail(avahi_strerror(avahi_client_errno(client)));
    }
    // The interfaces are worked out anew on each add, so a re-add after a suspension or collision
    // follows the current interface list and filter.
    interfaces_ = owner_->publicationInterfaces(filter_);
    // With no allowed interface there is nothing to announce: the service
    // stays registering, as a listener without a usable path waits.
    if (interfaces_.empty()) return;
    StringList txt(service_.txtRecord);
    for (std::size_t i = 0; i < interfaces_.size(); ++i) {
      const int result = avahi_entry_group_add_service_strlst(
          group_, interfaces_[i], AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), currentName().c_str(),
          service_.type.c_str(), nullptr, nullptr, port_, txt.list);
      if (result == AVAHI_ERR_COLLISION) {
        avahi_entry_group_reset(group_);
        rename();
        // After a local collision the group is emptied and the loop restarts from the first
        // interface under the new name: setting i to the largest size_t makes ++i wrap to 0.
        i = static_cast<std::size_t>(-1);
        continue;
      }
      if (result < 0) return fail(avahi_strerror(result));
    }
    if (const int result = avahi_entry_group_commit(group_); result < 0) return fail(avahi_strerror(result));
    // Set only after a successful commit; the established report comes later through
    // onGroupState().
    added_ = true;
  }

  static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
    auto* self = static_cast<AvahiRegistration*>(context);
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        self->report({DnsSdRegistrationEvent::Kind::established, {}});
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Another host holds the name: take the alternative and announce again.
        avahi_entry_group_reset(group);
        self->added_ = false;
        self->rename();
        // group_ is still set, so addServices() reuses the emptied group and adds it again under
        // the alternative name.
        self->addServices(avahi_entry_group_get_client(group));
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->fail(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  std::shared_ptr<AvahiDnsSd> owner_;
  DnsSdService service_;  // the name asked for
  std::string renamedTo_;  // the name held after collisions, if any
  const std::uint16_t port_;
  const InterfaceFilter filter_;
  DnsSdDelivery delivery_;
  const DnsSd::RegistrationHandler handler_;
  AvahiEntryGroup* group_ = nullptr;
  std::vector<AvahiIfIndex> interfaces_;
  bool added_ = false;
  bool failed_ = false;
};

// What a browse and a resolve share: one Avahi lookup object, reports posted
// to the operation's executor, and a failure that is reported once.
template <class Lookup, int (*freeLookup)(Lookup*), class Handlers>
class AvahiLookup : public DnsSdOperation, public ClientUser {
 public:
  // The lookup was freed with the client, so end() must not free it again.
  void clientFailed(const std::string& failure) override {
    lookup_ = nullptr;  // freed with the client
    fail(failure);
  }

 protected:
  AvahiLookup(std::shared_ptr<AvahiDnsSd> owner, const std::shared_ptr<Executor>& queue, Handlers handlers)
      : owner_(std::move(owner)), delivery_(queue), handlers_(std::move(handlers)) {}

  // Joins the client's users and opens the lookup with `make(client)`; false,
  // with the failure reported, when the daemon or Avahi refuses. The caller
  // holds the poll lock.
  template <class Make>
  bool open(Make make) {
    // Joining the users before connecting lets a state report made during avahi_client_new reach
    // this operation.
    owner_->addUser(this);
    std::string failure;
    AvahiClient* client = owner_->clientLocked(failure);
    if (client == nullptr) {
      fail(failure);
      return false;
    }
    lookup_ = make(client);
    if (lookup_ == nullptr) {
      fail(avahi_strerror(avahi_client_errno(client)));
      return false;
    }
    return true;
  }

  // The first thing the final class's destructor does: until the operation
  // has left the client, the poll thread may still call into it, so none of
  // it may be torn down before.
  void end() {
    delivery_.close();
    PollLock lock(owner_->poll());
    owner_->removeUser(this);
    // Freeing the lookup under the lock ends its callbacks, which carry this object as their
    // context.
    if (lookup_ != nullptr) freeLookup(lookup_);
  }

  // Only the first failure is posted, whether it comes from the daemon, the lookup or the client.
  void fail(const std::string& failure) {
    if (failed_) return;
    failed_ = true;
    delivery_.post([onFailed = handlers_.onFailed, failure] { onFailed(failure); });
  }

  std::shared_ptr<AvahiDnsSd> owner_;
  DnsSdDelivery delivery_;
  const Handlers handlers_;

 private:
  Lookup* lookup_ = nullptr;
  bool failed_ = false;
};

// Browses every interface and protocol for one service type and posts each instance that is added
// or removed.
class AvahiBrowse final : public AvahiLookup<AvahiServiceBrowser, avahi_service_browser_free, DnsSdBrowseHandlers> {
 public:
  AvahiBrowse(std::shared_ptr<AvahiDnsSd> owner, std::string type, const std::shared_ptr<Executor>& queue,
              DnsSdBrowseHandlers handlers)
      : AvahiLookup(std::move(owner), queue, std::move(handlers)), type_(std::move(type)) {}

  ~AvahiBrowse() override { end(); }

  void begin() {
    PollLock lock(owner_->poll());
    const bool opened = open([this](AvahiClient* client) {
      return avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(), nullptr,
                                       AvahiLookupFlags(0), &AvahiBrowse::onEvent, this);
    });
    // onReady is posted only when the browser exists; a failed open has posted onFailed instead.
    if (opened) delivery_.post([onReady = handlers_.onReady] { onReady(); });
  }

 private:
  static void onEvent(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                      AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                      AvahiLookupResultFlags, void* context) {
    auto* self = static_cast<AvahiBrowse*>(context);
    switch (event) {
      case AVAHI_BROWSER_NEW:
      case AVAHI_BROWSER_REMOVE: {
        // The instance keeps the interface and protocol it was seen on, which a later resolve uses
        // to target the same path.
        DnsSdServiceInstance instance{name, type, domain, self->owner_->interfaceAt(interface), protocolOf(protocol)};
        const auto& handler = event == AVAHI_BROWSER_NEW ? self->handlers_.onAdded : self->handlers_.onRemoved;
        self->delivery_.post([handler, instance = std::move(instance)] { handler(instance); });
        break;
      }
      case AVAHI_BROWSER_FAILURE:
        self->fail(avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(browser))));
        break;
      // These mark the end of a burst of cached or network results; nothing is reported for them.
      case AVAHI_BROWSER_ALL_FOR_NOW:
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
  }

  const std::string type_;
};

// Resolves one instance on the interface and protocol it was browsed on, reporting the host name,
// port, interface and TXT record; the host's address is looked up over either protocol and not
// passed on.
class AvahiResolve final
    : public AvahiLookup<AvahiServiceResolver, avahi_service_resolver_free, DnsSdResolveHandlers> {
 public:
  AvahiResolve(std::shared_ptr<AvahiDnsSd> owner, DnsSdServiceInstance instance,
               const std::shared_ptr<Executor>& queue, DnsSdResolveHandlers handlers)
      : AvahiLookup(std::move(owner), queue, std::move(handlers)), instance_(std::move(instance)) {}

  ~AvahiResolve() override { end(); }

  void begin() {
    PollLock lock(owner_->poll());
    // Unlike a browse, nothing is posted when the resolver opens; the first report is a resolution
    // or a failure.
    open([this](AvahiClient* client) {
      return avahi_service_resolver_new(
          client, static_cast<AvahiIfIndex>(instance_.interface.index), avahiProtocolOf(instance_.protocol),
          instance_.name.c_str(), instance_.type.c_str(), instance_.domain.c_str(), AVAHI_PROTO_UNSPEC,
          AvahiLookupFlags(0), &AvahiResolve::onEvent, this);
    });
  }

 private:
  static void onEvent(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                      const char*, const char*, const char*, const char* hostName, const AvahiAddress*,
                      uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* context) {
    auto* self = static_cast<AvahiResolve*>(context);
    if (event == AVAHI_RESOLVER_FAILURE) {
      return self->fail(avahi_strerror(avahi_client_errno(avahi_service_resolver_get_client(resolver))));
    }
    // A missing host name becomes an empty string; the TXT list is copied here, inside the
    // callback, since the list is Avahi's.
    DnsSdResolution resolution{hostName != nullptr ? hostName : "", port, self->owner_->interfaceAt(interface),
                               txtRecordOf(txt)};
    self->delivery_.post([onResolved = self->handlers_.onResolved, resolution = std::move(resolution)] {
      onResolved(resolution);
    });
  }

  const DnsSdServiceInstance instance_;
};

std::unique_ptr<DnsSdRegistration> AvahiDnsSd::publish(DnsSdService service, std::uint16_t port,
                                                       InterfaceFilter filter, std::shared_ptr<Executor> queue,
                                                       RegistrationHandler handler) {
  // shared_from_this needs this object to be owned by a shared_ptr, as makeAvahiDnsSd arranges;
  // begin() runs only after construction, so the registration is complete before it joins the
  // users.
  auto registration = std::make_unique<AvahiRegistration>(shared_from_this(), std::move(service), port,
                                                          std::move(filter), queue, std::move(handler));
  registration->begin();
  return registration;
}

std::unique_ptr<DnsSdOperation> AvahiDnsSd::browse(std::string type, std::shared_ptr<Executor> queue,
                                                   DnsSdBrowseHandlers handlers) {
  auto browse = std::make_unique<AvahiBrowse>(shared_from_this(), std::move(type), queue, std::move(handlers));
  browse->begin();
  return browse;
}

std::unique_ptr<DnsSdOperation> AvahiDnsSd::resolve(DnsSdServiceInstance instance, std::shared_ptr<Executor> queue,
                                                    DnsSdResolveHandlers handlers) {
  auto resolve = std::make_unique<AvahiResolve>(shared_from_this(), std::move(instance), queue, std::move(handlers));
  resolve->begin();
  return resolve;
}

}  // namespace

std::shared_ptr<DnsSd> makeAvahiDnsSd(NetworkInterfaces interfaces) {
  // Made as a shared_ptr because publish(), browse() and resolve() hand each operation a
  // shared_from_this() reference to it.
  return std::make_shared<AvahiDnsSd>(std::move(interfaces));
}

}  // namespace quorvex::platform
