// The strict reading of JSON text that every stored file and every control
// message goes through: the JSON library's parser with the nesting depth
// bounded, duplicate member names refused and a NUL byte refused.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvex::platform {

// Deeper nesting is refused while reading, long before a recursive writer or
// reader of the value could exhaust the stack.
inline constexpr int maximumJsonNestingDepth = 128;

struct StrictJsonError {
  // In the JSON library's words, after a fixed prefix.
  std::string description;
  friend bool operator==(const StrictJsonError&, const StrictJsonError&) = default;
};
inline std::string_view describe(const StrictJsonError& error) { return error.description; }

// Throws Failure<StrictJsonError> for malformed text, nesting deeper than
// maximumJsonNestingDepth, a duplicate member name or a NUL byte.
nlohmann::json parseStrictJson(std::string_view text);

}  // namespace quorvex::platform
