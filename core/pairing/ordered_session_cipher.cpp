/*
 * Seals and opens control-channel records as envelopes of sequence, ciphertext and tag, binding
 * each record's sequence into its nonce. The send and receive counters are independent. seal
 * advances the send counter before encrypting, while open advances the receive counter only after
 * the tag verifies. EncryptedEnvelope describes the same byte layout as separate fields.
 */
#include "core/pairing/ordered_session_cipher.h"

#include <algorithm>

#include "core/codec/byte_fields.h"
#include "platform/failure.h"

namespace quorvex {

platform::ChaChaNonce sessionNonce(std::uint32_t noncePrefix, std::uint64_t sequence) {
  platform::ChaChaNonce nonce;
  storeBigEndian(nonce.data(), noncePrefix);
  // Example: prefix 1 and sequence 5 give the bytes 00 00 00 01 followed by 00 00 00 00 00 00 00
  // 05.
  storeBigEndian(nonce.data() + 4, sequence);
  return nonce;
}

Bytes EncryptedEnvelope::serialized() const {
  Bytes out;
  out.reserve(minimumByteCount + ciphertext.size());
  appendBigEndian(out, sequence);
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

EncryptedEnvelope EncryptedEnvelope::parse(ByteView serialized) {
  if (serialized.size() < minimumByteCount) fail(SessionCryptoError::malformedEnvelope);
  EncryptedEnvelope envelope;
  envelope.sequence = readBigEndianUInt64(serialized, 0);
  // The ciphertext is everything between the 8-byte sequence and the 16-byte tag: a 30-byte
  // envelope yields 6 ciphertext bytes, and a 24-byte one yields an empty ciphertext.
  const ByteView ciphertext = serialized.subspan(sequenceByteCount, serialized.size() - minimumByteCount);
  envelope.ciphertext.assign(ciphertext.begin(), ciphertext.end());
  std::copy(serialized.end() - tagByteCount, serialized.end(), envelope.tag.begin());
  return envelope;
}

Bytes OrderedSessionCipher::seal(ByteView plaintext, ByteView associatedData) {
  if (sendSequence_ == exhaustedSequence) fail(SessionCryptoError::sequenceExhausted);
  // Post-increment seals with the number before advancing, and the check above means
  // exhaustedSequence itself is never sealed.
  const std::uint64_t sequence = sendSequence_++;
  // Sealed in place in the envelope: no copy of the record on this path.
  Bytes envelope(EncryptedEnvelope::minimumByteCount + plaintext.size());
  storeBigEndian(envelope.data(), sequence);
  const std::span<std::uint8_t> ciphertext(envelope.data() + EncryptedEnvelope::sequenceByteCount, plaintext.size());
  const platform::ChaChaTag tag =
      cipher_.seal(sessionNonce(noncePrefix_, sequence), plaintext, associatedData, ciphertext);
  std::copy(tag.begin(), tag.end(), envelope.end() - EncryptedEnvelope::tagByteCount);
  return envelope;
}

Bytes OrderedSessionCipher::open(ByteView envelope, ByteView associatedData) {
  if (envelope.size() < EncryptedEnvelope::minimumByteCount) fail(SessionCryptoError::malformedEnvelope);
  const std::uint64_t sequence = readBigEndianUInt64(envelope, 0);
  if (sequence < nextExpectedReceiveSequence_) fail(SessionCryptoError::replayedSequence);
  if (sequence > nextExpectedReceiveSequence_) fail(SessionCryptoError::sequenceGap);
  // This runs after the order checks, so the receive counter, which reaches at most
  // exhaustedSequence, cannot wrap to 0 at the increment below.
  if (sequence == exhaustedSequence) fail(SessionCryptoError::sequenceExhausted);

  const ByteView ciphertext =
      envelope.subspan(EncryptedEnvelope::sequenceByteCount, envelope.size() - EncryptedEnvelope::minimumByteCount);
  platform::ChaChaTag tag;
  std::copy(envelope.end() - EncryptedEnvelope::tagByteCount, envelope.end(), tag.begin());
  Bytes plaintext(ciphertext.size());
  bool authentic = false;
  try {
    authentic = cipher_.open(sessionNonce(noncePrefix_, sequence), ciphertext, tag, associatedData, plaintext);
  } catch (const Failure<platform::CryptoError>&) {
    // A record the primitive cannot even take is as unauthentic as a forged one.
  }
  if (!authentic) fail(SessionCryptoError::authenticationFailed);
  // Advanced only after the tag verified, so a forged or corrupted record leaves the expected
  // number unchanged.
  nextExpectedReceiveSequence_ = sequence + 1;
  return plaintext;
}

}  // namespace quorvex
