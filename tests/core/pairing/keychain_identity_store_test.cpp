// label: trust
#include "core/pairing/keychain_identity_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/failure.h"
#include "platform/private_files.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

namespace fs = std::filesystem;
using platform::InMemorySecretStore;
using platform::SecretStatus;

class TempDirectory {
 public:
  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer. The resulting
  // directory is removed recursively when the object is destroyed.
  TempDirectory() {
    std::string pattern = (fs::temp_directory_path() / "lumetra-identity-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// These are the default item names, which the tests use to plant and inspect items directly.
const std::string service = KeychainService::identityService();
const std::string account(KeychainService::identityAccount);

// The file store keeps each item at root/encoded service/encoded account, and this path follows
// that layout.
fs::path itemFile(const fs::path& root) {
  return root / platform::encodedPathComponent(service) / platform::encodedPathComponent(account);
}

Bytes fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

Bytes rawOf(const DeviceIdentity& identity) {
  const ByteView raw = identity.rawRepresentation().view();
  return Bytes(raw.begin(), raw.end());
}

// Returns the store error if loadOrCreate throws one, otherwise nullopt. A loaded identity is
// discarded.
std::optional<IdentityStoreError> loadFailure(KeychainIdentityStore& store) {
  try {
    store.loadOrCreate();
  } catch (const Failure<IdentityStoreError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

IdentityStoreError keychainError(SecretStatus status) {
  // A keychain-kind error carries the store's status as an int32, so the tests can check that the
  // raw status reaches the caller.
  return IdentityStoreError{IdentityStoreError::Kind::keychain, static_cast<std::int32_t>(status)};
}

TEST(KeychainIdentityStore, UsesTheReceiversIdentityItemNames) {
  InMemorySecretStore secrets;
  const KeychainIdentityStore store(secrets);
  EXPECT_EQ(store.service(), "app.quorvex.receiver.identity");
  EXPECT_EQ(store.account(), "device-signing-key");
}

// The first store lives only inside the block. A second store over the same directory then has to
// read the item back from disk.
TEST(KeychainIdentityStore, CreatesTheIdentityOnceAndANewStoreReadsItBack) {
  TempDirectory root;
  Bytes firstRaw;
  platform::Ed25519PublicKey firstKey;
  {
    platform::FileSecretStore secrets(root.path());
    KeychainIdentityStore store(secrets);
    const DeviceIdentity created = store.loadOrCreate();
    firstRaw = rawOf(created);
    firstKey = created.signingPublicKey();
  }
  const fs::path file = itemFile(root.path());
  // The file holds exactly the 32 raw bytes and is readable by its owner only.
  EXPECT_EQ(fileBytes(file), firstRaw);
  EXPECT_EQ(modeOf(file), 0600u);

  platform::FileSecretStore reopened(root.path());
  KeychainIdentityStore again(reopened);
  const DeviceIdentity loaded = again.loadOrCreate();
  EXPECT_EQ(loaded.signingPublicKey(), firstKey);
  EXPECT_EQ(rawOf(loaded), firstRaw);
}

TEST(KeychainIdentityStore, LoadingReassertsThatTheItemIsPrivate) {
  TempDirectory root;
  platform::FileSecretStore secrets(root.path());
  KeychainIdentityStore store(secrets);
  store.loadOrCreate();
  // Widening the mode to 0644 and loading again restores 0600, so each load reasserts privacy, not
  // just the first creation.
  ASSERT_EQ(::chmod(itemFile(root.path()).c_str(), 0644), 0);
  store.loadOrCreate();
  EXPECT_EQ(modeOf(itemFile(root.path())), 0600u);
}

TEST(KeychainIdentityStore, UnreadableItemsFailAndAreLeftUnchanged) {
  // Lengths around 32 fail on every attempt. The planted bytes are never overwritten or replaced
  // by a new identity, and the store keeps one item.
  for (const std::size_t length : {0, 31, 33, 64}) {
    InMemorySecretStore secrets;
    const Bytes planted(length, 0x5A);
    secrets.put(service, account, planted);
    KeychainIdentityStore store(secrets);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(loadFailure(store), IdentityStoreError{IdentityStoreError::Kind::invalidStoredIdentity}) << length;
    }
    EXPECT_EQ(secrets.peek(service, account), planted) << length;
    EXPECT_EQ(secrets.itemCount(), 1u);
  }
}

TEST(KeychainIdentityStore, UnreadableFileStaysByteIdentical) {
  TempDirectory root;
  platform::FileSecretStore secrets(root.path());
  const Bytes planted(31, 0xA5);
  ASSERT_EQ(secrets.add(service, account, planted), SecretStatus::success);
  KeychainIdentityStore store(secrets);
  EXPECT_EQ(loadFailure(store), IdentityStoreError{IdentityStoreError::Kind::invalidStoredIdentity});
  EXPECT_EQ(fileBytes(itemFile(root.path())), planted);
}

// failNext makes the next operation of the given kind fail with the given status, which reaches
// the caller unchanged. The rows show that loading reads first, updates an existing item to
// reassert it, and saves a missing one by an update followed by an add. A failed save leaves the
// store empty.
TEST(KeychainIdentityStore, StoreStatusesReachTheCallerRaw) {
  using Operation = InMemorySecretStore::Operation;
  struct Case {
    const char* situation;
    bool existing;
    Operation failing;
    SecretStatus status;
    std::size_t itemsAfter;
  };
  for (const Case& c : {
           Case{"read fails", true, Operation::copyMatching, SecretStatus::ioFailure, 1},
           Case{"read fails on an empty store", false, Operation::copyMatching, SecretStatus::ioFailure, 0},
           Case{"reasserting finds no item", true, Operation::update, SecretStatus::itemNotFound, 1},
           Case{"reasserting fails", true, Operation::update, SecretStatus::ioFailure, 1},
           Case{"saving's update fails: nothing is added", false, Operation::update, SecretStatus::ioFailure, 0},
           Case{"saving's update meets a duplicate", false, Operation::update, SecretStatus::duplicateItem, 0},
           Case{"saving's add fails", false, Operation::add, SecretStatus::duplicateItem, 0},
       }) {
    InMemorySecretStore secrets;
    if (c.existing) secrets.put(service, account, Bytes(32, 7));
    secrets.failNext(c.failing, c.status);
    KeychainIdentityStore store(secrets);
    EXPECT_EQ(loadFailure(store), keychainError(c.status)) << c.situation;
    EXPECT_EQ(secrets.itemCount(), c.itemsAfter) << c.situation;
  }
}

TEST(KeychainIdentityStore, ExistingItemIsReturnedUnchanged) {
  InMemorySecretStore secrets;
  const Bytes raw(32, 9);
  secrets.put(service, account, raw);
  KeychainIdentityStore store(secrets);
  // Thirty-two bytes of 9 are accepted as a seed and returned as they are, and the stored item is
  // left untouched.
  EXPECT_EQ(rawOf(store.loadOrCreate()), raw);
  EXPECT_EQ(secrets.peek(service, account), raw);
}

TEST(KeychainIdentityStore, AccountsUnderOneServiceStayIndependent) {
  InMemorySecretStore secrets;
  // Two accounts under one service are separate items, and each store keeps loading its own
  // identity.
  KeychainIdentityStore first(secrets, service, "first");
  KeychainIdentityStore second(secrets, service, "second");
  const Bytes firstRaw = rawOf(first.loadOrCreate());
  const Bytes secondRaw = rawOf(second.loadOrCreate());
  EXPECT_NE(firstRaw, secondRaw);
  EXPECT_EQ(rawOf(first.loadOrCreate()), firstRaw);
  EXPECT_EQ(rawOf(second.loadOrCreate()), secondRaw);
  EXPECT_EQ(secrets.itemCount(), 2u);
}

}  // namespace
}  // namespace quorvex
