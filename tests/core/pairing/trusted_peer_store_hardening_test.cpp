// label: hardening
// The trusted-peer index as the commit point: an add or a removal cut short
// between its two writes never leaves a host trusted that the list cannot
// show, nor a list that cannot be read while its hosts still resume; and
// what it writes stays within what the file store reads back.
#include "core/pairing/trusted_peer_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "core/pairing/keychain_service.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::InMemorySecretStore;
using platform::SecretStatus;
using Operation = InMemorySecretStore::Operation;

TEST(TrustedPeerStoreCommitPoint, AnInterruptedChangeLeavesTheListReadableAndTrustOnlyWhereItIsListed) {
  struct Case {
    std::string fault;
    // The write that fails, standing for a crash at that point.
    Operation failing;
    std::function<void(TrustedPeerStore&, const DeviceID& first)> change;
    // Hosts listed, and trusted, afterwards.
    bool firstListed;
    bool secondListed;
  };
  const Bytes key(32, 0xA1);
  const std::vector<Case> cases = {
      {"a removal that lost the record before the index left the list unreadable", Operation::update,
       [](TrustedPeerStore& store, const DeviceID& first) { store.remove(first); }, true, true},
      {"a reset that lost the records before the index left the list unreadable", Operation::remove,
       [](TrustedPeerStore& store, const DeviceID&) { store.removeAll(); }, true, true},
      {"a record left behind by a removal still trusted its host", Operation::remove,
       [](TrustedPeerStore& store, const DeviceID& first) { store.remove(first); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    InMemorySecretStore secrets;
    TrustedPeerStore store(secrets, KeychainService::trustedPeersService());
    const DeviceID first = DeviceID::random();
    const DeviceID second = DeviceID::random();
    store.verify(first, "First", key, Date{1000});
    store.verify(second, "Second", key, Date{1000});
    secrets.failNext(c.failing, SecretStatus::ioFailure);
    try {
      c.change(store, first);
    } catch (const Failure<TrustedPeerStoreError>&) {
      // The change failed; what matters is the state it left.
    }
    std::vector<TrustedPeerRecord> listed;
    ASSERT_NO_THROW(listed = store.allRecords());
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(c.firstListed) + static_cast<std::size_t>(c.secondListed));
    EXPECT_EQ(store.loadTrusted(first).has_value(), c.firstListed);
    EXPECT_EQ(store.loadTrusted(second).has_value(), c.secondListed);
  }
}

TEST(TrustedPeerStoreCommitPoint, ARecordWrittenWithoutItsIndexEntryTrustsNobodyAndIsReplaced) {
  InMemorySecretStore secrets;
  TrustedPeerStore store(secrets, KeychainService::trustedPeersService());
  const DeviceID host = DeviceID::random();
  // An add cut short after the record's write: the record alone.
  const std::string json = json::encode(TrustedPeerRecord{host, "Planted", Bytes(32, 0xB2), Date{1000}, Date{1000}});
  secrets.put(store.service(), host.description(), Bytes(json.begin(), json.end()));
  EXPECT_FALSE(store.loadTrusted(host).has_value()) << "a host the list does not show was trusted";
  EXPECT_TRUE(store.allRecords().empty());
  // Pairing that host anew records its own key, not the left-over one.
  EXPECT_EQ(store.verify(host, "Mac", Bytes(32, 0xA1), Date{2000}), TrustedPeerVerification::firstTrust);
  ASSERT_TRUE(store.loadTrusted(host).has_value());
  EXPECT_EQ(store.loadTrusted(host)->signingPublicKey, Bytes(32, 0xA1));
}

// The file store reads no item larger than it writes; what the trust store
// writes must stay within that, or a host could pair and never be read back.
TEST(TrustedPeerStoreOnFiles, TheLargestRecordAndTheIndexOfAThousandHostsFitOneItem) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "lumetra-trust-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  {
    platform::FileSecretStore secrets(root);
    TrustedPeerStore store(secrets, KeychainService::trustedPeersService());
    // A host's name comes in its hello, which travels in a plain control
    // frame of at most 16 KiB.
    const TrustedPeerRecord largest{DeviceID::random(), "Mac" + std::string(16 * 1024, ' '), Bytes(32, 0xA1),
                                    Date{-1.2345678901234567e-300}, Date{1.2345678901234567e+300}};
    store.verify(largest.deviceID, largest.displayName, largest.signingPublicKey, largest.firstTrustedAt);
    store.verify(largest.deviceID, largest.displayName, largest.signingPublicKey, largest.lastVerifiedAt);
    EXPECT_EQ(store.loadTrusted(largest.deviceID), largest);

    std::vector<DeviceID> index(1000);
    for (DeviceID& id : index) id = DeviceID::random();
    EXPECT_LE(json::encode(index).size(), platform::FileSecretStore::maximumItemBytes);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorvex
