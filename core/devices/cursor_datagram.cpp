/*
 * Turns cursor samples into 28-byte big-endian plaintexts and seals them into 44-byte datagrams,
 * then reverses both steps. A datagram holds the 8-byte cleartext sequence header, then the 20
 * encrypted body bytes, then the 16-byte tag at offset 28. The header serves as the associated
 * data and also supplies the nonce. Sealing validates first and then serializes. Opening checks
 * the size, authenticates, parses and validates, and tryOpen returns errors instead of throwing,
 * while open throws them. CursorSequenceFilter keeps the highest sequence it has accepted.
 */
#include "core/devices/cursor_datagram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <span>

#include "core/codec/byte_fields.h"

namespace quorvex {

namespace {

// All ones is the one sequence that both validation and the filter refuse.
constexpr std::uint64_t allOnesSequence = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t headerByteCount = 8;
// 28 - 8 = 20 bytes follow the sequence, so the tag starts at 8 + 20 = 28.
constexpr std::size_t bodyByteCount = CursorPacket::byteCount - headerByteCount;
constexpr std::size_t tagOffset = headerByteCount + bodyByteCount;

// The checks in their fixed order, as a result, for the paths that must not throw.
std::optional<CursorPacketError> validationError(const CursorPacket& packet) {
  // The first failing check decides the error: a packet with a NaN x and an unknown type reports
  // invalidCoordinate.
  if (packet.sequence == allOnesSequence) return CursorPacketError::invalidSequence;
  if (!std::isfinite(packet.x) || !std::isfinite(packet.y)) return CursorPacketError::invalidCoordinate;
  // A raw value that no CursorPointerType names, such as 7, yields no pointer type and is refused.
  if (!packet.pointerType()) return CursorPacketError::invalidCursorType;
  // -0.0 is not less than zero, so it passes like 0.0.
  if (!std::isfinite(packet.timestamp) || packet.timestamp < 0) return CursorPacketError::invalidTimestamp;
  return std::nullopt;
}

// Reads the fields of a plaintext known to be exactly 28 bytes.
CursorPacket readFields(ByteView plaintext) {
  // Offsets 0, 8, 12, 16 and 20 match the layout that serialized() writes, and the last field ends
  // at byte 28.
  return CursorPacket(readBigEndianUInt64(plaintext, 0), readBigEndianFloat32(plaintext, 8),
                      readBigEndianFloat32(plaintext, 12), readBigEndianUInt32(plaintext, 16),
                      readBigEndianFloat64(plaintext, 20));
}

}  // namespace

CursorPacket::CursorPacket(std::uint64_t sequence, float x, float y, std::uint32_t cursorType, double timestamp)
    : sequence(sequence), x(x), y(y), cursorType(cursorType), timestamp(timestamp) {}

CursorPacket::CursorPacket(std::uint64_t sequence, float x, float y, CursorPointerType pointerType, double timestamp)
    : CursorPacket(sequence, x, y, static_cast<std::uint32_t>(pointerType), timestamp) {}

CursorPacket CursorPacket::fromSerialized(ByteView serialized) {
  // The size is checked before any field is read, so readFields never reads past the buffer.
  if (serialized.size() != byteCount) fail(CursorPacketError::invalidByteCount);
  const CursorPacket packet = readFields(serialized);
  packet.validate();
  return packet;
}

std::optional<CursorPointerType> CursorPacket::pointerType() const {
  return json::enumFromRawValue<CursorPointerType>(cursorType);
}

void CursorPacket::validate() const {
  if (auto error = validationError(*this)) fail(*error);
}

CursorPacket::Serialized CursorPacket::serialized() const {
  Serialized out{};
  storeBigEndian(out.data(), sequence);
  // bit_cast stores the exact IEEE 754 bits of each float and of the double, so no conversion
  // changes the values on the wire.
  storeBigEndian(out.data() + 8, std::bit_cast<std::uint32_t>(x));
  storeBigEndian(out.data() + 12, std::bit_cast<std::uint32_t>(y));
  storeBigEndian(out.data() + 16, cursorType);
  storeBigEndian(out.data() + 20, std::bit_cast<std::uint64_t>(timestamp));
  return out;
}

CursorPacketProtector::CursorPacketProtector(const platform::SymmetricKey& key, ByteView sessionToken) {
  if (sessionToken.size() != sessionTokenByteCount) fail(CursorPacketError::invalidSessionToken);
  // The cursor key comes from HKDF-SHA256 over the given key, the session token and keyLabel, so
  // each session token yields its own cursor key.
  key_ = platform::hkdfSha256Key(key.view(), sessionToken, asBytes(keyLabel));
}

platform::ChaChaNonce CursorPacketProtector::nonce(std::uint64_t sequence) {
  platform::ChaChaNonce nonce{};
  std::copy(noncePrefix.begin(), noncePrefix.end(), nonce.begin());
  // The sequence follows the prefix in big-endian, so distinct sequences give distinct nonces
  // under one key.
  storeBigEndian(nonce.data() + noncePrefix.size(), sequence);
  return nonce;
}

CursorPacketProtector::Sealed CursorPacketProtector::seal(const CursorPacket& packet) const {
  // Validation comes first, so an invalid packet is never encrypted and never uses up a nonce.
  packet.validate();
  const CursorPacket::Serialized plaintext = packet.serialized();
  const ByteView header(plaintext.data(), headerByteCount);
  const ByteView body(plaintext.data() + headerByteCount, bodyByteCount);
  Sealed sealed{};
  std::copy(header.begin(), header.end(), sealed.begin());
  // The body is encrypted straight into bytes 8 to 27 of the output, and the cleartext header is
  // authenticated as associated data, so a changed sequence fails the tag.
  const platform::ChaChaTag tag = platform::chachaSeal(key_, nonce(packet.sequence), body, header,
                                                       std::span(sealed.data() + headerByteCount, bodyByteCount));
  std::copy(tag.begin(), tag.end(), sealed.begin() + tagOffset);
  return sealed;
}

CursorPacketProtector::OpenResult CursorPacketProtector::tryOpen(ByteView datagram) const noexcept {
  // Anything other than 44 bytes is refused before any cryptography runs.
  if (datagram.size() != sealedByteCount) return CursorPacketError::invalidByteCount;
  const ByteView header = datagram.first(headerByteCount);
  // The nonce is rebuilt from the cleartext sequence, so a tampered sequence gives the wrong nonce
  // and fails authentication.
  const std::uint64_t headerSequence = readBigEndianUInt64(header, 0);
  const ByteView ciphertext = datagram.subspan(headerByteCount, bodyByteCount);
  platform::ChaChaTag tag;
  std::copy(datagram.begin() + tagOffset, datagram.end(), tag.begin());

  // The plaintext is the authenticated header followed by the decrypted body.
  CursorPacket::Serialized plaintext{};
  std::copy(header.begin(), header.end(), plaintext.begin());
  // Exceptions from the cipher become authenticationFailed, which keeps the noexcept promise.
  try {
    if (!platform::chachaOpen(key_, nonce(headerSequence), ciphertext, tag, header,
                              std::span(plaintext.data() + headerByteCount, bodyByteCount))) {
      return CursorPacketError::authenticationFailed;
    }
  } catch (const std::exception&) {
    return CursorPacketError::authenticationFailed;
  }

  // The fields are read only after the tag has checked out.
  const CursorPacket packet = readFields(plaintext);
  if (auto error = validationError(packet)) return *error;
  if (packet.sequence != headerSequence) return CursorPacketError::sequenceMismatch;
  return packet;
}

CursorPacket CursorPacketProtector::open(ByteView datagram) const {
  OpenResult result = tryOpen(datagram);
  // A refusal becomes a Failure exception; otherwise the variant holds the packet.
  if (const auto* error = std::get_if<CursorPacketError>(&result)) fail(*error);
  return std::get<CursorPacket>(result);
}

bool CursorSequenceFilter::accept(std::uint64_t sequence) {
  if (sequence == allOnesSequence) return false;
  // Equal or older sequences are refused: after 5 is accepted, 5 and 3 fail, 7 passes, and then 6
  // fails. Before anything is accepted, any sequence except all ones passes, 0 included.
  if (lastReceivedSequence && *lastReceivedSequence >= sequence) return false;
  lastReceivedSequence = sequence;
  return true;
}

}  // namespace quorvex
