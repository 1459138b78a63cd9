// label: hardening
// The private stores against a hostile local environment: no home directory,
// planted links, foreign or writable folders and files, files built to
// exhaust the stack or memory, and settings built to outgrow the reader when
// written back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/private_files.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

namespace fs = std::filesystem;

// A temporary folder from mkdtemp, removed recursively in the destructor.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "lumetra-hardening-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets or clears an environment variable for one scope.
class EnvironmentOverride {
 public:
  // Saves the earlier value, if any, before changing it; a null value means the variable is unset.
  EnvironmentOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the saved value, or unsets a variable that had none, so later tests see the
  // environment unchanged; name_ must outlive the object, and each caller here passes a string
  // literal.
  ~EnvironmentOverride() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Permission bits of the path itself: lstat does not follow a link, and a failed lstat leaves info
// zeroed, giving 0.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Binary mode writes content byte for byte; the temporary stream closes at the end of the
// statement.
void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(PrivateFilesHomeDirectory, WithoutHomeTheRootsLieInTheUsersHomeNeverInTheTemporaryDirectory) {
  const EnvironmentOverride home("HOME", nullptr);
  const EnvironmentOverride data("XDG_DATA_HOME", nullptr);
  // A relative XDG_CONFIG_HOME is set rather than unset, to show it is ignored like an absent one.
  const EnvironmentOverride config("XDG_CONFIG_HOME", "relative/is/ignored");
  const fs::path dataRoot = defaultDataDirectory("secrets").root();
  const fs::path configRoot = defaultConfigDirectory().root();
  // With HOME unset the roots must stay absolute and never fall back to the temporary directory,
  // checked against both temp_directory_path and the literal /tmp.
  for (const fs::path& root : {dataRoot, configRoot}) {
    EXPECT_TRUE(root.is_absolute()) << root;
    EXPECT_FALSE(root.string().starts_with(fs::temp_directory_path().string())) << root;
    EXPECT_FALSE(root.string().starts_with("/tmp")) << root;
  }
  // The data root must end in lumetra/secrets and the config root must sit directly under a
  // .config folder.
  EXPECT_EQ(dataRoot.filename(), "secrets");
  EXPECT_EQ(dataRoot.parent_path().filename(), "lumetra");
  EXPECT_EQ(configRoot.parent_path().filename(), ".config");
}

TEST(PrivateFilesRoot, ALinkAtTheRootIsRefusedAndItsTargetLeftAlone) {
  Scratch scratch;
  const fs::path target = scratch.path() / "elsewhere";
  fs::create_directory(target);
  // A known mode of 0755 lets the test show that the store did not chmod through the link.
  fs::permissions(target, fs::perms(0755));
  fs::create_directory_symlink(target, scratch.path() / "secrets");
  // The constructor must throw; afterwards the target keeps its mode and stays empty, so nothing
  // was made through the link.
  EXPECT_ANY_THROW(FileSecretStore store(scratch.path() / "secrets"));
  EXPECT_EQ(modeOf(target), 0755u) << "the link's target was chmodded";
  EXPECT_TRUE(fs::is_empty(target));
}

TEST(PrivateFilesRoot, AFolderOthersMayWriteOrThatBelongsToAnotherUserIsRefused) {
  struct Case {
    std::string fault;
    mode_t mode;
    bool foreignOwner;
  };
  std::vector<Case> cases = {
      {"a root writable by others was used", 0777, false},
      {"a root writable by its group was used", 0770, false},
  };
  // Foreign ownership needs chown, so that case runs only as root.
  if (::geteuid() == 0) cases.push_back({"a root of another user was used", 0700, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Scratch scratch;
    const fs::path root = scratch.path() / "secrets";
    fs::create_directory(root);
    ::chmod(root.c_str(), c.mode);
    if (c.foreignOwner) {
      ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    }
    // The error's last field must carry the foreign uid for otherOwner and the mode for
    // writableByOthers, so the advice can quote either.
    try {
      FileSecretStore store(root);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << "no refusal";
    } catch (const Failure<PrivateFilesError>& failure) {
      // The one cause that applies, with what it needs to say how to mend it.
      EXPECT_EQ(failure.error(),
                (PrivateFilesError{PrivateFilesError::Kind::untrusted, root.string(),
                                   c.foreignOwner ? PrivateFilesError::Cause::otherOwner
                                                  : PrivateFilesError::Cause::writableByOthers,
                                   c.foreignOwner ? 65534u : static_cast<std::uint32_t>(c.mode)}));
      // The message from what() must contain the refused folder's path.
      EXPECT_NE(std::string(failure.what()).find(root.string()), std::string::npos) << failure.what();
    }
    // Refusal leaves the root's mode as it was; permissions are not tightened on the user's
    // behalf.
    EXPECT_EQ(modeOf(root), c.mode);
  }
}

TEST(PrivateFilesItems, AFilePlantedWritableOrByAnotherUserIsNeverReadAsAnItem) {
  Scratch scratch;
  const fs::path root = scratch.path() / "secrets";
  FileSecretStore store(root);
  // add creates the service folder with the store's own permissions, and the planted files go in
  // beside the genuine item.
  ASSERT_EQ(store.add("svc", "own", bytesOf("genuine")), SecretStatus::success);
  // Service names are encoded into path components, so the folder is found through
  // encodedPathComponent rather than the raw name.
  const fs::path folder = root / encodedPathComponent("svc");

  writeFile(folder / "writable", "planted");
  ::chmod((folder / "writable").c_str(), 0666);
  Bytes value;
  EXPECT_EQ(store.copyMatching("svc", "writable", value), SecretStatus::ioFailure);
  EXPECT_TRUE(value.empty());

  if (::geteuid() == 0) {
    writeFile(folder / "foreign", "planted");
    ::chmod((folder / "foreign").c_str(), 0600);
    ASSERT_EQ(::chown((folder / "foreign").c_str(), 65534, 65534), 0);
    EXPECT_EQ(store.copyMatching("svc", "foreign", value), SecretStatus::ioFailure);
    EXPECT_TRUE(value.empty());
  }
  // The refusals leave the store usable: the genuine item still reads back.
  EXPECT_EQ(store.copyMatching("svc", "own", value), SecretStatus::success);
  EXPECT_EQ(value, bytesOf("genuine"));
}

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file larger than any item the store writes: read whole, it could take
// all memory.
TEST(PrivateFilesItems, AnItemFileLargerThanAnyItemIsSetAsideUnreadAndTheItemReadsAsAbsent) {
  struct Case {
    std::string fault;
    std::size_t bytes;
    SecretStatus status;
  };
  // Boundaries: exactly maximumItemBytes still reads, one byte more is refused, and a 64 MiB file
  // (64 << 20 bytes) is refused as well.
  const std::vector<Case> cases = {
      {"the largest item was refused", FileSecretStore::maximumItemBytes, SecretStatus::success},
      {"a file one byte over the limit was read whole", FileSecretStore::maximumItemBytes + 1,
       SecretStatus::dataTooLarge},
      {"a 64 MiB file was read whole", std::size_t{64} << 20, SecretStatus::dataTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Scratch scratch;
    const fs::path root = scratch.path() / "secrets";
    FileSecretStore store(root);
    ASSERT_EQ(store.add("svc", "acct", bytesOf("genuine")), SecretStatus::success);
    const fs::path item = root / encodedPathComponent("svc") / encodedPathComponent("acct");
    writeFile(item, "planted");
    // resize_file pads the planted text with zero bytes up to the case's size.
    fs::resize_file(item, c.bytes);
    Bytes value;
    EXPECT_EQ(store.copyMatching("svc", "acct", value), c.status);
    if (c.status == SecretStatus::success) {
      EXPECT_EQ(value.size(), c.bytes);
      continue;
    }
    EXPECT_TRUE(value.empty());
    // A refused file is renamed to the item name plus .unreadable at full size, so the item then
    // reads as absent and a later add writes a fresh one.
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(fs::file_size(item.string() + ".unreadable"), c.bytes) << "the file was not kept aside whole";
    EXPECT_EQ(store.copyMatching("svc", "acct", value), SecretStatus::itemNotFound);
    EXPECT_EQ(store.add("svc", "acct", bytesOf("fresh")), SecretStatus::success);
    EXPECT_EQ(store.copyMatching("svc", "acct", value), SecretStatus::success);
    EXPECT_EQ(value, bytesOf("fresh"));
  }
}

TEST(JsonSettingsStoreHostileFiles, ADeeplyNestedOrHugeFileIsSetAsideAndLaterWritesSucceed) {
  struct Case {
    std::string fault;
    std::string content;
  };
  // Nesting 100,000 deep at the top and 50,000 deep inside a member, a string that alone fills
  // maximumFileBytes plus 8 framing bytes, and a repeated name: each file must be set aside rather
  // than read.
  const std::vector<Case> cases = {
      {"100,000 levels of nesting crashed the first write", std::string(100'000, '[') + std::string(100'000, ']')},
      {"a nested object within the file crashed the first write",
       "{\"a\":" + std::string(50'000, '[') + std::string(50'000, ']') + "}"},
      {"a file beyond the size limit was read whole",
       "{\"a\":\"" + std::string(JsonSettingsStore::maximumFileBytes, 'x') + "\"}"},
      {"duplicate names were read", "{\"Name\":\"one\",\"Name\":\"two\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Scratch scratch;
    writeFile(scratch.path() / "settings.json", c.content);
    ::chmod((scratch.path() / "settings.json").c_str(), 0600);
    JsonSettingsStore settings(scratch.path());
    // No name from the refused file is visible.
    EXPECT_FALSE(settings.contains("a"));
    EXPECT_FALSE(settings.contains("Name"));
    settings.setString("Name", "수신기");
    // No write failure means the write after the refusal succeeded; a second store reads the new
    // value, and the refused file remains beside it as settings.json.unreadable.
    EXPECT_EQ(settings.writeFailure(), std::nullopt);
    EXPECT_EQ(JsonSettingsStore(scratch.path()).string("Name"), "수신기");
    EXPECT_TRUE(fs::exists(scratch.path() / "settings.json.unreadable"));
  }
}

// A file the reader takes, written back after one change: what the next
// start reads must be every setting it had, not a file it refuses.
TEST(JsonSettingsStoreHostileFiles, AReadableFileIsWrittenBackNoLargerAndReadBackAlike) {
  const std::string kept = R"({"Name":"거실 \"1\"","Enabled":false,"Other.Text":"\u0041\/b",)";
  // Elements up to about 1 MiB in all.
  const auto filled = [&](const std::string& open, const std::function<std::string(int)>& element,
                          const std::string& close) {
    std::string text = kept + open + element(0);
    for (int i = 1;; ++i) {
      const std::string next = "," + element(i);
      if (text.size() + next.size() + close.size() > JsonSettingsStore::maximumFileBytes) break;
      text += next;
    }
    return text + close;
  };
  struct Case {
    std::string fault;
    std::string content;
  };
  // The first case reaches depth 127 with 126 brackets inside the object; the second gives each
  // name the value 1E9, 3 bytes, which written as 1000000000 would take 10.
  const std::vector<Case> cases = {
      {"a file nested 127 deep was pretty-printed to over a hundred times its size",
       filled("\"Deep\":" + std::string(126, '['), [](int) { return "0"; }, std::string(126, ']') + "}")},
      {"numbers were written longer than they were read",
       filled("", [](int i) { return "\"" + std::to_string(i) + "\":1E9"; }, "}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_LE(c.content.size(), JsonSettingsStore::maximumFileBytes);
    Scratch scratch;
    writeFile(scratch.path() / "settings.json", c.content);
    ::chmod((scratch.path() / "settings.json").c_str(), 0600);
    {
      // Scoped so the store is gone before the file is measured and read again.
      JsonSettingsStore settings(scratch.path());
      settings.setBoolean("Written", true);
      EXPECT_EQ(settings.writeFailure(), std::nullopt);
    }
    // Written back with one setting added, the file must be no larger than the original, so it
    // stays within the reader's limit.
    EXPECT_LE(fs::file_size(scratch.path() / "settings.json"), c.content.size());
    const JsonSettingsStore reread(scratch.path());
    // Reread without refusal, the earlier values come back as read, escapes resolved.
    EXPECT_FALSE(fs::exists(scratch.path() / "settings.json.unreadable"));
    EXPECT_EQ(reread.string("Name"), "거실 \"1\"");
    EXPECT_EQ(reread.boolean("Enabled"), false);
    EXPECT_EQ(reread.string("Other.Text"), "A/b");
    EXPECT_EQ(reread.boolean("Written"), true);
  }
}

// The store's own values can outgrow the reader too: such a write is refused
// with its reason and the file on disk stays the last one that can be read.
TEST(JsonSettingsStoreHostileFiles, AWriteThatWouldMakeAFileTooLargeToReadIsRefusedAndTheOldFileKept) {
  Scratch scratch;
  const fs::path file = scratch.path() / "settings.json";
  JsonSettingsStore settings(scratch.path());
  settings.setString("Name", "거실");
  // saved is the last file the reader accepts, to compare against after the refused write.
  const std::string saved = fileText(file);

  // The value alone fills maximumFileBytes, so with its name and quotes the file would pass the
  // limit and the write must fail.
  settings.setString("Huge", std::string(JsonSettingsStore::maximumFileBytes, 'x'));
  const std::optional<std::string> failure = settings.writeFailure();
  ASSERT_TRUE(failure.has_value()) << "a file the reader refuses was written";
  EXPECT_TRUE(failure->starts_with(file.string() + ": File too large")) << *failure;
  // The value is still held in memory; only the disk keeps the old file, and no .unreadable copy
  // is made.
  EXPECT_EQ(settings.string("Huge")->size(), JsonSettingsStore::maximumFileBytes);
  EXPECT_EQ(fileText(file), saved);
  EXPECT_EQ(JsonSettingsStore(scratch.path()).string("Name"), "거실");
  EXPECT_FALSE(fs::exists(scratch.path() / "settings.json.unreadable"));

  // Removing the value lets the next write succeed, and writeFailure no longer reports a reason.
  settings.remove("Huge");
  EXPECT_EQ(settings.writeFailure(), std::nullopt);
  const JsonSettingsStore reread(scratch.path());
  EXPECT_EQ(reread.string("Name"), "거실");
  EXPECT_FALSE(reread.contains("Huge"));
}

}  // namespace
}  // namespace quorvex::platform
