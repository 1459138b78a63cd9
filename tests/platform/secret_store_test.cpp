// label: trust
#include "platform/secret_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/settings_store.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

namespace fs = std::filesystem;

class TempDirectory {
 public:
  TempDirectory() {
    // mkdtemp replaces the trailing six X's of the buffer in place, which is why it is given the
    // string's mutable data(). The returned pointer names the new directory, so path_ holds the
    // generated name.
    std::string pattern = (fs::temp_directory_path() / "lumetra-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // remove_all deletes the whole tree, including every file and link the store made, so each test
  // starts from an empty directory of its own.
  ~TempDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Copies the characters of text into a byte vector; for example "one" gives three bytes.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Only the permission bits are kept, so a regular file stored as 0100600 reads as 0600. lstat
// reports a symbolic link's own mode rather than its target's.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Walks the status contract of one item. Reads and updates of a missing item give itemNotFound,
// and a second add gives duplicateItem while the first value stays. removeAll of a service takes
// every account under it, and once nothing is left it reports itemNotFound.
TEST(FileSecretStoreItems, BehaveLikeKeychainItems) {
  TempDirectory temp;
  FileSecretStore store(temp.path() / "secrets");
  Bytes value;
  EXPECT_EQ(store.copyMatching("svc", "acct", value), SecretStatus::itemNotFound);
  EXPECT_EQ(store.update("svc", "acct", ByteView(bytesOf("x"))), SecretStatus::itemNotFound);
  EXPECT_EQ(store.add("svc", "acct", bytesOf("one")), SecretStatus::success);
  EXPECT_EQ(store.add("svc", "acct", bytesOf("two")), SecretStatus::duplicateItem);
  EXPECT_EQ(store.copyMatching("svc", "acct", value), SecretStatus::success);
  EXPECT_EQ(value, bytesOf("one"));
  EXPECT_EQ(store.update("svc", "acct", ByteView(bytesOf("three"))), SecretStatus::success);
  // An update with no value still succeeds, and the read below shows "three", so an absent value
  // leaves the stored bytes as they were.
  EXPECT_EQ(store.update("svc", "acct", std::nullopt), SecretStatus::success);
  EXPECT_EQ(store.copyMatching("svc", "acct", value), SecretStatus::success);
  EXPECT_EQ(value, bytesOf("three"));
  EXPECT_EQ(store.add("svc", "other", bytesOf("y")), SecretStatus::success);
  EXPECT_EQ(store.remove("svc", "acct"), SecretStatus::success);
  EXPECT_EQ(store.remove("svc", "acct"), SecretStatus::itemNotFound);
  EXPECT_EQ(store.removeAll("svc"), SecretStatus::success);
  EXPECT_EQ(store.copyMatching("svc", "other", value), SecretStatus::itemNotFound);
  EXPECT_EQ(store.removeAll("svc"), SecretStatus::itemNotFound);
}

TEST(FileSecretStoreItems, FilesArePrivateAndNamesNeverEscapeTheRoot) {
  TempDirectory temp;
  const fs::path root = temp.path() / "secrets";
  FileSecretStore store(root);
  // The names cover a path climb, an absolute path, both dot entries and a separator. They also
  // cover a 300-character name, longer than the 255-byte limit checked below, and an empty name.
  const std::string hostile[] = {"../../escape", "/etc/passwd", "..", ".", "a/b", std::string(300, 'x'), ""};
  for (const std::string& name : hostile) {
    EXPECT_EQ(store.add(name, name, bytesOf("v")), SecretStatus::success) << name;
    Bytes value;
    EXPECT_EQ(store.copyMatching(name, name, value), SecretStatus::success) << name;
  }
  // The walk covers temp.path() rather than root, so a file written beside root would show up and
  // fail the prefix check.
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    EXPECT_TRUE(entry.path().string().starts_with(root.string())) << entry.path();
    EXPECT_EQ(modeOf(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
    // No on-disk name may exceed 255 bytes, so the 300-character name must be stored under a
    // shorter component.
    EXPECT_LE(entry.path().filename().string().size(), 255u);
  }
  EXPECT_EQ(modeOf(root), 0700u);
}

// A directory link already sits where the store would place the "svc" directory. add must then
// fail with ioFailure and put nothing into the directory the link points at.
TEST(FileSecretStoreItems, SymbolicLinksAreNotFollowed) {
  TempDirectory temp;
  const fs::path root = temp.path() / "secrets";
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  // encodedPathComponent gives the on-disk name for a service, so the link lands exactly where the
  // store looks.
  fs::create_directory_symlink(outside, root / encodedPathComponent("svc"));
  FileSecretStore store(root);
  EXPECT_EQ(store.add("svc", "acct", bytesOf("secret")), SecretStatus::ioFailure);
  EXPECT_TRUE(fs::is_empty(outside));
}

// What the store would not read back is not written: the old value stays.
TEST(FileSecretStoreItems, AValueLargerThanAnItemMayHoldIsRefusedAndTheOldValueKept) {
  TempDirectory temp;
  FileSecretStore store(temp.path() / "secrets");
  // largest sits exactly at the limit and must be accepted, while larger is one byte over.
  const Bytes largest(FileSecretStore::maximumItemBytes, 'L');
  const Bytes larger(FileSecretStore::maximumItemBytes + 1, 'X');
  Bytes value;
  EXPECT_EQ(store.add("svc", "new", larger), SecretStatus::dataTooLarge);
  // The refused add leaves no trace: the item still reads as missing.
  EXPECT_EQ(store.copyMatching("svc", "new", value), SecretStatus::itemNotFound);

  ASSERT_EQ(store.add("svc", "acct", largest), SecretStatus::success);
  // The refused update must leave the earlier full-size value readable and unchanged, as the next
  // two checks show.
  EXPECT_EQ(store.update("svc", "acct", ByteView(larger)), SecretStatus::dataTooLarge);
  EXPECT_EQ(store.copyMatching("svc", "acct", value), SecretStatus::success);
  EXPECT_EQ(value, largest);
}

// A writer killed at any moment leaves either the old or the new value.
TEST(FileSecretStoreItems, AKilledWriterNeverLeavesATornValue) {
  TempDirectory temp;
  const fs::path root = temp.path() / "secrets";
  // 64 KiB values make a write take long enough for a kill to land inside it. The two values
  // differ in every byte, so any mix of them matches neither.
  const Bytes first(64 * 1024, 'A');
  const Bytes second(64 * 1024, 'B');
  {
    FileSecretStore store(root);
    // The braces close this store before any fork, so parent and child each work through a store
    // of their own.
    ASSERT_EQ(store.add("svc", "acct", first), SecretStatus::success);
  }
  // Twenty rounds wait 200, 350, 500 … 3050 microseconds before killing, so the kill lands at
  // different points of the writes.
  for (int round = 0; round < 20; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FileSecretStore store(root);
      // The child alternates the values forever, starting with second when i is 0. Only SIGKILL
      // ends it, so no destructor or cleanup runs, as in a crash.
      for (int i = 0;; ++i) store.update("svc", "acct", ByteView(i % 2 ? first : second));
    }
    ::usleep(static_cast<useconds_t>(200 + round * 150));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A fresh store reads what the killed writer left on disk. The read must succeed and match one
    // whole value.
    FileSecretStore store(root);
    Bytes value;
    ASSERT_EQ(store.copyMatching("svc", "acct", value), SecretStatus::success);
    EXPECT_TRUE(value == first || value == second) << "round " << round << " read " << value.size() << " bytes";
  }
}

// failNext arms one status for one operation. The failed add stores nothing (itemCount is 0), and
// the identical retry succeeds, so a single call consumes the injection.
TEST(InMemorySecretStoreFaults, InjectedStatusHitsOnlyTheNextCall) {
  InMemorySecretStore store;
  store.failNext(InMemorySecretStore::Operation::add, SecretStatus::ioFailure);
  EXPECT_EQ(store.add("s", "a", bytesOf("v")), SecretStatus::ioFailure);
  EXPECT_EQ(store.itemCount(), 0u);
  EXPECT_EQ(store.add("s", "a", bytesOf("v")), SecretStatus::success);
  EXPECT_EQ(store.peek("s", "a"), bytesOf("v"));
}

// Checks three things. Typed values persist across instances sharing a folder, and a read as the
// wrong type gives no value. A removal is saved, and the file is created with mode 0600. After
// invalid JSON a new store starts empty, and a settings.json.unreadable file is present.
TEST(JsonSettingsStoreValues, PersistTypedAndSurviveACorruptFile) {
  TempDirectory temp;
  {
    // The scope ends this instance first, so the reread below has to come from the file rather
    // than from a shared object.
    JsonSettingsStore settings(temp.path());
    // Non-ASCII text with a slash checks that values are kept byte for byte.
    settings.setString("Name", "수신기 / 1");
    settings.setBoolean("Enabled", false);
    EXPECT_FALSE(settings.writeFailure());
  }
  JsonSettingsStore reread(temp.path());
  EXPECT_EQ(reread.string("Name"), "수신기 / 1");
  EXPECT_EQ(reread.boolean("Enabled"), false);
  EXPECT_FALSE(reread.string("Enabled").has_value());  // another type reads as absent
  EXPECT_FALSE(reread.boolean("Name").has_value());
  EXPECT_TRUE(reread.contains("Enabled"));
  reread.remove("Enabled");
  // A temporary store reading the file shows that the removal reached disk.
  EXPECT_FALSE(JsonSettingsStore(temp.path()).contains("Enabled"));
  EXPECT_EQ(modeOf(temp.path() / "settings.json"), 0600u);

  // Overwrites the saved file with text that is not valid JSON.
  std::FILE* file = std::fopen((temp.path() / "settings.json").c_str(), "w");
  std::fputs("{not json", file);
  std::fclose(file);
  JsonSettingsStore recovered(temp.path());
  EXPECT_FALSE(recovered.contains("Name"));
  EXPECT_TRUE(fs::exists(temp.path() / "settings.json.unreadable"));
}

// A settings folder that cannot be made (its parent is a file, which stops
// root as well as anyone): each write keeps its value in memory and says
// which file it could not save and why; a later write that is saved clears it.
TEST(JsonSettingsStoreValues, FailedWriteNamesTheFileAndTheReason) {
  TempDirectory temp;
  const fs::path blocker = temp.path() / "config";
  // A regular file named config makes every path below it impossible to create as a directory.
  std::FILE* file = std::fopen(blocker.c_str(), "w");
  std::fclose(file);
  JsonSettingsStore settings(blocker / "lumetra");
  settings.setString("Name", "거실");
  EXPECT_EQ(settings.string("Name"), "거실");
  // The failure text is the full path of settings.json, a colon and space, then the system's error
  // text.
  EXPECT_EQ(settings.writeFailure(), (blocker / "lumetra" / "settings.json").string() + ": Not a directory");

  // Once the blocker is gone, the next write can create the folder.
  fs::remove(blocker);
  // This saved write also carries the earlier unsaved "Name", as the reread shows, so the whole
  // in-memory content is written, not only the changed key.
  settings.setBoolean("Enabled", true);
  EXPECT_FALSE(settings.writeFailure());
  JsonSettingsStore reread(blocker / "lumetra");
  EXPECT_EQ(reread.string("Name"), "거실");
}

}  // namespace
}  // namespace quorvex::platform
