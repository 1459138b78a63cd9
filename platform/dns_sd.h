// DNS-SD service discovery as the advertiser and the browser need it: publish
// a service on a set of interfaces, change it while it runs, browse a service
// type and resolve what is found. The production responder is the Avahi daemon
// (makeAvahiDnsSd); tests use InMemoryDnsSd.
//
// Every report of an operation is posted to the executor given when it began.
// Destroying an operation's handle ends it (a registration is withdrawn) and,
// when done on that executor, no report of it begins afterwards.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/executor.h"
#include "platform/network_interfaces.h"

namespace quorvex::platform {

// Keys to values. Keys are compared case-insensitively on the wire, so readers
// see them lower-cased; an entry without "=" reads as an empty value.
using TxtRecord = std::map<std::string, std::string>;

struct DnsSdService {
  std::string name;
  std::string type;
  // Absent: no TXT record. DNS-SD carries an empty record and a missing one
  // alike (one empty string), so the difference lives only here.
  std::optional<TxtRecord> txtRecord;

  friend bool operator==(const DnsSdService&, const DnsSdService&) = default;
};

// Whether a service is published on an interface.
using InterfaceFilter = std::function<bool(const NetworkInterface&)>;

struct DnsSdRegistrationEvent {
  // registering: (re)announcing. established: the name is ours. renamed: the
  // name collided with another service and registration goes on under the new
  // name in `text`. failed: the responder's description in `text`.
  enum class Kind { registering, established, renamed, failed };
  Kind kind;
  std::string text;

  friend bool operator==(const DnsSdRegistrationEvent&, const DnsSdRegistrationEvent&) = default;
};

// A published service; destroying it withdraws the service.
class DnsSdRegistration {
 public:
  virtual ~DnsSdRegistration() = default;
  // A changed name re-registers the service; a changed TXT record alone is
  // updated in place. The type is kept. Any thread.
  virtual void update(DnsSdService service) = 0;
};

// A running browse or resolve; destroying it stops it.
class DnsSdOperation {
 public:
  virtual ~DnsSdOperation() = default;
};

enum class IpProtocol { ipv4, ipv6 };

// One service instance as seen over one interface and one address family.
struct DnsSdServiceInstance {
  std::string name;
  std::string type;
  std::string domain;
  NetworkInterface interface;
  IpProtocol protocol = IpProtocol::ipv4;

  // The interface counts by its index, which is what the responder reports.
  friend std::strong_ordering operator<=>(const DnsSdServiceInstance& a, const DnsSdServiceInstance& b) {
    return std::tie(a.name, a.type, a.domain, a.interface.index, a.protocol) <=>
           std::tie(b.name, b.type, b.domain, b.interface.index, b.protocol);
  }
  friend bool operator==(const DnsSdServiceInstance& a, const DnsSdServiceInstance& b) { return (a <=> b) == 0; }
};

struct DnsSdBrowseHandlers {
  // Browsing runs (ready), or failed with the responder's description.
  std::function<void()> onReady;
  std::function<void(const std::string& failure)> onFailed;
  std::function<void(const DnsSdServiceInstance&)> onAdded;
  std::function<void(const DnsSdServiceInstance&)> onRemoved;
};

struct DnsSdResolution {
  std::string hostName;
  std::uint16_t port = 0;
  NetworkInterface interface;
  std::optional<TxtRecord> txtRecord;

  friend bool operator==(const DnsSdResolution&, const DnsSdResolution&) = default;
};

struct DnsSdResolveHandlers {
  // Called again whenever the service's records change.
  std::function<void(const DnsSdResolution&)> onResolved;
  std::function<void(const std::string& failure)> onFailed;
};

class DnsSd {
 public:
  using RegistrationHandler = std::function<void(const DnsSdRegistrationEvent&)>;

  virtual ~DnsSd() = default;
  // Publishes `service` at `port` in the default domain on every interface the
  // filter allows.
  virtual std::unique_ptr<DnsSdRegistration> publish(DnsSdService service, std::uint16_t port, InterfaceFilter filter,
                                                     std::shared_ptr<Executor> queue, RegistrationHandler handler) = 0;
  // Browses `type` in the default domain on every interface.
  virtual std::unique_ptr<DnsSdOperation> browse(std::string type, std::shared_ptr<Executor> queue,
                                                 DnsSdBrowseHandlers handlers) = 0;
  virtual std::unique_ptr<DnsSdOperation> resolve(DnsSdServiceInstance instance, std::shared_ptr<Executor> queue,
                                                  DnsSdResolveHandlers handlers) = 0;
};

// The Avahi daemon over its client library, reached on the D-Bus system bus
// (DBUS_SYSTEM_BUS_ADDRESS). Callbacks of Avahi's own thread are posted to
// each operation's executor. When the daemon is not running, every operation
// fails with Avahi's "Daemon not running"; a later operation connects again.
// `interfaces` names and classifies the interfaces the daemon reports.
std::shared_ptr<DnsSd> makeAvahiDnsSd(NetworkInterfaces interfaces = NetworkInterfaces());

// Posts an operation's reports to its executor until the operation is closed.
// Closing on the executor itself stops every report that has not begun.
class DnsSdDelivery {
 public:
  explicit DnsSdDelivery(const std::shared_ptr<Executor>& queue) : queue_(queue) {}

  void post(Task task) {
    if (closed_->load(std::memory_order_acquire)) return;
    if (const std::shared_ptr<Executor> queue = queue_.lock()) {
      queue->post([closed = closed_, task = std::move(task)] {
        if (!closed->load(std::memory_order_acquire)) task();
      });
    }
  }
  void close() { closed_->store(true, std::memory_order_release); }

 private:
  std::weak_ptr<Executor> queue_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorvex::platform
