#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/crypto.h"

namespace quorvex::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// The status of a failed call, with its errno kept in `failure` when asked.
FileStatus failed(int error, std::error_code* failure) {
  if (failure) *failure = std::error_code(error, std::generic_category());
  return error == ENOENT ? FileStatus::notFound : FileStatus::ioFailure;
}

// Opens the root (creating it 0700) and each folder below it without
// following symbolic links. With `create` false a missing folder gives notFound.
FileStatus openFolders(const std::filesystem::path& root, const std::vector<std::string>& folders, bool create,
                       Fd& out, std::error_code* failure = nullptr) {
  std::error_code notCreated;
  if (create) std::filesystem::create_directories(root, notCreated);
  Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    const FileStatus status = failed(errno, failure);
    // A root that could not be made is missing for that reason, which is the one to tell.
    if (failure && notCreated) *failure = notCreated;
    return status;
  }
  if (create) ::fchmod(dir.get(), 0700);
  for (const std::string& folder : folders) {
    if (create && ::mkdirat(dir.get(), folder.c_str(), 0700) != 0 && errno != EEXIST) {
      failed(errno, failure);
      return FileStatus::ioFailure;
    }
    Fd next(::openat(dir.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return failed(errno, failure);
    dir = std::move(next);
  }
  out = std::move(dir);
  return FileStatus::ok;
}

bool writeAll(int fd, ByteView data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string encodedPathComponent(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  if (out.empty()) return "%";
  if (out.size() > 200) {
    Digest32 digest = sha256(asBytes(text));
    out = "#";
    for (std::uint8_t b : digest) {
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0x0F]);
    }
  }
  return out;
}

FileStatus PrivateDirectory::read(const std::vector<std::string>& folders, const std::string& name, Bytes& out) const {
  Fd dir;
  if (FileStatus s = openFolders(root_, folders, false, dir); s != FileStatus::ok) return s;
  Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return errno == ENOENT ? FileStatus::notFound : FileStatus::ioFailure;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileStatus::ioFailure;
  out.clear();
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileStatus::ioFailure;
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return FileStatus::ok;
}

FileStatus PrivateDirectory::write(const std::vector<std::string>& folders, const std::string& name, ByteView data,
                                   std::error_code* failure) const {
  Fd dir;
  if (FileStatus s = openFolders(root_, folders, true, dir, failure); s != FileStatus::ok) return s;
  Bytes suffix = secureRandomBytes(8);
  std::string temporary = ".tmp-" + encodedPathComponent(std::string_view(
                                        reinterpret_cast<const char*>(suffix.data()), suffix.size()));
  Fd file(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    failed(errno, failure);
    return FileStatus::ioFailure;
  }
  errno = 0;
  bool written = writeAll(file.get(), data) && ::fsync(file.get()) == 0;
  int error = errno;
  file = Fd();
  if (written && ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    // A short write without an error is a full disk.
    failed(error != 0 ? error : ENOSPC, failure);
    return FileStatus::ioFailure;
  }
  ::fsync(dir.get());  // makes the rename itself durable
  return FileStatus::ok;
}

FileStatus PrivateDirectory::remove(const std::vector<std::string>& folders, const std::string& name) const {
  Fd dir;
  if (FileStatus s = openFolders(root_, folders, false, dir); s != FileStatus::ok) return s;
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return errno == ENOENT ? FileStatus::notFound : FileStatus::ioFailure;
  ::fsync(dir.get());
  return FileStatus::ok;
}

FileStatus PrivateDirectory::removeFolder(const std::vector<std::string>& folders) const {
  if (folders.empty()) return FileStatus::ioFailure;
  std::vector<std::string> parentFolders(folders.begin(), folders.end() - 1);
  Fd parent;
  if (FileStatus s = openFolders(root_, parentFolders, false, parent); s != FileStatus::ok) return s;
  Fd dir(::openat(parent.get(), folders.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return errno == ENOENT ? FileStatus::notFound : FileStatus::ioFailure;
  std::error_code error;
  // Files are listed through /proc/self/fd so the walk stays on the opened folder.
  std::filesystem::path opened = "/proc/self/fd/" + std::to_string(dir.get());
  for (const auto& entry : std::filesystem::directory_iterator(opened, error)) {
    ::unlinkat(dir.get(), entry.path().filename().c_str(), 0);
  }
  if (error) return FileStatus::ioFailure;
  if (::unlinkat(parent.get(), folders.back().c_str(), AT_REMOVEDIR) != 0) return FileStatus::ioFailure;
  ::fsync(parent.get());
  return FileStatus::ok;
}

bool PrivateDirectory::exists(const std::vector<std::string>& folders, const std::string& name) const {
  Fd dir;
  if (openFolders(root_, folders, false, dir) != FileStatus::ok) return false;
  struct stat info {};
  return ::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

FileStatus PrivateDirectory::restrictMode(const std::vector<std::string>& folders, const std::string& name) const {
  Fd dir;
  if (FileStatus s = openFolders(root_, folders, false, dir); s != FileStatus::ok) return s;
  Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return errno == ENOENT ? FileStatus::notFound : FileStatus::ioFailure;
  return ::fchmod(file.get(), 0600) == 0 ? FileStatus::ok : FileStatus::ioFailure;
}

namespace {
std::filesystem::path xdgDirectory(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return std::filesystem::path(value) / "lumetra";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallback / "lumetra";
}
}  // namespace

std::filesystem::path defaultDataDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path defaultConfigDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }

}  // namespace quorvex::platform
