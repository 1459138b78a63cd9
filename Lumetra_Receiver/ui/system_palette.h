// The platform's system colours the screens name (blue, green, orange, red,
// purple), in their light-appearance sRGB values, as "#RRGGBB" for QML.
#pragma once

#include <string_view>

namespace quorvex {

struct SystemPalette {
  static constexpr std::string_view blue = "#007AFF";
  static constexpr std::string_view green = "#34C759";
  static constexpr std::string_view orange = "#FF9500";
  static constexpr std::string_view red = "#FF3B30";
  static constexpr std::string_view purple = "#AF52DE";
};

}  // namespace quorvex
