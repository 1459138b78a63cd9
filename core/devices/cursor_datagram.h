// The host's pointer on a channel of its own: one sample per datagram,
// sealed with ChaCha20-Poly1305 under a key of the current video session,
// and the receiving side's filter that lets only newer samples through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/codec/json_record.h"
#include "platform/bytes.h"
#include "platform/crypto.h"

namespace quorvex {

enum class CursorPointerType : std::uint32_t {
  arrow = 0,
  iBeam = 1,
  pointingHand = 2,
  crosshair = 3,
  resizeLeftRight = 4,
  resizeUpDown = 5,
  operationNotAllowed = 6,
  hidden = 0xFFFFFFFF,
};
QV_INT_ENUM(CursorPointerType, arrow, iBeam, pointingHand, crosshair, resizeLeftRight, resizeUpDown,
            operationNotAllowed, hidden)

enum class CursorPacketError {
  invalidByteCount,
  invalidSequence,
  invalidCoordinate,
  invalidCursorType,
  invalidTimestamp,
  invalidSessionToken,
  authenticationFailed,
  sequenceMismatch,
};
QV_STRING_ENUM(CursorPacketError, invalidByteCount, invalidSequence, invalidCoordinate, invalidCursorType,
               invalidTimestamp, invalidSessionToken, authenticationFailed, sequenceMismatch)

// The 28-byte plaintext, big-endian: sequence (8), x and y as IEEE 754 single
// bit patterns (4 each), cursorType (4), timestamp as a double bit pattern (8).
struct CursorPacket {
  static constexpr std::size_t byteCount = 28;
  using Serialized = std::array<std::uint8_t, byteCount>;

  // Every value but all ones is valid, 0 included.
  std::uint64_t sequence = 0;
  float x = 0;
  float y = 0;
  // The raw value of the shape: validation refuses one that names none.
  std::uint32_t cursorType = 0;
  // The sender's time in seconds; consumers use differences between samples.
  double timestamp = 0;

  CursorPacket() = default;
  CursorPacket(std::uint64_t sequence, float x, float y, std::uint32_t cursorType, double timestamp);
  CursorPacket(std::uint64_t sequence, float x, float y, CursorPointerType pointerType, double timestamp);
  // Parses and validates; throws Failure<CursorPacketError>.
  static CursorPacket fromSerialized(ByteView serialized);

  std::optional<CursorPointerType> pointerType() const;
  // Throws Failure<CursorPacketError>.
  void validate() const;
  // Writes whatever the fields hold; does not validate.
  Serialized serialized() const;

  friend bool operator==(const CursorPacket&, const CursorPacket&) = default;
};

// Seals and opens cursor datagrams: an 8-byte header holding the sequence in
// the clear as associated data, the 20 encrypted bytes after it, and the
// 16-byte tag. The sequence also fixes the nonce, so a sender must never
// repeat one under the same key. Immutable, usable from any thread.
class CursorPacketProtector {
 public:
  static constexpr std::size_t sealedByteCount = 44;
  static constexpr std::size_t sessionTokenByteCount = 16;
  // Both ends derive the cursor key and build nonces from these.
  static constexpr std::string_view keyLabel = "quorvex.cursor.v1";
  static constexpr std::array<std::uint8_t, 4> noncePrefix{'Q', 'V', 'C', '1'};

  using Sealed = std::array<std::uint8_t, sealedByteCount>;
  using OpenResult = std::variant<CursorPacket, CursorPacketError>;

  // Keeps only the key derived from `key` and the 16-byte video session
  // token; throws Failure<CursorPacketError>{invalidSessionToken} otherwise.
  CursorPacketProtector(const platform::SymmetricKey& key, ByteView sessionToken);

  // Throws the packet's validation failure, or the cipher's own.
  Sealed seal(const CursorPacket& packet) const;
  // A validated packet, or why the datagram was refused: the content error
  // for an authentic datagram with bad contents, authenticationFailed for a
  // forged or damaged one. Never throws, so hostile datagrams stay cheap.
  OpenResult tryOpen(ByteView datagram) const noexcept;
  // tryOpen with its refusal thrown as Failure<CursorPacketError>.
  CursorPacket open(ByteView datagram) const;

  static platform::ChaChaNonce nonce(std::uint64_t sequence);

 private:
  platform::SymmetricKey key_;
};

// Lets through only sequences greater than every one accepted before. There
// is no wrap-around: after 2^64 - 2 nothing passes until a reset.
struct CursorSequenceFilter {
  std::optional<std::uint64_t> lastReceivedSequence;

  // True when accepted; only an accepted sequence changes the filter.
  bool accept(std::uint64_t sequence);
  void reset() { lastReceivedSequence.reset(); }
};

}  // namespace quorvex
