/*
 * Stores bytes under a service and account pair, with two backends. FileSecretStore keeps each
 * item as a file below a PrivateDirectory: the encoded service is a folder, the encoded account
 * the file name, and FileStatus results become SecretStatus. InMemorySecretStore keeps the same
 * pairs in a map and lets a test make the next call of an operation fail once with a chosen
 * status. Each store serializes its calls on its own mutex.
 */
#include "platform/secret_store.h"

namespace quorvex::platform {
namespace {

// untrusted folds into ioFailure, so callers cannot tell a refused link or foreign owner from a
// read error; the final return covers values outside the enum.
SecretStatus fromFileStatus(FileStatus status) {
  switch (status) {
    case FileStatus::ok: return SecretStatus::success;
    case FileStatus::notFound: return SecretStatus::itemNotFound;
    case FileStatus::tooLarge: return SecretStatus::dataTooLarge;
    case FileStatus::ioFailure:
    case FileStatus::untrusted:
      return SecretStatus::ioFailure;
  }
  return SecretStatus::ioFailure;
}

}  // namespace

// The default store lives in the data directory's "secrets" folder.
FileSecretStore::FileSecretStore() : FileSecretStore(defaultDataDirectory("secrets")) {}

FileSecretStore::FileSecretStore(const std::filesystem::path& root) : FileSecretStore(PrivateDirectory(root)) {}

// prepare runs in the constructor, so a root that cannot be made or is not trusted throws here
// instead of failing on first use.
FileSecretStore::FileSecretStore(PrivateDirectory directory) : directory_(std::move(directory)) {
  directory_.prepare();
}

SecretStatus FileSecretStore::add(std::string_view service, std::string_view account, ByteView value) {
  // The size limit is checked before locking and before the disk is touched.
  if (value.size() > maximumItemBytes) return SecretStatus::dataTooLarge;
  std::lock_guard lock(mutex_);
  const std::vector<std::string> folders{encodedPathComponent(service)};
  const std::string name = encodedPathComponent(account);
  // exists and write run under one lock, so two add calls on this object cannot both see the item
  // as missing; a link or folder under the name reads as absent here.
  if (directory_.exists(folders, name)) return SecretStatus::duplicateItem;
  return fromFileStatus(directory_.write(folders, name, value));
}

SecretStatus FileSecretStore::update(std::string_view service, std::string_view account,
                                     std::optional<ByteView> value) {
  if (value && value->size() > maximumItemBytes) return SecretStatus::dataTooLarge;
  std::lock_guard lock(mutex_);
  const std::vector<std::string> folders{encodedPathComponent(service)};
  const std::string name = encodedPathComponent(account);
  if (!directory_.exists(folders, name)) return SecretStatus::itemNotFound;
  // With no value the content stays and only the 0600 mode is applied again.
  if (!value) return fromFileStatus(directory_.restrictMode(folders, name));
  return fromFileStatus(directory_.write(folders, name, *value));
}

SecretStatus FileSecretStore::copyMatching(std::string_view service, std::string_view account, Bytes& value) {
  std::lock_guard lock(mutex_);
  const std::vector<std::string> folders{encodedPathComponent(service)};
  const std::string name = encodedPathComponent(account);
  const FileStatus status = directory_.read(folders, name, value, maximumItemBytes);
  // No encoded name holds a '.', so the kept file can never be taken for an item.
  if (status == FileStatus::tooLarge) directory_.rename(folders, name, name + ".unreadable");
  // After that rename, a later copyMatching of the same pair finds no file and reports
  // itemNotFound, while this call still reports dataTooLarge.
  return fromFileStatus(status);
}

SecretStatus FileSecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  return fromFileStatus(directory_.remove({encodedPathComponent(service)}, encodedPathComponent(account)));
}

SecretStatus FileSecretStore::removeAll(std::string_view service) {
  std::lock_guard lock(mutex_);
  // The service's whole folder goes, with every account file in it.
  return fromFileStatus(directory_.removeFolder({encodedPathComponent(service)}));
}

// The injected failure is erased when taken, so it affects exactly one call; every caller already
// holds mutex_.
std::optional<SecretStatus> InMemorySecretStore::takeFailure(Operation operation) {
  auto found = failures_.find(operation);
  if (found == failures_.end()) return std::nullopt;
  SecretStatus status = found->second;
  failures_.erase(found);
  return status;
}

SecretStatus InMemorySecretStore::add(std::string_view service, std::string_view account, ByteView value) {
  std::lock_guard lock(mutex_);
  // A pending failure is returned before any check, so it applies even to a call that would have
  // found a duplicate.
  if (auto failure = takeFailure(Operation::add)) return *failure;
  // try_emplace leaves an existing value untouched, so a duplicate add does not overwrite.
  auto [it, inserted] = items_.try_emplace({std::string(service), std::string(account)}, value.begin(), value.end());
  return inserted ? SecretStatus::success : SecretStatus::duplicateItem;
}

SecretStatus InMemorySecretStore::update(std::string_view service, std::string_view account,
                                         std::optional<ByteView> value) {
  std::lock_guard lock(mutex_);
  if (auto failure = takeFailure(Operation::update)) return *failure;
  auto found = items_.find({std::string(service), std::string(account)});
  if (found == items_.end()) return SecretStatus::itemNotFound;
  // A nullopt value only confirms that the item exists, matching the file store, which keeps the
  // content then.
  if (value) found->second.assign(value->begin(), value->end());
  return SecretStatus::success;
}

SecretStatus InMemorySecretStore::copyMatching(std::string_view service, std::string_view account, Bytes& value) {
  std::lock_guard lock(mutex_);
  if (auto failure = takeFailure(Operation::copyMatching)) return *failure;
  auto found = items_.find({std::string(service), std::string(account)});
  if (found == items_.end()) return SecretStatus::itemNotFound;
  value = found->second;
  return SecretStatus::success;
}

SecretStatus InMemorySecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto failure = takeFailure(Operation::remove)) return *failure;
  return items_.erase({std::string(service), std::string(account)}) ? SecretStatus::success
                                                                    : SecretStatus::itemNotFound;
}

SecretStatus InMemorySecretStore::removeAll(std::string_view service) {
  std::lock_guard lock(mutex_);
  if (auto failure = takeFailure(Operation::removeAll)) return *failure;
  // erase_if returns how many pairs it removed; when none carry the service the call gives
  // itemNotFound.
  std::size_t removed = std::erase_if(items_, [&](const auto& item) { return item.first.first == service; });
  return removed ? SecretStatus::success : SecretStatus::itemNotFound;
}

void InMemorySecretStore::failNext(Operation operation, SecretStatus status) {
  std::lock_guard lock(mutex_);
  // A second failNext for the same operation replaces the pending status rather than queueing
  // another.
  failures_[operation] = status;
}

void InMemorySecretStore::put(std::string_view service, std::string_view account, Bytes value) {
  std::lock_guard lock(mutex_);
  // Writes directly, bypassing both the duplicate check and any pending failure, and replaces an
  // existing value.
  items_[{std::string(service), std::string(account)}] = std::move(value);
}

std::optional<Bytes> InMemorySecretStore::peek(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find({std::string(service), std::string(account)});
  if (found == items_.end()) return std::nullopt;
  // Returns a copy of the bytes, so the caller cannot alter the stored item through it.
  return found->second;
}

std::size_t InMemorySecretStore::itemCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace quorvex::platform
