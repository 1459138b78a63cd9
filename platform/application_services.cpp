/*
 * Answers the headless receiver's questions about its host from the environment and the file
 * system. The computer's name is tried in order from the pretty host name, the static host name
 * and the kernel, and the first non-empty answer wins.
 */
#include "platform/application_services.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>

namespace quorvex::platform {

namespace {

// The value of `key` in a systemd machine-info style file (KEY=value, the
// value possibly quoted), or nothing.
std::optional<std::string> machineInfoValue(const char* path, std::string_view key) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    // Strips one pair of matching quotes, so "Living Room" becomes Living Room, while 'x" or a
    // lone quote is kept as it is; an empty value moves the search on to later lines.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> nonEmptyFirstLine(const char* path) {
  std::ifstream file(path);
  std::string line;
  if (std::getline(file, line) && !line.empty()) return line;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SystemApplicationServices::bundleIdentifier() const {
  if (const char* value = std::getenv("LUMETRA_BUNDLE_IDENTIFIER"); value && *value) return std::string(value);
  return std::string("app.quorvex.receiver");
}

std::optional<std::string> SystemApplicationServices::computerName() const {
  if (auto pretty = machineInfoValue("/etc/machine-info", "PRETTY_HOSTNAME")) return pretty;
  if (auto configured = nonEmptyFirstLine("/etc/hostname")) return configured;
  std::array<char, 256> buffer{};
  // Passing one byte less than the zeroed buffer keeps a terminating zero at its end even when the
  // name fills the rest.
  if (gethostname(buffer.data(), buffer.size() - 1) == 0 && buffer[0] != '\0') return std::string(buffer.data());
  return std::nullopt;
}

}  // namespace quorvex::platform
