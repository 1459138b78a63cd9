// A command-line number of the tools: the whole text in decimal, within the
// type's range, or nothing.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace quorvex::tools {

template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quorvex::tools
