// User settings in place of the platform's user defaults: one JSON object in
// <config>/settings.json, replaced atomically on every write. A value of
// another type than the one asked for reads as absent.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/private_files.h"

namespace quorvex::platform {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> string(std::string_view key) const = 0;
  virtual std::optional<bool> boolean(std::string_view key) const = 0;
  virtual bool contains(std::string_view key) const = 0;
  virtual void setString(std::string_view key, std::string_view value) = 0;
  virtual void setBoolean(std::string_view key, bool value) = 0;
  virtual void remove(std::string_view key) = 0;
  // Why the last write was not saved ("<file>: <the system's reason>", or
  // that the file would be too large), the value staying in memory only; none
  // once a write has been saved. Every write saves all values, so one that
  // succeeds saves those before it too.
  virtual std::optional<std::string> writeFailure() const = 0;
};

class JsonSettingsStore : public SettingsStore {
 public:
  // Larger settings files are neither read nor written: a write that would
  // make one keeps the old file and reports why (writeFailure).
  static constexpr std::size_t maximumFileBytes = 1 << 20;

  // In <config>/lumetra (defaultConfigDirectory) or in `directory`. A file
  // that the strict JSON reader refuses (malformed, nested deeper than it
  // allows, duplicate names, too large) or that holds no object is kept aside
  // as settings.json.unreadable and the settings start empty, so nothing the
  // user had is destroyed. Of a readable file only the texts and Booleans are
  // kept, the only values the store writes or a read returns: anything else
  // would only be carried into every later write. Throws
  // Failure<PrivateFilesError> when the folder cannot be found, made or
  // trusted, or the file is not the user's own.
  explicit JsonSettingsStore(std::filesystem::path directory = std::filesystem::path());

  std::optional<std::string> string(std::string_view key) const override;
  std::optional<bool> boolean(std::string_view key) const override;
  bool contains(std::string_view key) const override;
  void setString(std::string_view key, std::string_view value) override;
  void setBoolean(std::string_view key, bool value) override;
  void remove(std::string_view key) override;
  std::optional<std::string> writeFailure() const override;

 private:
  void save();

  PrivateDirectory directory_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  std::optional<std::string> writeFailure_;
};

// Settings held in memory only, for tests.
class InMemorySettingsStore final : public SettingsStore {
 public:
  std::optional<std::string> string(std::string_view key) const override;
  std::optional<bool> boolean(std::string_view key) const override;
  bool contains(std::string_view key) const override;
  void setString(std::string_view key, std::string_view value) override;
  void setBoolean(std::string_view key, bool value) override;
  void remove(std::string_view key) override;
  std::optional<std::string> writeFailure() const override;
  // Plants a value of any JSON type (a wrong-typed setting, say).
  void setRaw(std::string_view key, nlohmann::json value);
  // From now on every write keeps its value but reports `failure`; none
  // makes writes succeed again.
  void failWrites(std::optional<std::string> failure);

 private:
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  std::optional<std::string> injectedFailure_;
  std::optional<std::string> writeFailure_;
};

}  // namespace quorvex::platform
