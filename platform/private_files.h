// Private, crash-safe files under one root directory: folders 0700, files
// 0600, no symbolic link followed from the root down, nothing used that
// another user owns or may write, and every write a temporary file that is
// synced and renamed over the old one, so a reader finds the old or the new
// content, never a torn one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/bytes.h"

namespace quorvex::platform {

// A file-system name for an arbitrary text: letters, digits, '-' and '_'
// stay, every other byte becomes %XX (so "." and ".." cannot occur and no
// separator survives); names that would grow past 200 bytes become
// "#" + the SHA-256 of the text in hex.
std::string encodedPathComponent(std::string_view text);

// `untrusted`: a folder or file on the way is a symbolic link, is owned by
// another user or may be written by group or others. `tooLarge`: a read
// found more than the caller's limit.
enum class FileStatus { ok, notFound, ioFailure, untrusted, tooLarge };

// Why private files cannot be kept safely; a program that needs them shows
// this and does not start.
struct PrivateFilesError {
  enum class Kind { noHomeDirectory, untrusted, unusable };
  // What exactly is wrong with `path`, where it is known: for untrusted, a
  // link, something other than a folder, another user's folder or one that
  // others may write; for unusable, the system's reason.
  enum class Cause { unknown, link, notAFolder, otherOwner, writableByOthers, systemError };
  Kind kind;
  // The folder or file concerned; empty for noHomeDirectory.
  std::string path;
  Cause cause = Cause::unknown;
  // otherOwner: the owner's user ID; writableByOthers: the permission bits;
  // systemError: the errno value.
  std::uint32_t detail = 0;
  // systemError: the nearest folder above `path` that exists, where the
  // missing folders would have been made.
  std::string existingParent;
  friend bool operator==(const PrivateFilesError&, const PrivateFilesError&) = default;
};

// The error as a person mends it: the folder, the one cause, and the command
// or setting that removes it.
struct PrivateFilesAdvice {
  std::string folder;
  std::string cause;
  std::string remedy;
};
PrivateFilesAdvice advise(const PrivateFilesError& error);
// The advice in one text: the folder, the cause and the remedy.
std::string describe(const PrivateFilesError& error);

class PrivateDirectory {
 public:
  // The root lies at `base` / `rootFolders`. The base is reached the usual
  // way, links included: it is the user's own choice (a home or XDG
  // directory). The root's folders and everything below them are opened
  // without following links and must belong to the user.
  PrivateDirectory(std::filesystem::path base, std::vector<std::string> rootFolders);
  // The root's parent is the base.
  explicit PrivateDirectory(const std::filesystem::path& root);

  std::filesystem::path root() const;

  // Creates what is missing of the base and the root (the root's folders
  // 0700) and checks the root. Throws Failure<PrivateFilesError>.
  void prepare() const;

  // `folders` and `name` are already-encoded components below the root. A
  // file of more than `maximumBytes` gives tooLarge: every store bounds what
  // it reads by what it writes.
  FileStatus read(const std::vector<std::string>& folders, const std::string& name, Bytes& out,
                  std::size_t maximumBytes) const;
  // On failure `failure`, when given, receives the system's reason.
  FileStatus write(const std::vector<std::string>& folders, const std::string& name, ByteView data,
                   std::error_code* failure = nullptr) const;
  FileStatus remove(const std::vector<std::string>& folders, const std::string& name) const;
  // Renames a file within one folder, replacing what is at `to`.
  FileStatus rename(const std::vector<std::string>& folders, const std::string& from, const std::string& to) const;
  // Removes a folder and the files in it (not recursive below that).
  FileStatus removeFolder(const std::vector<std::string>& folders) const;
  bool exists(const std::vector<std::string>& folders, const std::string& name) const;
  // Re-asserts the 0600 mode of an existing file.
  FileStatus restrictMode(const std::vector<std::string>& folders, const std::string& name) const;

 private:
  std::filesystem::path base_;
  std::vector<std::string> rootFolders_;
};

// <data base>/lumetra/<folder> and <config base>/lumetra, where the data base
// is $XDG_DATA_HOME, else <home>/.local/share, and the config base
// $XDG_CONFIG_HOME, else <home>/.config (an XDG variable counts only when it
// holds an absolute path). <home> is $HOME when that is absolute, else the
// effective user's entry in the password database. Throws
// Failure<PrivateFilesError>{noHomeDirectory} when there is neither: a
// shared fallback such as the temporary directory would let other users
// plant files.
PrivateDirectory defaultDataDirectory(std::string_view folder);
PrivateDirectory defaultConfigDirectory();

}  // namespace quorvex::platform
