// The six-digit code a receiver shows and its host's user types in. The code
// itself never travels: only proofs derived from it do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct PairingCode {
  static constexpr std::int32_t maximumValue = 999'999;

  // Throws Failure<PairingError>{invalidCode} outside 0...999,999.
  explicit PairingCode(std::int64_t value);

  // Reads what a user typed: every character Unicode counts as a number is
  // kept, everything else (blanks, hyphens, letters) dropped; exactly six
  // must remain, all ASCII digits. Throws Failure<PairingError>{invalidCode}.
  static PairingCode parsing(std::string_view typed);
  // A uniformly drawn code from the secure random source; throws
  // Failure<platform::CryptoError> when the source fails.
  static PairingCode random();
  // The code a 32-bit draw gives, or nothing when the draw must be discarded:
  // draws at or above 4,294 x 10^6 would make the low codes more likely.
  static std::optional<PairingCode> fromRandomDraw(std::uint32_t draw);

  std::int32_t value() const { return value_; }
  // "012 345": six digits with one blank between the groups of three.
  std::string description() const;
  // Six digits, no blank: the code's password bytes.
  std::string digits() const;

  friend bool operator==(const PairingCode&, const PairingCode&) = default;

 private:
  std::int32_t value_;
};

}  // namespace quorvex
