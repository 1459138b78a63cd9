/*
 * Wraps the platform's ChaCha sealing for single video frames. The nonce for each call is built
 * from the fixed prefix and the caller's frame sequence. open() copies its input once and hands
 * the copy to openInPlace(), which detaches the trailing tag, decrypts the rest inside the same
 * buffer and trims the buffer to the plaintext.
 */
#include "core/video/video_frame_protector.h"

#include <algorithm>
#include <span>

#include "core/pairing/ordered_session_cipher.h"
#include "platform/failure.h"

namespace quorvex {

Bytes VideoFrameProtector::seal(ByteView payload, std::uint64_t sequence, ByteView associatedData) const {
  return platform::chachaSealCombined(key_, sessionNonce(noncePrefix_, sequence), payload, associatedData);
}

Bytes VideoFrameProtector::open(ByteView protectedPayload, std::uint64_t sequence, ByteView associatedData) const {
  return openInPlace(Bytes(protectedPayload.begin(), protectedPayload.end()), sequence, associatedData);
}

Bytes VideoFrameProtector::openInPlace(Bytes protectedPayload, std::uint64_t sequence,
                                       ByteView associatedData) const {
  // The tag is the trailing 16 bytes; example: a 1000-byte payload leaves 984 plaintext bytes.
  constexpr std::size_t tagSize = EncryptedEnvelope::tagByteCount;
  if (protectedPayload.size() < tagSize) fail(SessionCryptoError::malformedEnvelope);
  const std::size_t plaintextSize = protectedPayload.size() - tagSize;
  platform::ChaChaTag tag;
  std::copy(protectedPayload.begin() + static_cast<std::ptrdiff_t>(plaintextSize), protectedPayload.end(),
            tag.begin());
  // The same span is passed as input and output, so decryption overwrites the ciphertext in place.
  const std::span<std::uint8_t> text(protectedPayload.data(), plaintextSize);
  bool authentic = false;
  try {
    authentic = platform::chachaOpen(key_, sessionNonce(noncePrefix_, sequence), text, tag, associatedData, text);
  } catch (const Failure<platform::CryptoError>&) {
    // A frame the primitive cannot take is as unauthentic as a forged one.
  }
  // Any failure, including one thrown by the primitive, leaves through this single error.
  if (!authentic) fail(SessionCryptoError::authenticationFailed);
  // Trimming removes the tag bytes while keeping the buffer's allocation.
  protectedPayload.resize(plaintextSize);
  return protectedPayload;
}

}  // namespace quorvex
