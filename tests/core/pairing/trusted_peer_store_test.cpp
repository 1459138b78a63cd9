// label: trust
#include "core/pairing/trusted_peer_store.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "core/pairing/keychain_service.h"
#include "core/pairing/trusted_reconnect_policy.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::InMemorySecretStore;
using platform::SecretStatus;
using Kind = TrustedPeerStoreError::Kind;

// Runs the action and returns the kind of the TrustedPeerStoreError it throws. Other exception
// types propagate. If nothing is thrown, the test is marked failed and keychain is returned so the
// caller still gets a value. A caller that expects keychain will therefore pass its own
// comparison, but the test still fails through ADD_FAILURE.
TrustedPeerStoreError::Kind failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<TrustedPeerStoreError>& failure) {
    return failure.error().kind;
  }
  ADD_FAILURE() << "expected a trusted peer store failure";
  return Kind::keychain;
}

// Each test gets a fresh fixture: an empty in-memory secret store, a TrustedPeerStore over it
// under the trusted-peers service, one random host ID, a 32-byte key and a base time of 1000
// seconds.
class TrustedPeerStoreTest : public ::testing::Test {
 protected:
  InMemorySecretStore secrets;
  TrustedPeerStore store{secrets, KeychainService::trustedPeersService()};
  DeviceID host = DeviceID::random();
  Bytes key = Bytes(32, 0xA1);
  Date t0{1000};
};

TEST_F(TrustedPeerStoreTest, EmptyStoreListsNothing) {
  // With no index item stored, listing is empty, load gives no value and removeAll succeeds with
  // nothing to delete.
  EXPECT_TRUE(store.allRecords().empty());
  EXPECT_FALSE(store.load(host).has_value());
  EXPECT_NO_THROW(store.removeAll());
}

TEST_F(TrustedPeerStoreTest, VerifyRecordsThenRefreshesWithoutChangingFirstTrust) {
  // The first verify of an unknown host stores a record whose first-trusted and last-verified
  // times are both t0, and it reports firstTrust.
  EXPECT_EQ(store.verify(host, "Mac", key, t0), TrustedPeerVerification::firstTrust);
  EXPECT_EQ(store.allRecords(), (std::vector<TrustedPeerRecord>{{host, "Mac", key, t0, t0}}));
  // Verifying again with the same key counts as existing trust. The stored name becomes "Studio
  // Mac" and last-verified moves to 2000, while first-trusted stays at t0.
  EXPECT_EQ(store.verify(host, "Studio Mac", key, Date{2000}), TrustedPeerVerification::existingTrust);
  auto record = store.load(host);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (TrustedPeerRecord{host, "Studio Mac", key, t0, Date{2000}}));
  // This reads the raw index item straight from the secret store. It decodes as a JSON array of
  // device IDs holding just the host, so re-verifying under a new name did not add a second entry.
  EXPECT_EQ(json::decode<std::vector<DeviceID>>(std::string(
                reinterpret_cast<const char*>(secrets.peek("app.quorvex.receiver.trusted-peers.index",
                                                           "trusted-peer-index-v1")->data()),
                secrets.peek("app.quorvex.receiver.trusted-peers.index", "trusted-peer-index-v1")->size())),
            std::vector<DeviceID>{host});
}

TEST_F(TrustedPeerStoreTest, AChangedKeyIsRefusedAndTheRecordKept) {
  store.verify(host, "Mac", key, t0);
  Bytes other = key;
  // Flipping the low bit of the last byte makes the key differ by a single bit, and even that is
  // refused as keyChanged.
  other.back() ^= 1;
  EXPECT_EQ(failureOf([&] { store.verify(host, "Mac", other, Date{5000}); }), Kind::keyChanged);
  // The refused verify leaves the stored record untouched: last-verified is still t0, not 5000.
  EXPECT_EQ(store.load(host)->lastVerifiedAt, t0);
  // An empty key for a new device is refused as invalidStoredRecord, and nothing is stored for
  // that device.
  EXPECT_EQ(failureOf([&] { store.verify(DeviceID::random(), "Mac", {}, t0); }), Kind::invalidStoredRecord);
  EXPECT_EQ(secrets.itemCount(), 2u);  // one record and the index
}

// Records are ordered newest last-verified first, so "Z" at 1001 leads. The lower-case "mac 2"
// then comes before "Mac 10". A byte-wise order would put "M" before "m" and "1" before "2", so
// this result shows that names compare with their digits read as numbers.
TEST_F(TrustedPeerStoreTest, ListsNewestFirstThenByNumericAwareName) {
  DeviceID mac10 = DeviceID::random(), mac2 = DeviceID::random(), newest = DeviceID::random();
  store.verify(mac10, "Mac 10", key, t0);
  store.verify(mac2, "mac 2", key, t0);
  store.verify(newest, "Z", key, Date{t0.timeIntervalSinceReferenceDate + 1});
  auto records = store.allRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].deviceID, newest);
  EXPECT_EQ(records[1].deviceID, mac2);
  EXPECT_EQ(records[2].deviceID, mac10);
}

TEST_F(TrustedPeerStoreTest, DamagedDataFailsListingUntilRemoved) {
  DeviceID good = DeviceID::random();
  store.verify(good, "Good", key, t0);
  store.verify(host, "Lost", key, t0);
  // Removing only the record leaves the index naming a host that has no record.
  secrets.remove(store.service(), host.description());  // deleted behind the store's back
  // Listing fails as a whole instead of skipping the dangling entry.
  EXPECT_EQ(failureOf([&] { store.allRecords(); }), Kind::invalidStoredRecord);
  // remove clears the dangling index entry even though its record is already gone. After that,
  // listing returns only the good record.
  store.remove(host);
  EXPECT_EQ(store.allRecords().size(), 1u);

  // This overwrites the good record with the two bytes "{x", which are not valid JSON.
  secrets.put(store.service(), good.description(), Bytes{'{', 'x'});
  EXPECT_EQ(failureOf([&] { store.load(good); }), Kind::invalidStoredRecord);
  // verify reads the stored record before anything else, so damaged data blocks even a same-key
  // re-verify. The damaged record is not overwritten.
  EXPECT_EQ(failureOf([&] { store.verify(good, "Good", key, t0); }), Kind::invalidStoredRecord);
  EXPECT_EQ(failureOf([&] { store.allRecords(); }), Kind::invalidStoredRecord);

  // An index that names the same device twice is treated as damaged too.
  const std::string duplicated = "[" + json::encode(good) + "," + json::encode(good) + "]";
  secrets.put("app.quorvex.receiver.trusted-peers.index", "trusted-peer-index-v1",
              Bytes(duplicated.begin(), duplicated.end()));
  EXPECT_EQ(failureOf([&] { store.allRecords(); }), Kind::invalidStoredRecord);
  // removeAll recovers from damaged data: it deletes the record and the index, leaving zero items.
  store.removeAll();
  EXPECT_TRUE(store.allRecords().empty());
  EXPECT_EQ(secrets.itemCount(), 0u);
}

TEST_F(TrustedPeerStoreTest, RemovingTheLastHostDeletesTheIndex) {
  store.remove(DeviceID::random());  // not stored: still succeeds
  store.verify(host, "Mac", key, t0);
  // Removing the only stored host deletes both its record and the index item.
  store.remove(host);
  EXPECT_EQ(secrets.itemCount(), 0u);
}

TEST_F(TrustedPeerStoreTest, KeychainStatusesPassThroughWithTheirNumber) {
  // The next read (copyMatching) fails with ioFailure. load reports it as a keychain error that
  // carries the status number -36, and the message ends with that code.
  secrets.failNext(InMemorySecretStore::Operation::copyMatching, SecretStatus::ioFailure);
  try {
    store.load(host);
    FAIL();
  } catch (const Failure<TrustedPeerStoreError>& failure) {
    EXPECT_EQ(failure.error(), (TrustedPeerStoreError{Kind::keychain, -36}));
    EXPECT_STREQ(failure.what(), "신뢰 기기 Keychain 오류가 발생했습니다. 코드: -36");
  }
  // An update that fails with anything but not-found adds nothing.
  secrets.failNext(InMemorySecretStore::Operation::update, SecretStatus::duplicateItem);
  EXPECT_EQ(failureOf([&] { store.verify(host, "Mac", key, t0); }), Kind::keychain);
  // Neither a record nor an index item was written after the failed update.
  EXPECT_EQ(secrets.itemCount(), 0u);
}

TEST(TrustedPeerRecordFingerprint, IsEightUppercaseHexPairs) {
  // The record's name is "Mac", yet the fingerprint equals the hash of empty input. So the digest
  // covers the key bytes alone, and only its first eight bytes are shown.
  TrustedPeerRecord record{DeviceID::random(), "Mac", Bytes{}, {}, {}};
  // SHA-256 of the empty string starts e3 b0 c4 42 98 fc 1c 14.
  EXPECT_EQ(record.fingerprint(), "E3:B0:C4:42:98:FC:1C:14");
}

TEST(TrustedReconnectPolicy, WindowsBackoffAndTermination) {
  // The record was last verified at 10000 seconds, and the reconnect windows are measured from
  // that time.
  TrustedPeerRecord record{DeviceID::random(), "Mac", Bytes(32, 1), Date{0}, Date{10000}};
  struct Case {
    TrustedReconnectWindow window;
    double now;
    bool allowed;
  };
  using enum TrustedReconnectWindow;
  // oneHour allows up to 10000 + 3600 = 13600 inclusive, and 13600.001 is refused. oneDay allows
  // up to 10000 + 86400 = 96400, and 96401 is refused. A time of 5000, which is before
  // last-verified, is also allowed. untilRevoked allows any time.
  for (const Case& c : {Case{oneHour, 13600, true}, Case{oneHour, 13600.001, false}, Case{oneDay, 5000, true},
                        Case{oneDay, 96400, true}, Case{oneDay, 96401, false}, Case{untilRevoked, 1e9, true}}) {
    EXPECT_EQ(allowsReconnect(c.window, record, Date{c.now}), c.allowed) << c.now;
  }
  // A disabled timeout gives no deadline. oneDay adds 86400 seconds to the start, so 5 becomes
  // 86405.
  EXPECT_FALSE(deadline(ActiveConnectionTimeout::disabled, Date{5}).has_value());
  EXPECT_EQ(deadline(ActiveConnectionTimeout::oneDay, Date{5}), Date{86405});
  // Attempts at or below 1, including 0 and negative values, wait 500 ms. Attempt 2 waits 1000 ms
  // and attempt 6 waits 15000 ms. From attempt 7 on, the delay stays at 30000 ms, even at 1000.
  const std::pair<std::int64_t, std::int64_t> delays[] = {{0, 500}, {-5, 500}, {1, 500}, {2, 1000},
                                                          {6, 15000}, {7, 30000}, {1000, 30000}};
  for (auto [attempt, delay] : delays) EXPECT_EQ(TrustedReconnectBackoff::delayMilliseconds(attempt), delay);
  // Only an authenticated request from the peer ends trusted reconnect. An unexpected transport
  // failure leaves it in place.
  EXPECT_TRUE(TrustedReconnectTerminationPolicy::endsTrustedReconnect(
      TrustedReconnectTerminationCause::authenticatedPeerRequest));
  EXPECT_FALSE(TrustedReconnectTerminationPolicy::endsTrustedReconnect(
      TrustedReconnectTerminationCause::unexpectedTransportFailure));
  EXPECT_EQ(json::decode<ActiveConnectionTimeout>("\"oneHour\""), ActiveConnectionTimeout::oneHour);
  // Enum names are matched case-sensitively, so "OneHour" is refused.
  EXPECT_THROW(json::decode<TrustedReconnectWindow>("\"OneHour\""), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
