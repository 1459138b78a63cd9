/*
 * Keeps trusted hosts in a platform secret store. Each host is one item under the store's service,
 * keyed by the device ID's description and holding the record as JSON. One index item, under the
 * service name plus ".index", lists the trusted device IDs as JSON. verify writes the record
 * before adding it to the index, and remove unlists a host before deleting its record. Reads
 * reject a corrupt index or record, or duplicate IDs, as invalidStoredRecord. Any secret-store
 * status other than success or not-found becomes a keychain error that carries the raw status.
 */
#include "core/pairing/trusted_peer_store.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <set>

#include "core/codec/session_crypto_error.h"
#include "platform/crypto.h"
#include "platform/unicode.h"

namespace quorvex {
namespace {

using platform::SecretStatus;

[[noreturn]] void failPeerKeychain(SecretStatus status) {
  // The raw platform status is kept as an int32 so that describe can show it.
  fail(TrustedPeerStoreError{TrustedPeerStoreError::Kind::keychain, static_cast<std::int32_t>(status)});
}
[[noreturn]] void failInvalidRecord() { fail(TrustedPeerStoreError{TrustedPeerStoreError::Kind::invalidStoredRecord}); }

// Deleting something already gone is success.
void checkDeleted(SecretStatus status) {
  if (status != SecretStatus::success && status != SecretStatus::itemNotFound) failPeerKeychain(status);
}

// Copies the bytes unchanged into a string, with no text decoding, for the JSON decoder.
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::string describe(const TrustedPeerStoreError& error) {
  switch (error.kind) {
    case TrustedPeerStoreError::Kind::keychain:
      return "신뢰 기기 Keychain 오류가 발생했습니다. 코드: " + std::to_string(error.status);
    case TrustedPeerStoreError::Kind::keyChanged:
      return "이 기기의 보안 키가 이전 연결과 다릅니다. 기기 초기화 여부를 확인한 뒤 신뢰 기록을 직접 삭제하세요.";
    case TrustedPeerStoreError::Kind::invalidStoredRecord:
      return "저장된 신뢰 기기 기록이 손상되었습니다.";
  }
  // Reached only for a kind value outside the enumeration; it returns an empty string.
  return {};
}

std::string TrustedPeerRecord::fingerprint() const {
  static constexpr char hex[] = "0123456789ABCDEF";
  platform::Digest32 digest = platform::sha256(signingPublicKey);
  std::string text;
  // Takes only the first 8 bytes of the 32-byte digest, giving 16 hex digits and 7 colons, 23
  // characters in all.
  for (int i = 0; i < 8; ++i) {
    if (i) text.push_back(':');
    // The high nibble comes first: byte 0x3A gives 3 and then 10, written as "3A".
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0x0F]);
  }
  return text;
}

TrustedPeerVerification TrustedPeerStore::verify(const DeviceID& deviceID, const std::string& displayName,
                                                 const Bytes& signingPublicKey, Date now) {
  // An empty key is refused before any lookup, so verify never stores one.
  if (signingPublicKey.empty()) failInvalidRecord();
  std::optional<TrustedPeerRecord> stored = loadTrusted(deviceID);
  // Only a listed record is compared, because loadTrusted ignores unlisted ones. A listed host
  // with a different key throws keyChanged and nothing is written, while an orphan record with
  // another key is simply overwritten as first trust.
  if (stored && !constantTimeEquals(stored->signingPublicKey, signingPublicKey)) {
    fail(TrustedPeerStoreError{TrustedPeerStoreError::Kind::keyChanged});
  }
  if (stored) {
    // Keeps the original firstTrustedAt and refreshes the display name and lastVerifiedAt.
    store({deviceID, displayName, signingPublicKey, stored->firstTrustedAt, now});
    return TrustedPeerVerification::existingTrust;
  }
  store({deviceID, displayName, signingPublicKey, now, now});
  return TrustedPeerVerification::firstTrust;
}

void TrustedPeerStore::writeItem(const std::string& service, const std::string& account, const std::string& value) {
  const ByteView data = asBytes(value);
  // Tries update first and falls back to add only on itemNotFound; any other status, including a
  // failed add, throws.
  SecretStatus status = secrets_.update(service, account, data);
  if (status == SecretStatus::itemNotFound) {
    status = secrets_.add(service, account, data);
  }
  if (status != SecretStatus::success) failPeerKeychain(status);
}

void TrustedPeerStore::store(const TrustedPeerRecord& record) {
  // The record is written before the index, so a failure between the two writes leaves an unlisted
  // record.
  writeItem(service_, record.deviceID.description(), json::encode(record));
  addToIndex(record.deviceID);
}

std::optional<TrustedPeerRecord> TrustedPeerStore::load(const DeviceID& deviceID) {
  Bytes data;
  SecretStatus status = secrets_.copyMatching(service_, deviceID.description(), data);
  if (status == SecretStatus::itemNotFound) return std::nullopt;
  if (status != SecretStatus::success) failPeerKeychain(status);
  try {
    // Only JSON decode failures become invalidStoredRecord; other exceptions pass through
    // unchanged.
    return json::decode<TrustedPeerRecord>(textOf(data));
  } catch (const Failure<json::JsonError>&) {
    failInvalidRecord();
  }
}

std::optional<TrustedPeerRecord> TrustedPeerStore::loadTrusted(const DeviceID& deviceID) {
  const std::vector<DeviceID> index = readIndex();
  if (std::find(index.begin(), index.end(), deviceID) == index.end()) return std::nullopt;
  return load(deviceID);
}

std::vector<DeviceID> TrustedPeerStore::readIndex() {
  Bytes data;
  SecretStatus status = secrets_.copyMatching(indexService(), std::string(indexAccount), data);
  // A missing index item means no host is trusted yet.
  if (status == SecretStatus::itemNotFound) return {};
  if (status != SecretStatus::success) failPeerKeychain(status);
  std::vector<DeviceID> index;
  try {
    index = json::decode<std::vector<DeviceID>>(textOf(data));
  } catch (const Failure<json::JsonError>&) {
    failInvalidRecord();
  }
  // A repeated raw UUID makes the whole index invalid instead of being silently deduplicated.
  std::set<Uuid> seen;
  for (const DeviceID& id : index) {
    if (!seen.insert(id.rawValue).second) failInvalidRecord();
  }
  return index;
}

void TrustedPeerStore::writeIndex(const std::vector<DeviceID>& index) {
  // An empty index is deleted rather than written as an empty list, so readIndex sees not-found,
  // and a missing item counts as success.
  if (index.empty()) {
    checkDeleted(secrets_.remove(indexService(), std::string(indexAccount)));
    return;
  }
  writeItem(indexService(), std::string(indexAccount), json::encode(index));
}

void TrustedPeerStore::addToIndex(const DeviceID& deviceID) {
  std::vector<DeviceID> index = readIndex();
  // Adding an ID that is already listed is a no-op for the list, but the index item is still
  // rewritten.
  if (std::find(index.begin(), index.end(), deviceID) == index.end()) index.push_back(deviceID);
  writeIndex(index);
}

std::vector<TrustedPeerRecord> TrustedPeerStore::allRecords() {
  std::vector<TrustedPeerRecord> records;
  for (const DeviceID& id : readIndex()) {
    std::optional<TrustedPeerRecord> record = load(id);
    // A listed ID with no stored record counts as corruption, not as an absent host.
    if (!record) failInvalidRecord();
    records.push_back(std::move(*record));
  }
  std::set<Uuid> seen;
  for (const TrustedPeerRecord& record : records) {
    if (!seen.insert(record.deviceID.rawValue).second || record.signingPublicKey.empty()) failInvalidRecord();
  }
  // Most recently verified first. Ties are broken by localized display-name order, and stable_sort
  // keeps index order among records with equal names.
  std::stable_sort(records.begin(), records.end(), [](const TrustedPeerRecord& a, const TrustedPeerRecord& b) {
    if (a.lastVerifiedAt != b.lastVerifiedAt) return a.lastVerifiedAt > b.lastVerifiedAt;
    return platform::unicode::localizedStandardCompare(a.displayName, b.displayName) < 0;
  });
  return records;
}

void TrustedPeerStore::remove(const DeviceID& deviceID) {
  std::vector<DeviceID> index = readIndex();
  // std::erase is a no-op for an unlisted ID. The index is written before the record is deleted,
  // and deleting a record that is already gone still succeeds.
  std::erase(index, deviceID);
  writeIndex(index);
  checkDeleted(secrets_.remove(service_, deviceID.description()));
}

void TrustedPeerStore::removeAll() {
  // The index goes first, so a failure before the second call leaves only records that nothing
  // lists.
  checkDeleted(secrets_.remove(indexService(), std::string(indexAccount)));
  checkDeleted(secrets_.removeAll(service_));
}

QV_RECORD_JSON(TrustedPeerRecord)

}  // namespace quorvex
