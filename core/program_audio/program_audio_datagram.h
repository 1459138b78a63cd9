// The sealed program-audio datagram: a 36-byte big-endian header sent in the
// clear but authenticated, then 16-bit stereo PCM sealed with
// ChaCha20-Poly1305 and its tag. Also the error family of all program audio.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/codec/bit_set.h"
#include "core/codec/json_record.h"
#include "platform/bytes.h"
#include "platform/crypto.h"
#include "platform/failure.h"

namespace quorvex {

enum class ProgramAudioError {
  packetTooSmall,
  invalidMagic,
  unsupportedVersion,
  invalidFlags,
  invalidStreamID,
  invalidSequence,
  invalidPresentationTime,
  invalidFormat,
  invalidFrameCount,
  invalidPayloadLength,
  invalidAuthenticationTag,
  invalidSessionToken,
  invalidConfiguration,
  authenticationFailed,
  sequenceExhausted,
};
QV_STRING_ENUM(ProgramAudioError, packetTooSmall, invalidMagic, unsupportedVersion, invalidFlags, invalidStreamID,
               invalidSequence, invalidPresentationTime, invalidFormat, invalidFrameCount, invalidPayloadLength,
               invalidAuthenticationTag, invalidSessionToken, invalidConfiguration, authenticationFailed,
               sequenceExhausted)

// The one refusal of every program-audio record validation: it names no rule.
inline void requireValidProgramAudioRecord(bool holds) {
  if (!holds) fail(ProgramAudioError::invalidConfiguration);
}

// Finite and inside the closed range; -0 passes a lower bound of 0.
inline bool isProgramAudioValueWithin(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

// Only the values 0 and 1 are valid on the wire; the header carries and
// authenticates the flag without interpreting it.
struct ProgramAudioPacketFlags : BitSet<ProgramAudioPacketFlags, std::uint8_t> {
  using BitSet::BitSet;

  // The first packet after a break in the sender's timeline.
  static const ProgramAudioPacketFlags discontinuity;
};
inline constexpr ProgramAudioPacketFlags ProgramAudioPacketFlags::discontinuity{1};

struct ProgramAudioPacketHeader {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'V', 'A', '1'};
  static constexpr std::uint8_t version = 1;
  static constexpr std::size_t encodedSize = 36;

  ProgramAudioPacketFlags flags;
  std::uint16_t streamID = 0;
  std::uint64_t sequence = 0;
  std::uint64_t presentationTimeNanoseconds = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t frameCount = 0;
  std::uint8_t channelCount = 0;
  std::uint16_t payloadLength = 0;

  // The header in wire order; not validated.
  Bytes serialized() const;
  // The same bytes without a heap allocation, for the per-packet paths.
  std::array<std::uint8_t, encodedSize> encoded() const;
  // Reads the first 36 bytes (the rest is ignored) and validates them.
  static ProgramAudioPacketHeader fromSerialized(ByteView bytes);
  void validate() const;

  friend bool operator==(const ProgramAudioPacketHeader&, const ProgramAudioPacketHeader&) = default;
};

struct ProgramAudioPacket {
  static constexpr std::size_t authenticationTagSize = 16;
  static constexpr std::size_t maximumSerializedSize = 1012;

  ProgramAudioPacketHeader header;
  Bytes encryptedPayload;
  Bytes authenticationTag;

  Bytes serialized() const;
  static ProgramAudioPacket fromSerialized(ByteView datagram);
  void validate() const;

  friend bool operator==(const ProgramAudioPacket&, const ProgramAudioPacket&) = default;
};

// Seals and opens the datagrams of one program-audio session. The packet key
// is derived from the session's audio key and the session's token, and the
// nonce is the sequence alone, so nonces stay unique only while a session
// draws a fresh token and never reuses a sequence under it. Sealing enforces
// the second half: each sealed sequence must be above the last one, which is
// why a protector cannot be copied. Opening keeps no state; dropping replayed
// sequences is the player's duplicate check.
class ProgramAudioPacketProtector {
 public:
  // Throws invalidSessionToken unless the token is exactly 16 bytes.
  ProgramAudioPacketProtector(const platform::SymmetricKey& sessionKey, ByteView audioSessionToken);
  ProgramAudioPacketProtector(const ProgramAudioPacketProtector&) = delete;
  ProgramAudioPacketProtector& operator=(const ProgramAudioPacketProtector&) = delete;

  // Samples: interleaved 16-bit little-endian stereo frames, 1 to 240 of them.
  ProgramAudioPacket seal(ByteView samples, std::uint16_t streamID, std::uint64_t sequence,
                          std::uint64_t presentationTimeNanoseconds, ProgramAudioPacketFlags flags);
  Bytes open(const ProgramAudioPacket& packet) const;

  static platform::ChaChaNonce nonce(std::uint64_t sequence);

 private:
  platform::SymmetricKey key_;
  std::optional<std::uint64_t> lastSealedSequence_;
};

struct ProgramAudioSessionToken {
  static constexpr std::size_t size = 16;
  // Throws Failure<platform::CryptoError> when the system's generator fails.
  static Bytes generate();
};

struct ProgramAudioSignalDetector {
  // A magnitude callers may use as the threshold of audible signal.
  static constexpr std::uint16_t defaultThreshold = 32;
  // False for a zero threshold, empty data or data that is not whole frames.
  static bool containsSignal(ByteView samples, std::uint16_t threshold);
};

}  // namespace quorvex
