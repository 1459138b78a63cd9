// Keeps the device's signing identity in one secret item, creating it the
// first time. The raw private key exists only in that item and in memory: it
// is never logged, shown or put in an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/pairing/device_identity.h"
#include "core/pairing/keychain_service.h"
#include "platform/secret_store.h"

namespace quorvex {

struct IdentityStoreError {
  enum class Kind { keychain, invalidStoredIdentity };
  Kind kind;
  std::int32_t status = 0;  // the store's raw status, for keychain

  friend bool operator==(const IdentityStoreError&, const IdentityStoreError&) = default;
};
std::string_view caseName(const IdentityStoreError& error);

class KeychainIdentityStore {
 public:
  KeychainIdentityStore(platform::SecretStore& secrets, std::string service = KeychainService::identityService(),
                        std::string account = std::string(KeychainService::identityAccount))
      : secrets_(secrets), service_(std::move(service)), account_(std::move(account)) {}

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

  // The stored identity, its item re-asserted private; or, when there is
  // none, a new one that is stored first. Throws Failure<IdentityStoreError>.
  // An unreadable item is left as it is, so every later call fails alike.
  DeviceIdentity loadOrCreate();

 private:
  std::optional<DeviceIdentity> load();
  void save(const DeviceIdentity& identity);
  void updateAccessibility();

  platform::SecretStore& secrets_;
  std::string service_;
  std::string account_;
};

}  // namespace quorvex
