// Hosts this receiver has paired with, remembered by their signing key so
// that they can later resume without a code. The index is the commit point:
// a host is trusted only while the index lists it, so it is written last when
// a host is added and first when one is removed, and a crash between the two
// writes leaves at most a record that trusts nobody.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/date.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/secret_store.h"

namespace quorvex {

struct TrustedPeerRecord {
  DeviceID deviceID;
  std::string displayName;
  Bytes signingPublicKey;
  Date firstTrustedAt;
  Date lastVerifiedAt;

  // Eight upper-case hex pairs of the key's SHA-256, joined by ':'.
  std::string fingerprint() const;

  QV_RECORD(TrustedPeerRecord, deviceID, displayName, signingPublicKey, firstTrustedAt, lastVerifiedAt)
};

enum class TrustedPeerVerification { firstTrust, existingTrust };

struct TrustedPeerStoreError {
  enum class Kind { keychain, keyChanged, invalidStoredRecord };
  Kind kind;
  std::int32_t status = 0;  // for keychain

  friend bool operator==(const TrustedPeerStoreError&, const TrustedPeerStoreError&) = default;
};
std::string describe(const TrustedPeerStoreError& error);

class TrustedPeerStore {
 public:
  static constexpr std::string_view indexSuffix = ".index";
  static constexpr std::string_view indexAccount = "trusted-peer-index-v1";

  TrustedPeerStore(platform::SecretStore& secrets, std::string service)
      : secrets_(secrets), service_(std::move(service)) {}

  const std::string& service() const { return service_; }

  // All operations throw Failure<TrustedPeerStoreError>.
  // A record the index does not list counts as absent (and is replaced).
  TrustedPeerVerification verify(const DeviceID& deviceID, const std::string& displayName,
                                 const Bytes& signingPublicKey, Date now);
  // The stored record, listed or not.
  std::optional<TrustedPeerRecord> load(const DeviceID& deviceID);
  // The record of a host the index lists, or nothing: what trusted
  // resumption may rely on.
  std::optional<TrustedPeerRecord> loadTrusted(const DeviceID& deviceID);
  std::vector<TrustedPeerRecord> allRecords();
  void remove(const DeviceID& deviceID);
  void removeAll();

 private:
  void store(const TrustedPeerRecord& record);
  std::vector<DeviceID> readIndex();
  void writeIndex(const std::vector<DeviceID>& index);
  void addToIndex(const DeviceID& deviceID);
  void writeItem(const std::string& service, const std::string& account, const std::string& value);
  std::string indexService() const { return service_ + std::string(indexSuffix); }

  platform::SecretStore& secrets_;
  std::string service_;
};

}  // namespace quorvex
