// The display modes offered for one receiver's screen: three presets (the
// largest usable size, a recommended size and a size with larger text), each
// at up to three refresh rates, all within what the receiver reports and what
// the profile allows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

enum class DisplayModePreset { native, recommended, largerText };
QV_STRING_ENUM(DisplayModePreset, native, recommended, largerText)

struct DisplayModeOption {
  DisplayModePreset preset = DisplayModePreset::native;
  DisplayMode mode;

  // Modes are unique within a catalog, so the mode identifies its option.
  const DisplayMode& id() const { return mode; }

  friend bool operator==(const DisplayModeOption&, const DisplayModeOption&) = default;
};

struct DisplayModeProfileLimit {
  std::int64_t maximumPixelDimension = 0;  // longest edge, pixels
  std::int64_t maximumRefreshRate = 0;     // hertz

  friend bool operator==(const DisplayModeProfileLimit&, const DisplayModeProfileLimit&) = default;
};

struct DisplayModeCatalog {
  struct PresetSpecification {
    DisplayModePreset preset = DisplayModePreset::native;
    std::int64_t targetLongEdge = 0;
    double logicalScale = 1.0;
  };

  // Grouped by preset in declaration order, highest rate first within one;
  // every mode passes the protocol's display-mode check and none repeats.
  std::vector<DisplayModeOption> options;

  // Never fails: capabilities or limits outside the accepted ranges give an
  // empty catalog, and candidate modes that fail a check are left out.
  static DisplayModeCatalog build(const ReceiverCapabilities& capabilities,
                                  const DisplayModeProfileLimit& profileLimit);

  // The first recommended mode, else the first mode.
  std::optional<DisplayMode> defaultMode() const;

  // The maximum, then 60 and 30 where they lie below it.
  static std::vector<std::int64_t> candidateRefreshRates(std::int64_t maximum);
  static std::array<PresetSpecification, 3> presetSpecifications(DevicePlatform platform, std::int64_t nativeLongEdge,
                                                                 std::int64_t maximumLongEdge);
  // The largest even integer not above x; 0 for NaN, infinities, x <= 0 and x >= 2^63.
  static std::int64_t evenFloor(double x);

  friend bool operator==(const DisplayModeCatalog&, const DisplayModeCatalog&) = default;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::DisplayModeOption> {
  std::size_t operator()(const quorvex::DisplayModeOption& option) const noexcept;
};
