/*
 * Turns typed text, random draws and integers into six-digit pairing codes, and codes back into
 * digit strings. Every route ends in the checking constructor, so a code always holds 0…999,999.
 * Random draws reject the top of the 32-bit range so that each code is equally likely.
 */
#include "core/pairing/pairing_code.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "core/pairing/pairing_error.h"
#include "platform/crypto.h"
#include "platform/failure.h"
#include "platform/unicode.h"

namespace quorvex {
namespace {

constexpr std::uint32_t codeCount = PairingCode::maximumValue + 1;
// The largest multiple of the code count below 2^32.
constexpr std::uint32_t drawLimit = 4'294'000'000u;
// The second condition proves no larger multiple fits: 4,294,000,000 + 1,000,000 exceeds 2^32 − 1.
static_assert(drawLimit % codeCount == 0 && drawLimit > UINT32_MAX - codeCount);

std::int32_t checkedValue(std::int64_t value) {
  if (value < 0 || value > PairingCode::maximumValue) fail(PairingError::invalidCode);
  return static_cast<std::int32_t>(value);
}

}  // namespace

PairingCode::PairingCode(std::int64_t value) : value_(checkedValue(value)) {}

PairingCode PairingCode::parsing(std::string_view typed) {
  const std::string text = platform::unicode::toValidUtf8(typed);
  std::int64_t value = 0;
  int kept = 0;
  bool allAsciiDigits = true;
  for (const platform::unicode::Range cluster : platform::unicode::graphemeClusters(text)) {
    const std::string_view character = std::string_view(text).substr(cluster.offset, cluster.length);
    // A character is a number when its first scalar is one (a digit with a
    // combining mark still counts, and then fails the ASCII check below).
    if (!platform::unicode::hasNumericType(platform::unicode::scalars(character).front())) continue;
    // Fails as soon as a seventh numeric character appears, without reading the rest.
    if (++kept > 6) fail(PairingError::invalidCode);
    const bool asciiDigit = character.size() == 1 && character[0] >= '0' && character[0] <= '9';
    allAsciiDigits = allAsciiDigits && asciiDigit;
    // Non-ASCII numbers count towards the six but add nothing to value; the allAsciiDigits check
    // then rejects them. Example: "12 34-56" keeps 1 to 6 and gives 123456.
    if (asciiDigit) value = value * 10 + (character[0] - '0');
  }
  if (kept != 6 || !allAsciiDigits) fail(PairingError::invalidCode);
  return PairingCode(value);
}

std::optional<PairingCode> PairingCode::fromRandomDraw(std::uint32_t draw) {
  if (draw >= drawLimit) return std::nullopt;
  return PairingCode(draw % codeCount);
}

PairingCode PairingCode::random() {
  for (;;) {
    std::array<std::uint8_t, 4> bytes;
    platform::secureRandomFill(bytes);
    std::uint32_t draw;
    std::memcpy(&draw, bytes.data(), sizeof draw);
    if (auto code = fromRandomDraw(draw)) return *code;
  }
}

std::string PairingCode::digits() const {
  char text[8];
  // Zero-padded to six digits, so 42 prints "000042" and description makes it "000 042".
  std::snprintf(text, sizeof text, "%06d", static_cast<int>(value_));
  return text;
}

std::string PairingCode::description() const {
  std::string text = digits();
  text.insert(3, 1, ' ');
  return text;
}

}  // namespace quorvex
