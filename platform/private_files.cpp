/*
 * Implements PrivateDirectory with POSIX descriptor calls. Every operation first walks from the
 * base through the root folders and the caller's folders with openFolders. Each folder is held
 * open while the next name is resolved relative to it with O_NOFOLLOW, so no component below the
 * base is looked up by full path. Files are then opened, renamed or unlinked relative to the last
 * folder, and writes go through a randomly named temporary that is synced and renamed into place.
 * Later parts turn a PrivateFilesError into Korean advice and choose the default base.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/crypto.h"
#include "platform/failure.h"

namespace quorvex::platform {
namespace {

// Move-only owner of one descriptor: declaring the move constructor removes copying, and the
// destructor or a move-assignment closes whatever is held, so a descriptor is closed on every
// early return.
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
  // Any negative value, not only -1, counts as empty, which matches the -1 that openat and open
  // return on failure.
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Keeps `error` in `failure`, when asked, as the system's reason for a failed call.
void keepReason(int error, std::error_code* failure) {
  if (failure) *failure = std::error_code(error, std::generic_category());
}

// The user's own: owned by this user, and neither group nor others may write it.
bool isOwnAndPrivate(const struct stat& info) {
  // Only write bits for group and others matter here; mode 0755 passes while 0775 or 0757 does
  // not. Read and execute bits are not checked.
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Why a folder was not trusted, for the message that says how to mend it.
struct FolderRefusal {
  PrivateFilesError::Cause cause = PrivateFilesError::Cause::unknown;
  // Holds the owner's uid for otherOwner and the mode bits masked to 07777 for writableByOthers;
  // it stays zero otherwise.
  std::uint32_t detail = 0;
};

// Opens the folder `name` below `parent` without following a link (creating
// it 0700 when asked) and checks that it is the user's own. `refusal`, when
// given, receives why an untrusted folder was refused.
FileStatus openOwnFolder(int parent, const std::string& name, bool create, Fd& out,
                         std::error_code* failure = nullptr, FolderRefusal* refusal = nullptr) {
  // EEXIST is let through, so an existing entry is judged by the open and the ownership check
  // below, not by whether it was created now.
  if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    keepReason(errno, failure);
    return FileStatus::ioFailure;
  }
  // O_NOFOLLOW makes a link in place of the folder fail with ELOOP, and O_DIRECTORY makes a plain
  // file fail with ENOTDIR; both end as untrusted below.
  Fd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    const int error = errno;
    keepReason(error, failure);
    if (error == ENOENT) return FileStatus::notFound;
    // A link, or something other than a folder, where a folder belongs.
    if (error == ELOOP || error == ENOTDIR) {
      struct stat entry {};
      // The cause is filled only when the entry can still be looked at; otherwise it stays
      // unknown, and adviseOnUntrusted derives it again from the entry.
      if (refusal && ::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        refusal->cause = S_ISLNK(entry.st_mode) ? PrivateFilesError::Cause::link : PrivateFilesError::Cause::notAFolder;
      }
      return FileStatus::untrusted;
    }
    return FileStatus::ioFailure;
  }
  struct stat info {};
  // The checks run on the opened descriptor, so the folder that was checked is the same one the
  // caller goes on to use.
  if (::fstat(folder.get(), &info) != 0) {
    keepReason(errno, failure);
    return FileStatus::ioFailure;
  }
  if (!isOwnAndPrivate(info)) {
    keepReason(EPERM, failure);
    // Ownership is reported ahead of write bits: a folder owned by another user that is also
    // group-writable gets otherOwner, with the uid as detail.
    if (refusal) {
      *refusal = info.st_uid != ::geteuid()
                     ? FolderRefusal{PrivateFilesError::Cause::otherOwner, static_cast<std::uint32_t>(info.st_uid)}
                     : FolderRefusal{PrivateFilesError::Cause::writableByOthers,
                                     static_cast<std::uint32_t>(info.st_mode & 07777)};
    }
    return FileStatus::untrusted;
  }
  // Only a fully checked folder reaches out; on every failure out is left as it was.
  out = std::move(folder);
  return FileStatus::ok;
}

// Opens the root from its base, then each folder below it. With `create`
// false a missing folder gives notFound. `failedPath`, when given, names the
// folder that failed, `failure` the system's reason and `refusal` why an
// untrusted one was refused.
FileStatus openFolders(const std::filesystem::path& base, const std::vector<std::string>& rootFolders,
                       const std::vector<std::string>& folders, bool create, Fd& out,
                       std::filesystem::path* failedPath = nullptr, std::error_code* failure = nullptr,
                       FolderRefusal* refusal = nullptr) {
  // path grows by one component per step, so failed() names the folder being opened, for example
  // base/a/b when b is refused.
  std::filesystem::path path = base;
  const auto failed = [&](FileStatus status) {
    if (failedPath) *failedPath = path;
    return status;
  };
  std::error_code notCreated;
  // The base is made by ordinary path lookup, following links. Its error is only kept here,
  // because the open below decides the outcome.
  if (create) std::filesystem::create_directories(base, notCreated);
  // The base is opened without O_NOFOLLOW, since the base is the user's own choice; links are
  // refused only from the root folders down.
  Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    keepReason(errno, failure);
    // A base that could not be made is missing for that reason, which is the one to tell.
    if (failure && notCreated) *failure = notCreated;
    // ENOENT becomes notFound, which read, remove and exists treat as an absent item rather than
    // as a failure.
    return failed(errno == ENOENT ? FileStatus::notFound : FileStatus::ioFailure);
  }
  // Root folders and caller folders are walked the same way; only the root folders have their mode
  // forced.
  for (const std::string& folder : rootFolders) {
    path /= folder;
    Fd next;
    if (const FileStatus status = openOwnFolder(dir.get(), folder, create, next, failure, refusal);
        status != FileStatus::ok) {
      return failed(status);
    }
    // The root was 0700 from the start; an older or hand-made one is brought there.
    if (create) ::fchmod(next.get(), 0700);
    // Moving next into dir closes the parent's descriptor, so at most two folders are open at
    // once.
    dir = std::move(next);
  }
  for (const std::string& folder : folders) {
    path /= folder;
    Fd next;
    if (const FileStatus status = openOwnFolder(dir.get(), folder, create, next, failure, refusal);
        status != FileStatus::ok) {
      return failed(status);
    }
    dir = std::move(next);
  }
  out = std::move(dir);
  return FileStatus::ok;
}

// Opens a file below `dir` without following a link and checks that it is a
// regular file of the user's own.
FileStatus openOwnFile(int dir, const std::string& name, int flags, Fd& out, struct stat& info) {
  // The caller supplies the access flags (O_RDONLY in read and restrictMode); O_NOFOLLOW turns a
  // link into ELOOP, which is reported as untrusted.
  Fd file(::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return FileStatus::notFound;
    if (errno == ELOOP) return FileStatus::untrusted;
    return FileStatus::ioFailure;
  }
  // A folder, device or fifo under the wanted name is an ioFailure, not untrusted; info is left
  // filled for the caller's size check.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileStatus::ioFailure;
  if (!isOwnAndPrivate(info)) return FileStatus::untrusted;
  out = std::move(file);
  return FileStatus::ok;
}

// Loops because write may accept fewer bytes than asked. EINTR retries, and a zero return stops
// with false without setting errno, which write below uses to report ENOSPC.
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

// Example: "a.b" becomes "a%2Eb", since '.' is byte 0x2E, and a byte such as 0xC3 becomes %C3
// because bytes are read unsigned. An empty text gives a lone "%", which no other input produces
// because every escape carries two hex digits. Hashed names cannot clash with encoded ones,
// because '#' itself is always escaped.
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
  // The length test applies to the encoded form: 67 escaped bytes give 201 characters and are
  // replaced by "#" plus the 64 hex digits of the digest. The raw text is hashed, not its
  // encoding.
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

// Walks without creating, so a missing folder yields notFound. The fstat size check rejects most
// oversized files before any byte is read.
FileStatus PrivateDirectory::read(const std::vector<std::string>& folders, const std::string& name, Bytes& out,
                                  std::size_t maximumBytes) const {
  Fd dir;
  if (FileStatus s = openFolders(base_, rootFolders_, folders, false, dir); s != FileStatus::ok) return s;
  Fd file;
  struct stat info {};
  if (FileStatus s = openOwnFile(dir.get(), name, O_RDONLY, file, info); s != FileStatus::ok) return s;
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maximumBytes) return FileStatus::tooLarge;
  // out is cleared only once the file is open and small enough; after a later failure it may hold
  // a prefix of the content.
  out.clear();
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileStatus::ioFailure;
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (static_cast<std::size_t>(n) > maximumBytes - out.size()) return FileStatus::tooLarge;
    // The subtraction above cannot wrap, because out.size() never passes maximumBytes: each chunk
    // is checked against the room left before it is appended.
    out.insert(out.end(), buffer, buffer + n);
  }
  return FileStatus::ok;
}

// The steps run in a fixed order: write and fsync the temporary, close it, rename it over name,
// then fsync the folder. Renaming before the file's fsync could leave an empty or partial file
// under name after a crash.
FileStatus PrivateDirectory::write(const std::vector<std::string>& folders, const std::string& name, ByteView data,
                                   std::error_code* failure) const {
  Fd dir;
  if (FileStatus s = openFolders(base_, rootFolders_, folders, true, dir, nullptr, failure); s != FileStatus::ok) {
    return s;
  }
  // Eight random bytes, percent-encoded, name the temporary. Its leading '.' cannot occur in any
  // encoded name, so the temporary never takes the place of a stored item.
  Bytes suffix = secureRandomBytes(8);
  std::string temporary = ".tmp-" + encodedPathComponent(std::string_view(
                                        reinterpret_cast<const char*>(suffix.data()), suffix.size()));
  // O_EXCL refuses any existing entry with this name, so a leftover file or a link is never
  // written through; mode 0600 is requested at creation.
  Fd file(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    keepReason(errno, failure);
    return FileStatus::ioFailure;
  }
  // errno is cleared so that a short write which sets no error can be told apart below.
  errno = 0;
  bool written = writeAll(file.get(), data) && ::fsync(file.get()) == 0;
  int error = errno;
  file = Fd();
  // renameat replaces an existing file under name in one step, so a reader sees either the old
  // content or the new.
  if (written && ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    // A short write without an error is a full disk.
    keepReason(error != 0 ? error : ENOSPC, failure);
    return FileStatus::ioFailure;
  }
  ::fsync(dir.get());  // makes the rename itself durable
  return FileStatus::ok;
}

// unlinkat with flag 0 removes only a non-folder entry; a folder under name gives ioFailure. The
// folder fsync makes the removal durable.
FileStatus PrivateDirectory::remove(const std::vector<std::string>& folders, const std::string& name) const {
  Fd dir;
  if (FileStatus s = openFolders(base_, rootFolders_, folders, false, dir); s != FileStatus::ok) return s;
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return errno == ENOENT ? FileStatus::notFound : FileStatus::ioFailure;
  ::fsync(dir.get());
  return FileStatus::ok;
}

// With no folders the root itself would be the target, so that case is refused. The parent chain
// is opened and checked, and the last folder is opened on its own so it can later be unlinked from
// its parent.
FileStatus PrivateDirectory::removeFolder(const std::vector<std::string>& folders) const {
  if (folders.empty()) return FileStatus::ioFailure;
  std::vector<std::string> parentFolders(folders.begin(), folders.end() - 1);
  Fd parent;
  if (FileStatus s = openFolders(base_, rootFolders_, parentFolders, false, parent); s != FileStatus::ok) return s;
  // This last folder gets O_NOFOLLOW but not the ownership check that openFolders applies to the
  // folders above it.
  Fd dir(::openat(parent.get(), folders.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return errno == ENOENT ? FileStatus::notFound : FileStatus::ioFailure;
  std::error_code error;
  // Files are listed through /proc/self/fd so the walk stays on the opened folder.
  std::filesystem::path opened = "/proc/self/fd/" + std::to_string(dir.get());
  // Entries are unlinked as plain files; a subfolder stays, so the AT_REMOVEDIR below fails and
  // the call ends with ioFailure.
  for (const auto& entry : std::filesystem::directory_iterator(opened, error)) {
    ::unlinkat(dir.get(), entry.path().filename().c_str(), 0);
  }
  if (error) return FileStatus::ioFailure;
  if (::unlinkat(parent.get(), folders.back().c_str(), AT_REMOVEDIR) != 0) return FileStatus::ioFailure;
  ::fsync(parent.get());
  return FileStatus::ok;
}

// Any failure on the way, including an untrusted folder, reads as absent. Only a regular file
// counts, so a link or a folder under name gives false.
bool PrivateDirectory::exists(const std::vector<std::string>& folders, const std::string& name) const {
  Fd dir;
  if (openFolders(base_, rootFolders_, folders, false, dir) != FileStatus::ok) return false;
  struct stat info {};
  return ::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// fchmod runs only on a file that openOwnFile accepted, meaning one already without group or other
// write bits; it can still drop read bits, so 0644 becomes 0600.
FileStatus PrivateDirectory::restrictMode(const std::vector<std::string>& folders, const std::string& name) const {
  Fd dir;
  if (FileStatus s = openFolders(base_, rootFolders_, folders, false, dir); s != FileStatus::ok) return s;
  Fd file;
  struct stat info {};
  if (FileStatus s = openOwnFile(dir.get(), name, O_RDONLY, file, info); s != FileStatus::ok) return s;
  return ::fchmod(file.get(), 0600) == 0 ? FileStatus::ok : FileStatus::ioFailure;
}

// Both names are resolved in the same opened folder, so the rename never crosses folders; an
// existing file at to is replaced in one step.
FileStatus PrivateDirectory::rename(const std::vector<std::string>& folders, const std::string& from,
                                    const std::string& to) const {
  Fd dir;
  if (FileStatus s = openFolders(base_, rootFolders_, folders, false, dir); s != FileStatus::ok) return s;
  if (::renameat(dir.get(), from.c_str(), dir.get(), to.c_str()) != 0) {
    return errno == ENOENT ? FileStatus::notFound : FileStatus::ioFailure;
  }
  ::fsync(dir.get());
  return FileStatus::ok;
}

PrivateDirectory::PrivateDirectory(std::filesystem::path base, std::vector<std::string> rootFolders)
    : base_(std::move(base)), rootFolders_(std::move(rootFolders)) {}

// Example: "/a/b" gives base "/a" and root folder "b". A bare "b" has no parent and gives base
// ".", which is relative to the working directory.
PrivateDirectory::PrivateDirectory(const std::filesystem::path& root)
    : PrivateDirectory(root.has_parent_path() ? root.parent_path() : std::filesystem::path("."),
                       {root.filename().string()}) {}

// Joins the parts without touching the disk, so the result says nothing about whether the folders
// exist or are trusted.
std::filesystem::path PrivateDirectory::root() const {
  std::filesystem::path path = base_;
  for (const std::string& folder : rootFolders_) path /= folder;
  return path;
}

// Walks only the root folders with create set, making missing ones and narrowing them to 0700, and
// fails on any status but ok.
void PrivateDirectory::prepare() const {
  Fd dir;
  std::filesystem::path failedPath;
  std::error_code failure;
  FolderRefusal refusal;
  switch (openFolders(base_, rootFolders_, {}, true, dir, &failedPath, &failure, &refusal)) {
    case FileStatus::ok:
      return;
    case FileStatus::untrusted:
      fail(PrivateFilesError{PrivateFilesError::Kind::untrusted, failedPath.string(), refusal.cause, refusal.detail});
    default: {
      // Without a system reason, nothing more specific than unusable can be said.
      if (!failure) fail(PrivateFilesError{PrivateFilesError::Kind::unusable, failedPath.string()});
      // Where the missing folders would have gone: the folder whose
      // permissions or file system the remedy is about.
      std::filesystem::path existing = failedPath.parent_path();
      std::error_code ignored;
      // Climbs until it finds a folder that exists; has_relative_path stops the climb at "/".
      // Example: failedPath /h/.local/share/x with .local missing ends at /h.
      while (existing.has_relative_path() && !std::filesystem::exists(existing, ignored)) {
        existing = existing.parent_path();
      }
      fail(PrivateFilesError{PrivateFilesError::Kind::unusable, failedPath.string(),
                             PrivateFilesError::Cause::systemError, static_cast<std::uint32_t>(failure.value()),
                             existing.string()});
    }
  }
}

namespace {

// "name (uid N)", or "uid N" for an ID without a name.
std::string userText(std::uint32_t uid) {
  // Uses the sysconf hint, else 16384 bytes. A lookup that fails for any reason, including a
  // buffer that is too small, falls back to the bare uid.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name) {
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

// The name that chown takes for this process's user.
std::string ownUserName() {
  const std::string text = userText(::geteuid());
  const std::size_t space = text.find(" (uid ");
  // Falls back to the numeric uid, which chown also accepts, when the lookup found no name.
  return space == std::string::npos ? std::to_string(::geteuid()) : text.substr(0, space);
}

// A path as the shell reads it, whatever it holds.
std::string quoted(const std::string& path) {
  // Each ' inside becomes '\'' (close the quote, an escaped quote, reopen it); for example it's
  // gives 'it'\''s'.
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string octal(std::uint32_t mode) {
  char text[8];
  // The mode is masked to 07777, so at most four octal digits plus the terminator are written;
  // 0750 prints as "0750".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Chooses advice by the errno kept in detail and aims it at within, the nearest existing parent
// when prepare found one, because that folder's permissions or disk are what must change. The
// messages are Korean, and each remedy is a shell command or a setting.
PrivateFilesAdvice adviseOnSystemError(const PrivateFilesError& error) {
  const std::string& folder = error.path;
  const std::string& within = error.existingParent.empty() ? folder : error.existingParent;
  struct stat info {};
  const bool withinKnown = ::stat(within.c_str(), &info) == 0;
  switch (static_cast<int>(error.detail)) {
    case EACCES:
    case EPERM:
      // Another owner calls for chown. If stat fails, the owner is unknown and the chmod advice is
      // given instead.
      if (withinKnown && info.st_uid != ::geteuid()) {
        return {folder,
                "이 폴더를 만들거나 열 수 없습니다. ‘" + within + "’은(는) 다른 사용자(" + userText(info.st_uid) +
                    ")의 폴더라 이 사용자가 쓸 수 없습니다.",
                "이 사용자의 것으로 바꾸세요: sudo chown " + ownUserName() + " " + quoted(within)};
      }
      return {folder, "이 폴더를 만들거나 열 수 없습니다. ‘" + within + "’에 쓸 권한이 없습니다.",
              "이 사용자가 쓸 수 있게 하세요: chmod u+rwx " + quoted(within)};
    case EROFS:
      return {folder, "이 폴더를 만들 수 없습니다. ‘" + within + "’은(는) 읽기 전용 파일 시스템에 있습니다.",
              "쓸 수 있는 파일 시스템의 폴더를 XDG_DATA_HOME(설정 폴더라면 XDG_CONFIG_HOME)으로 지정하세요."};
    case ENOTDIR:
      return {folder, "이 폴더를 만들 수 없습니다. 경로의 ‘" + within + "’이(가) 폴더가 아니라 파일입니다.",
              "그 파일을 옮기거나(mv " + quoted(within) + " " + quoted(within + ".old") +
                  ") XDG_DATA_HOME(설정 폴더라면 XDG_CONFIG_HOME)을 다른 폴더로 지정하세요."};
    case ENOSPC:
    case EDQUOT:
      return {folder, "이 폴더를 만들 수 없습니다. ‘" + within + "’이(가) 있는 디스크에 남은 공간이 없습니다.",
              "공간을 비운 뒤 다시 시작하세요."};
    default:
      return {folder,
              "이 폴더를 만들거나 열 수 없습니다: " + std::error_code(static_cast<int>(error.detail), std::generic_category()).message() + ".",
              "이 사용자가 ‘" + within + "’ 아래에 폴더를 만들 수 있는지 확인하세요."};
  }
}

// A refusal found by the file's own checks (a settings file, say) names no
// cause: it is read again from the entry itself.
PrivateFilesAdvice adviseOnUntrusted(const PrivateFilesError& error) {
  using Cause = PrivateFilesError::Cause;
  // lstat looks at the entry itself, so a link is seen as a link. When the cause is unknown it is
  // derived in the order link, owner, write bits, the same order openOwnFolder reports in.
  const std::string& path = error.path;
  Cause cause = error.cause;
  std::uint32_t detail = error.detail;
  struct stat entry {};
  const bool found = ::lstat(path.c_str(), &entry) == 0;
  const bool isFile = found && S_ISREG(entry.st_mode);
  if (cause == Cause::unknown && found) {
    if (S_ISLNK(entry.st_mode)) {
      cause = Cause::link;
    } else if (entry.st_uid != ::geteuid()) {
      cause = Cause::otherOwner;
      detail = entry.st_uid;
    } else if ((entry.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      cause = Cause::writableByOthers;
      detail = entry.st_mode & 07777;
    }
  }
  // kind also selects the remedies: chmod 600 for a file and 700 for a folder, and chown -R only
  // for a folder.
  const std::string kind = isFile ? "파일" : "폴더";
  switch (cause) {
    case Cause::link:
      return {path, kind + " 대신 심볼릭 링크가 있습니다. 링크가 가리키는 곳은 다른 사용자가 바꿀 수 있어 쓰지 않습니다.",
              "링크를 지우고 다시 시작하세요: rm " + quoted(path)};
    case Cause::notAFolder:
      return {path, "폴더가 있어야 할 자리에 다른 파일이 있습니다.",
              "그 파일을 옮기세요: mv " + quoted(path) + " " + quoted(path + ".old")};
    case Cause::otherOwner:
      return {path,
              "다른 사용자(" + userText(detail) + ")의 " + kind +
                  "입니다. 그 사용자가 기기 신원과 신뢰 기록을 바꿀 수 있어 쓰지 않습니다.",
              "이 사용자의 것으로 바꾸세요: sudo chown " + std::string(isFile ? "" : "-R ") + ownUserName() + " " +
                  quoted(path)};
    case Cause::writableByOthers:
      // detail holds the mode bits here; an other-write bit chooses the all-users wording over the
      // group one, so 0777 and 0775 read differently.
      return {path,
              std::string((detail & S_IWOTH) ? "모든 사용자가" : "같은 그룹의 다른 사용자도") + " 쓸 수 있는 " +
                  kind + "입니다(권한 " + octal(detail) + "). 다른 사용자가 신뢰 호스트를 심을 수 있어 쓰지 않습니다.",
              "이 사용자만 쓸 수 있게 바꾸세요: chmod " + std::string(isFile ? "600 " : "700 ") + quoted(path)};
    case Cause::unknown:
    case Cause::systemError:
      break;
  }
  // Reached when the cause stays unknown, for instance when lstat failed or the entry shows none
  // of the three conditions.
  return {path, "이 사용자만 쓰는 " + kind + "인지 확인할 수 없어 쓰지 않습니다.",
          "링크가 아니고 이 사용자의 것이며 다른 사용자가 쓸 수 없는지 확인하세요: ls -ld " + quoted(path)};
}

}  // namespace

// Dispatches on kind. noHomeDirectory has no folder, so advice.folder stays empty, and describe
// then omits the prefix.
PrivateFilesAdvice advise(const PrivateFilesError& error) {
  using Cause = PrivateFilesError::Cause;
  const std::string& folder = error.path;
  switch (error.kind) {
    case PrivateFilesError::Kind::noHomeDirectory:
      return {{},
              "홈 디렉터리를 찾을 수 없어 기기 신원, 신뢰 기록과 설정을 안전하게 보관할 수 없습니다.",
              "HOME을 이 사용자의 홈 디렉터리로 설정하거나, XDG_DATA_HOME과 XDG_CONFIG_HOME을 이 사용자만 쓰는 "
              "폴더의 절대 경로로 설정하세요."};
    case PrivateFilesError::Kind::untrusted:
      return adviseOnUntrusted(error);
    case PrivateFilesError::Kind::unusable:
      if (error.cause == Cause::systemError) return adviseOnSystemError(error);
      return {folder, "이 폴더를 만들거나 열 수 없습니다.",
              "이 사용자가 그 위치에 폴더를 만들 수 있는지 확인하세요."};
  }
  // A kind outside the enum gives empty advice.
  return {};
}

// Produces ‘folder’: cause remedy, leaving out the folder prefix when the advice has no folder.
std::string describe(const PrivateFilesError& error) {
  const PrivateFilesAdvice advice = advise(error);
  std::string text = advice.folder.empty() ? std::string() : "‘" + advice.folder + "’: ";
  return text + advice.cause + " " + advice.remedy;
}

namespace {

// $HOME when it is absolute, else the effective user's home in the password
// database.
std::optional<std::filesystem::path> homeDirectory() {
  // A relative or empty $HOME is ignored, and the lookup falls through to the password database.
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home);
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  for (;;) {
    passwd entry {};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small, so it doubles, for example from 16384 to 32768. Once
    // it reaches 1 MiB, a further ERANGE ends the lookup with nullopt.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // The home entry must be absolute too; a relative pw_dir counts as no home.
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
    return std::filesystem::path(found->pw_dir);
  }
}

// An XDG value counts only when it is absolute; otherwise the home is needed, and without one this
// fails with noHomeDirectory.
std::filesystem::path baseDirectory(const char* variable, const char* belowHome) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return std::filesystem::path(value);
  const std::optional<std::filesystem::path> home = homeDirectory();
  if (!home) fail(PrivateFilesError{PrivateFilesError::Kind::noHomeDirectory, {}});
  return *home / belowHome;
}

}  // namespace

PrivateDirectory defaultDataDirectory(std::string_view folder) {
  // Two root folders, so prepare makes both the common parent and the named folder and narrows
  // each to 0700.
  return PrivateDirectory(baseDirectory("XDG_DATA_HOME", ".local/share"), {"lumetra", std::string(folder)});
}

PrivateDirectory defaultConfigDirectory() {
  // A single root folder; each call's folders argument selects what lies below it.
  return PrivateDirectory(baseDirectory("XDG_CONFIG_HOME", ".config"), {"lumetra"});
}

}  // namespace quorvex::platform
