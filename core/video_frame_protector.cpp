/*
 * Seals and opens video frame payloads under one key, deriving each frame's nonce from a fixed
 * prefix and its sequence, so a frame opens only when both sides use the same sequence.
 */
#include "core/video_frame_protector.h"

#include "core/ordered_session_cipher.h"
#include "platform/failure.h"

namespace quorvex {

Bytes VideoFrameProtector::seal(ByteView payload, std::uint64_t sequence, ByteView associatedData) const {
  return platform::chachaSealCombined(key_, sessionNonce(noncePrefix_, sequence), payload, associatedData);
}

Bytes VideoFrameProtector::open(ByteView protectedPayload, std::uint64_t sequence, ByteView associatedData) const {
  // An input too short to hold a tag is refused as malformed rather than unauthentic, before the
  // cipher runs.
  if (protectedPayload.size() < EncryptedEnvelope::tagByteCount) fail(SessionCryptoError::malformedEnvelope);
  std::optional<Bytes> payload;
  try {
    payload = platform::chachaOpenCombined(key_, sessionNonce(noncePrefix_, sequence), protectedPayload,
                                           associatedData);
  } catch (const Failure<platform::CryptoError>&) {
    // A frame the primitive cannot take is as unauthentic as a forged one.
  }
  if (!payload) fail(SessionCryptoError::authenticationFailed);
  return std::move(*payload);
}

}  // namespace quorvex
