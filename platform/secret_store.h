// Generic secret items keyed by (service, account), in place of a platform
// keychain. Statuses keep the keychain's numeric values, since stores above
// report them raw.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/bytes.h"
#include "platform/private_files.h"

namespace quorvex::platform {

enum class SecretStatus : std::int32_t {
  success = 0,
  itemNotFound = -25300,
  duplicateItem = -25299,
  dataTooLarge = -25302,
  ioFailure = -36,
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Fails with duplicateItem when the item exists.
  virtual SecretStatus add(std::string_view service, std::string_view account, ByteView value) = 0;
  // Replaces the value; with no value only re-asserts that the item is private
  // to this user. itemNotFound when there is no such item.
  virtual SecretStatus update(std::string_view service, std::string_view account,
                              std::optional<ByteView> value) = 0;
  virtual SecretStatus copyMatching(std::string_view service, std::string_view account, Bytes& value) = 0;
  virtual SecretStatus remove(std::string_view service, std::string_view account) = 0;
  // Every item of the service; itemNotFound when there is none.
  virtual SecretStatus removeAll(std::string_view service) = 0;
};

// Items as files: <root>/<service>/<account>, both names encoded, 0700
// folders and 0600 files written crash-safely. A folder or file that is not
// the user's own reads as an I/O failure, never as an item.
class FileSecretStore final : public SecretStore {
 public:
  // No item is larger, so no read takes more. The receiver's largest items
  // are a trusted host's record, a few hundred bytes around a name that
  // arrived in a plain control frame of at most 16 KiB, and the trusted-host
  // index at 52 bytes a host (about 1,260 hosts); its identity takes 32.
  // Writing a larger value fails with dataTooLarge and changes nothing;
  // reading a larger file fails with dataTooLarge and sets the file aside as
  // <account>.unreadable, so the item reads as absent from then on and the
  // content is kept for the user.
  static constexpr std::size_t maximumItemBytes = 64 * 1024;

  // The root is <data>/lumetra/secrets (defaultDataDirectory), or `root`.
  // Both create the root and check it: they throw Failure<PrivateFilesError>
  // when it cannot be found, made or trusted.
  FileSecretStore();
  explicit FileSecretStore(const std::filesystem::path& root);
  explicit FileSecretStore(PrivateDirectory directory);
  SecretStatus add(std::string_view service, std::string_view account, ByteView value) override;
  SecretStatus update(std::string_view service, std::string_view account, std::optional<ByteView> value) override;
  SecretStatus copyMatching(std::string_view service, std::string_view account, Bytes& value) override;
  SecretStatus remove(std::string_view service, std::string_view account) override;
  SecretStatus removeAll(std::string_view service) override;

 private:
  PrivateDirectory directory_;
  std::mutex mutex_;
};

// In-memory items for tests, with a way to make the next call of an
// operation fail with a chosen status.
class InMemorySecretStore final : public SecretStore {
 public:
  enum class Operation { add, update, copyMatching, remove, removeAll };

  SecretStatus add(std::string_view service, std::string_view account, ByteView value) override;
  SecretStatus update(std::string_view service, std::string_view account, std::optional<ByteView> value) override;
  SecretStatus copyMatching(std::string_view service, std::string_view account, Bytes& value) override;
  SecretStatus remove(std::string_view service, std::string_view account) override;
  SecretStatus removeAll(std::string_view service) override;

  void failNext(Operation operation, SecretStatus status);
  // Direct access for tests: planting corrupt items, inspecting what was written.
  void put(std::string_view service, std::string_view account, Bytes value);
  std::optional<Bytes> peek(std::string_view service, std::string_view account) const;
  std::size_t itemCount() const;

 private:
  std::optional<SecretStatus> takeFailure(Operation operation);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Bytes> items_;
  std::map<Operation, SecretStatus> failures_;
};

}  // namespace quorvex::platform
