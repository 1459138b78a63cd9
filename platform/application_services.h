// What the receiver application asks of the desktop it runs on: its bundle
// identifier, the computer's name, the lookup of its texts and the main
// screen. The Qt shell answers for the screen; a headless receiver has none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::platform {

struct ScreenDescription {
  // The frame in points; pixels are points times the backing scale.
  double width = 0;
  double height = 0;
  double backingScale = 1;
  std::int64_t maximumFramesPerSecond = 60;
  // Above 1.0 when the screen can show extended-dynamic-range content.
  double maximumExtendedDynamicRangeColorComponentValue = 1;
};

class ApplicationServices {
 public:
  virtual ~ApplicationServices() = default;
  virtual std::optional<std::string> bundleIdentifier() const = 0;
  // The name people know this computer by, or nothing.
  virtual std::optional<std::string> computerName() const = 0;
  // A text to show for a key that is itself the Korean text; the key when
  // there is no translation.
  virtual std::string localized(std::string_view key) const = 0;
  virtual std::optional<ScreenDescription> mainScreen() const = 0;
};

// The services of a process without a screen: the bundle identifier is
// "app.quorvex.receiver" unless LUMETRA_BUNDLE_IDENTIFIER names another, the
// computer's name is the static or pretty host name from systemd's hostname
// files or else the kernel's host name, texts are shown as they are.
class SystemApplicationServices : public ApplicationServices {
 public:
  std::optional<std::string> bundleIdentifier() const override;
  std::optional<std::string> computerName() const override;
  std::string localized(std::string_view key) const override { return std::string(key); }
  std::optional<ScreenDescription> mainScreen() const override { return std::nullopt; }
};

// Fixed answers, for tests.
struct FixedApplicationServices final : ApplicationServices {
  std::optional<std::string> bundle = "app.quorvex.receiver";
  std::optional<std::string> name;
  std::optional<ScreenDescription> screen;

  std::optional<std::string> bundleIdentifier() const override { return bundle; }
  std::optional<std::string> computerName() const override { return name; }
  std::string localized(std::string_view key) const override { return std::string(key); }
  std::optional<ScreenDescription> mainScreen() const override { return screen; }
};

}  // namespace quorvex::platform
