// Big-endian fields and byte-string slices shared by every fixed-layout format.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "core/codec/session_crypto_error.h"
#include "platform/bytes.h"
#include "platform/crypto.h"
#include "platform/failure.h"

namespace quorvex {

namespace detail {
// Offsets come from outside bytes; the check is written so that no offset,
// however large, can overflow it.
template <class T>
T readBigEndian(ByteView bytes, std::int64_t offset) {
  constexpr std::int64_t width = sizeof(T);
  const auto count = static_cast<std::int64_t>(bytes.size());
  if (offset < 0 || count < width || offset > count - width) fail(SessionCryptoError::malformedEnvelope);
  T value = 0;
  for (std::int64_t i = 0; i < width; ++i) value = static_cast<T>(value << 8 | bytes[offset + i]);
  return value;
}
}  // namespace detail

inline std::uint16_t readBigEndianUInt16(ByteView bytes, std::int64_t offset) {
  return detail::readBigEndian<std::uint16_t>(bytes, offset);
}
inline std::uint32_t readBigEndianUInt32(ByteView bytes, std::int64_t offset) {
  return detail::readBigEndian<std::uint32_t>(bytes, offset);
}
inline std::uint64_t readBigEndianUInt64(ByteView bytes, std::int64_t offset) {
  return detail::readBigEndian<std::uint64_t>(bytes, offset);
}
inline float readBigEndianFloat32(ByteView bytes, std::int64_t offset) {
  return std::bit_cast<float>(readBigEndianUInt32(bytes, offset));
}
inline double readBigEndianFloat64(ByteView bytes, std::int64_t offset) {
  return std::bit_cast<double>(readBigEndianUInt64(bytes, offset));
}

template <class T>
  requires(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
           std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>)
void appendBigEndian(Bytes& bytes, T value) {
  for (int shift = (static_cast<int>(sizeof(T)) - 1) * 8; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}
inline void appendBigEndian(Bytes& bytes, float value) { appendBigEndian(bytes, std::bit_cast<std::uint32_t>(value)); }
inline void appendBigEndian(Bytes& bytes, double value) { appendBigEndian(bytes, std::bit_cast<std::uint64_t>(value)); }

// Writes into a fixed-size buffer (a header being built in place).
template <class T>
void storeBigEndian(std::uint8_t* out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<std::uint8_t>(value >> ((sizeof(T) - 1 - i) * 8));
  }
}

// The UTF-8 code units of a label: no terminator, prefix or normalization.
inline Bytes utf8Data(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline Bytes authenticationCodeData(const platform::Digest32& code) { return Bytes(code.begin(), code.end()); }
inline Bytes byteSliceData(ByteView slice) { return Bytes(slice.begin(), slice.end()); }
template <std::size_t N>
Bytes dataFromByteArray(const std::array<std::uint8_t, N>& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// Slices never fail: a count past the end gives a shorter result.
inline ByteView dataPrefix(ByteView bytes, std::size_t count) { return bytes.first(std::min(count, bytes.size())); }
inline ByteView dataSuffix(ByteView bytes, std::size_t count) { return bytes.last(std::min(count, bytes.size())); }
inline ByteView dataDropFirst(ByteView bytes, std::size_t count) {
  return bytes.subspan(std::min(count, bytes.size()));
}

}  // namespace quorvex
