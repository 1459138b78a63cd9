// Private, crash-safe files under one root directory: folders 0700, files
// 0600, no symbolic link followed anywhere below the root, and every write
// a temporary file that is synced and renamed over the old one, so a reader
// finds the old or the new content, never a torn one.
#pragma once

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

enum class FileStatus { ok, notFound, ioFailure };

class PrivateDirectory {
 public:
  explicit PrivateDirectory(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  // `folders` and `name` are already-encoded components below the root.
  FileStatus read(const std::vector<std::string>& folders, const std::string& name, Bytes& out) const;
  // On failure `failure`, when given, receives the system's reason.
  FileStatus write(const std::vector<std::string>& folders, const std::string& name, ByteView data,
                   std::error_code* failure = nullptr) const;
  FileStatus remove(const std::vector<std::string>& folders, const std::string& name) const;
  // Removes a folder and the files in it (not recursive below that).
  FileStatus removeFolder(const std::vector<std::string>& folders) const;
  bool exists(const std::vector<std::string>& folders, const std::string& name) const;
  // Re-asserts the 0600 mode of an existing file.
  FileStatus restrictMode(const std::vector<std::string>& folders, const std::string& name) const;

 private:
  std::filesystem::path root_;
};

// $XDG_DATA_HOME/lumetra or ~/.local/share/lumetra; $XDG_CONFIG_HOME likewise.
std::filesystem::path defaultDataDirectory();
std::filesystem::path defaultConfigDirectory();

}  // namespace quorvex::platform
