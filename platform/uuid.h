// 128-bit identifiers in their canonical 8-4-4-4-12 text form.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A random version-4 identifier from the secure random source.
  static Uuid random();
  // Canonical text form, hexadecimal digits of either case; nullopt otherwise.
  static std::optional<Uuid> parse(std::string_view text);
  // Canonical text form with upper-case digits.
  std::string toString() const;
  bool isNil() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// The all-zero identifier, which validators refuse wherever an identifier is required.
inline constexpr Uuid allZeroUUID{};

}  // namespace quorvex

template <>
struct std::hash<quorvex::Uuid> {
  std::size_t operator()(const quorvex::Uuid& uuid) const noexcept {
    std::uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) hi = (hi << 8) | uuid.bytes[i];
    for (int i = 8; i < 16; ++i) lo = (lo << 8) | uuid.bytes[i];
    return std::hash<std::uint64_t>{}(hi ^ (lo * 0x9E3779B97F4A7C15ull));
  }
};
