// The record cipher of the control channel: ChaCha20-Poly1305 with a nonce
// made of a per-direction prefix and the record's sequence number, accepting
// only the very next number. There is no window and no resynchronisation: a
// lost or reordered record leaves the channel unusable, which its owner
// answers by closing the connection.
#pragma once

#include <cstdint>
#include <limits>

#include "core/codec/session_crypto_error.h"
#include "platform/bytes.h"
#include "platform/crypto.h"

namespace quorvex {

// The 12-byte nonce: the prefix, then the sequence, both big-endian.
platform::ChaChaNonce sessionNonce(std::uint32_t noncePrefix, std::uint64_t sequence);

// A sealed record: 8-byte big-endian sequence, ciphertext, 16-byte tag.
struct EncryptedEnvelope {
  static constexpr std::size_t sequenceByteCount = 8;
  static constexpr std::size_t tagByteCount = 16;
  static constexpr std::size_t minimumByteCount = sequenceByteCount + tagByteCount;

  std::uint64_t sequence = 0;
  Bytes ciphertext;
  platform::ChaChaTag tag{};

  Bytes serialized() const;
  // Throws Failure<SessionCryptoError>{malformedEnvelope} below 24 bytes.
  static EncryptedEnvelope parse(ByteView serialized);

  friend bool operator==(const EncryptedEnvelope&, const EncryptedEnvelope&) = default;
};

class OrderedSessionCipher {
 public:
  static constexpr std::uint64_t exhaustedSequence = std::numeric_limits<std::uint64_t>::max();

  OrderedSessionCipher(const platform::SymmetricKey& key, std::uint32_t noncePrefix, std::uint64_t sendSequence = 0)
      : cipher_(key), noncePrefix_(noncePrefix), sendSequence_(sendSequence) {}

  // Envelope bytes of the next sequence number. The number is used up even if
  // the primitive then fails, so it can never seal twice. Throws
  // Failure<SessionCryptoError>{sequenceExhausted} once 2^64 - 2 has been used.
  Bytes seal(ByteView plaintext, ByteView associatedData);
  // The plaintext of the next expected envelope. Throws
  // Failure<SessionCryptoError>; on any failure nothing changes and nothing
  // unauthenticated is returned.
  Bytes open(ByteView envelope, ByteView associatedData);

  std::uint32_t noncePrefix() const { return noncePrefix_; }
  std::uint64_t sendSequence() const { return sendSequence_; }
  std::uint64_t nextExpectedReceiveSequence() const { return nextExpectedReceiveSequence_; }

 private:
  // Keyed once for the life of the channel: a record pays only for its nonce.
  platform::ChaChaCipher cipher_;
  std::uint32_t noncePrefix_;
  std::uint64_t sendSequence_;
  std::uint64_t nextExpectedReceiveSequence_ = 0;
};

}  // namespace quorvex
