// A DNS-SD responder held in memory, for tests: services published through it
// appear on the interfaces it is given, services of other devices are added by
// hand, and every report is posted to the operation's executor, so a test's
// ManualExecutor decides when each arrives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dns_sd.h"

namespace quorvex::platform {

class InMemoryDnsSd final : public DnsSd, public std::enable_shared_from_this<InMemoryDnsSd> {
 public:
  // Avahi's own texts, so that tests read like the real responder's reports.
  static constexpr std::string_view notRunningText = "Daemon not running";
  static constexpr std::string_view notFoundText = "Timeout reached";
  static constexpr std::string_view localHostName = "responder.local";

  static std::shared_ptr<InMemoryDnsSd> create() { return std::shared_ptr<InMemoryDnsSd>(new InMemoryDnsSd()); }

  // The interfaces this machine publishes on; one loopback interface at first.
  void setLocalInterfaces(std::vector<NetworkInterface> interfaces);
  // While no responder runs, every new operation fails with notRunningText.
  void setRunning(bool running);
  // A service of another device seen over the instance's interface; adding
  // the same instance again replaces its TXT record (resolvers see the change).
  void addRemoteService(const DnsSdServiceInstance& instance, std::optional<TxtRecord> txtRecord,
                        std::uint16_t port = 51349);
  void removeRemoteService(const DnsSdServiceInstance& instance);
  // Reports failed with `text` to every live registration, or browse.
  void failRegistrations(const std::string& text);
  void failBrowses(const std::string& text);

  struct Publication {
    DnsSdService service;  // under the name it holds after any rename
    std::uint16_t port = 0;
    std::vector<NetworkInterface> interfaces;

    friend bool operator==(const Publication&, const Publication&) = default;
  };
  // The services published through this responder now, in publishing order.
  std::vector<Publication> publications() const;
  // Live operations of each kind, to show that owners release what they start.
  std::size_t registrationCount() const;
  std::size_t browseCount() const;
  std::size_t resolveCount() const;

  std::unique_ptr<DnsSdRegistration> publish(DnsSdService service, std::uint16_t port, InterfaceFilter filter,
                                             std::shared_ptr<Executor> queue, RegistrationHandler handler) override;
  std::unique_ptr<DnsSdOperation> browse(std::string type, std::shared_ptr<Executor> queue,
                                         DnsSdBrowseHandlers handlers) override;
  std::unique_ptr<DnsSdOperation> resolve(DnsSdServiceInstance instance, std::shared_ptr<Executor> queue,
                                          DnsSdResolveHandlers handlers) override;

 private:
  // The handle of a running operation; destroying it stops the operation's
  // reports, then the responder forgets the operation.
  template <class Interface>
  class Handle;
  class Registration;
  struct RegistrationEntry {
    DnsSdService service;
    std::uint16_t port;
    InterfaceFilter filter;
    std::shared_ptr<DnsSdDelivery> delivery;
    RegistrationHandler handler;
  };
  struct BrowseEntry {
    std::string type;
    std::shared_ptr<DnsSdDelivery> delivery;
    DnsSdBrowseHandlers handlers;
  };
  struct ResolveEntry {
    DnsSdServiceInstance instance;
    std::shared_ptr<DnsSdDelivery> delivery;
    DnsSdResolveHandlers handlers;
  };
  using Visible = std::map<DnsSdServiceInstance, DnsSdResolution>;

  InMemoryDnsSd();
  // Everything a browser can see now.
  Visible visibleLocked() const;
  // Tells browsers and resolvers what changed since the last call.
  void announceChangesLocked();
  bool nameTakenLocked(const std::string& name, const std::string& type, std::uint64_t except) const;
  // Registers entry `id` under its name or, when taken, the next free "name #n".
  void registerLocked(std::uint64_t id);
  void updateRegistration(std::uint64_t id, DnsSdService service);
  void endRegistration(std::uint64_t id);
  void endBrowse(std::uint64_t id);
  void endResolve(std::uint64_t id);

  mutable std::mutex mutex_;
  bool running_ = true;
  std::vector<NetworkInterface> localInterfaces_;
  std::map<DnsSdServiceInstance, DnsSdResolution> remote_;
  std::map<std::uint64_t, RegistrationEntry> registrations_;
  std::map<std::uint64_t, BrowseEntry> browses_;
  std::map<std::uint64_t, ResolveEntry> resolves_;
  Visible announced_;
  std::uint64_t nextID_ = 1;
};

}  // namespace quorvex::platform
