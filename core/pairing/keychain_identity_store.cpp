/*
 * Loads the device's signing identity from one secret-store item, or creates and stores a new one,
 * and turns store statuses into IdentityStoreError failures. loadOrCreate sets the order: it reads
 * first; a found item is then updated with no new bytes; a missing item leads to a fresh identity
 * saved by update-then-add. Raw key bytes read from the store are wiped when the read ends,
 * whether it succeeds or throws.
 */
#include "core/pairing/keychain_identity_store.h"

#include "platform/crypto.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

using platform::SecretStatus;

[[noreturn]] void failIdentityKeychain(SecretStatus status) {
  fail(IdentityStoreError{IdentityStoreError::Kind::keychain, static_cast<std::int32_t>(status)});
}

// Private key bytes read from the store, wiped on every way out.
struct ReadSecret {
  Bytes bytes;
  ~ReadSecret() { platform::secureWipe(bytes); }
};

}  // namespace

std::string_view caseName(const IdentityStoreError& error) {
  switch (error.kind) {
    case IdentityStoreError::Kind::keychain:
      return "keychain";
    case IdentityStoreError::Kind::invalidStoredIdentity:
      return "invalidStoredIdentity";
  }
  // Reached only for a kind value outside the enum, which then reads as keychain.
  return "keychain";
}

DeviceIdentity KeychainIdentityStore::loadOrCreate() {
  if (std::optional<DeviceIdentity> stored = load()) {
    updateAccessibility();
    return std::move(*stored);
  }
  DeviceIdentity created;
  save(created);
  return created;
}

std::optional<DeviceIdentity> KeychainIdentityStore::load() {
  ReadSecret item;
  const SecretStatus status = secrets_.copyMatching(service_, account_, item.bytes);
  // Only a missing item counts as no identity; any other non-success status fails instead of
  // creating a replacement over an item that could not be read.
  if (status == SecretStatus::itemNotFound) return std::nullopt;
  if (status != SecretStatus::success) failIdentityKeychain(status);
  if (item.bytes.size() != DeviceIdentity::rawRepresentationByteCount) {
    fail(IdentityStoreError{IdentityStoreError::Kind::invalidStoredIdentity});
  }
  return DeviceIdentity(item.bytes);
}

void KeychainIdentityStore::updateAccessibility() {
  const SecretStatus status = secrets_.update(service_, account_, std::nullopt);
  if (status != SecretStatus::success) failIdentityKeychain(status);
}

void KeychainIdentityStore::save(const DeviceIdentity& identity) {
  // Update first and add only when there is nothing to update, like every
  // writer of secret items.
  const ByteView raw = identity.rawRepresentation().view();
  const SecretStatus updated = secrets_.update(service_, account_, raw);
  if (updated == SecretStatus::success) return;
  if (updated != SecretStatus::itemNotFound) failIdentityKeychain(updated);
  const SecretStatus added = secrets_.add(service_, account_, raw);
  if (added != SecretStatus::success) failIdentityKeychain(added);
}

}  // namespace quorvex
