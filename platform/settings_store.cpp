/*
 * JsonSettingsStore loads settings.json once, at construction, into an in-memory JSON object that
 * keeps only its text and Boolean members. Reads look keys up in that object under the mutex. Each
 * write changes the object, then rewrites the whole file through save(), which records a failure
 * message instead of throwing. InMemorySettingsStore offers the same reads and reports an injected
 * failure after each write. Both use readString and readBoolean, so a value of another type reads
 * as absent.
 */
#include "platform/settings_store.h"

#include "platform/failure.h"
#include "platform/strict_json.h"

namespace quorvex::platform {
namespace {

constexpr const char* kFileName = "settings.json";
constexpr const char* kUnreadableFileName = "settings.json.unreadable";

PrivateDirectory directoryFor(std::filesystem::path directory) {
  // An empty path selects the default configuration directory.
  return directory.empty() ? defaultConfigDirectory() : PrivateDirectory(directory);
}

std::optional<std::string> readString(const nlohmann::json& values, std::string_view key) {
  auto found = values.find(key);
  if (found == values.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> readBoolean(const nlohmann::json& values, std::string_view key) {
  auto found = values.find(key);
  if (found == values.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

}  // namespace

JsonSettingsStore::JsonSettingsStore(std::filesystem::path directory) : directory_(directoryFor(std::move(directory))) {
  try {
    directory_.prepare();
  } catch (const Failure<PrivateFilesError>& failure) {
    // A folder that cannot be made (a read-only or blocked configuration
    // directory) leaves the settings in memory, and every write says why it
    // failed. A folder that another user could have planted is refused.
    if (failure.error().kind != PrivateFilesError::Kind::unusable) throw;
    return;
  }
  Bytes content;
  // The read is capped at maximumFileBytes. Any status not handled below starts with no settings
  // and leaves the file where it is.
  switch (directory_.read({}, kFileName, content, maximumFileBytes)) {
    case FileStatus::ok:
      break;
    case FileStatus::tooLarge:
      // The oversized file is renamed, not deleted, so the next start finds no settings.json and
      // begins empty.
      directory_.rename({}, kFileName, kUnreadableFileName);
      return;
    case FileStatus::untrusted:
      fail(PrivateFilesError{PrivateFilesError::Kind::untrusted, (directory_.root() / kFileName).string()});
    default:
      return;
  }
  std::optional<nlohmann::json> parsed;
  try {
    // The byte buffer is viewed as characters without a copy. A parse failure is swallowed here
    // and leaves `parsed` empty, which is then treated like a non-object.
    parsed = parseStrictJson(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
  } catch (const Failure<StrictJsonError>&) {
  }
  // For example, a top-level "[1]" parses but is not an object, so it is set aside just like
  // malformed text.
  if (!parsed || !parsed->is_object()) {
    directory_.rename({}, kFileName, kUnreadableFileName);
    return;
  }
  // For example, {"a":"x","b":1,"c":true} keeps only "a" and "c". Moving values out is fine
  // because `parsed` is dropped afterwards.
  for (auto& [key, value] : parsed->items()) {
    if (value.is_string() || value.is_boolean()) values_[key] = std::move(value);
  }
}

// A key holding a Boolean makes this return none even though contains() reports true.
std::optional<std::string> JsonSettingsStore::string(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return readString(values_, key);
}

std::optional<bool> JsonSettingsStore::boolean(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return readBoolean(values_, key);
}

bool JsonSettingsStore::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

void JsonSettingsStore::setString(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  // The new value stays in memory even when save() fails.
  values_[std::string(key)] = std::string(value);
  save();
}

void JsonSettingsStore::setBoolean(std::string_view key, bool value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = value;
  save();
}

void JsonSettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  values_.erase(std::string(key));
  save();
}

std::optional<std::string> JsonSettingsStore::writeFailure() const {
  std::lock_guard lock(mutex_);
  return writeFailure_;
}

// Every caller already holds mutex_. The replace handler turns invalid UTF-8 in a stored string
// into a replacement character, so dump does not throw.
void JsonSettingsStore::save() {
  // Compact, and never larger than the reader takes: a file it would refuse
  // at the next start would set aside every setting.
  std::string text = values_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  // For example, a dump of 1,048,576 bytes plus the newline is refused, and the file on disk stays
  // as it was.
  if (text.size() > maximumFileBytes) {
    writeFailure_ = (directory_.root() / kFileName).string() + ": File too large (" + std::to_string(text.size()) +
                    " bytes; at most " + std::to_string(maximumFileBytes) + " are read back)";
    return;
  }
  std::error_code failure;
  // A successful save clears any earlier failure, because it saved every value.
  if (directory_.write({}, kFileName, asBytes(text), &failure) == FileStatus::ok) {
    writeFailure_.reset();
  } else {
    writeFailure_ = (directory_.root() / kFileName).string() + ": " + failure.message();
  }
}

std::optional<std::string> InMemorySettingsStore::string(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return readString(values_, key);
}

std::optional<bool> InMemorySettingsStore::boolean(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return readBoolean(values_, key);
}

bool InMemorySettingsStore::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

void InMemorySettingsStore::setString(std::string_view key, std::string_view value) {
  // setRaw takes the lock itself, so the failure is recorded in a second, separate locked step.
  setRaw(key, std::string(value));
  std::lock_guard lock(mutex_);
  // When no failure is injected, this clears any failure recorded before.
  writeFailure_ = injectedFailure_;
}

void InMemorySettingsStore::setBoolean(std::string_view key, bool value) {
  setRaw(key, value);
  std::lock_guard lock(mutex_);
  writeFailure_ = injectedFailure_;
}

void InMemorySettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  values_.erase(std::string(key));
  writeFailure_ = injectedFailure_;
}

std::optional<std::string> InMemorySettingsStore::writeFailure() const {
  std::lock_guard lock(mutex_);
  return writeFailure_;
}

void InMemorySettingsStore::setRaw(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = std::move(value);
}

void InMemorySettingsStore::failWrites(std::optional<std::string> failure) {
  std::lock_guard lock(mutex_);
  injectedFailure_ = std::move(failure);
}

}  // namespace quorvex::platform
