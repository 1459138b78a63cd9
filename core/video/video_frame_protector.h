// Seals and opens the payload of one video frame under the session's video
// key. It keeps no counter: the frame sequence, carried in the packet header,
// is the nonce's counter, so replay protection rests with the reassembly and
// reordering stages that see the sequence numbers.
#pragma once

#include <cstdint>

#include "core/codec/session_crypto_error.h"
#include "platform/bytes.h"
#include "platform/crypto.h"

namespace quorvex {

class VideoFrameProtector {
 public:
  // The receiver's prefix is the stream identifier, widened to 32 bits.
  VideoFrameProtector(const platform::SymmetricKey& key, std::uint32_t noncePrefix)
      : key_(key), noncePrefix_(noncePrefix) {}

  // Ciphertext followed by the 16-byte tag.
  Bytes seal(ByteView payload, std::uint64_t sequence, ByteView associatedData) const;
  // Throws Failure<SessionCryptoError> {malformedEnvelope} below 16 bytes,
  // {authenticationFailed} for anything that does not authenticate.
  Bytes open(ByteView protectedPayload, std::uint64_t sequence, ByteView associatedData) const;
  // As open(), but decrypting inside the buffer it is given, so a large frame
  // is neither copied nor zero-filled again; returns that buffer cut to the
  // plaintext.
  Bytes openInPlace(Bytes protectedPayload, std::uint64_t sequence, ByteView associatedData) const;

  std::uint32_t noncePrefix() const { return noncePrefix_; }

 private:
  platform::SymmetricKey key_;
  std::uint32_t noncePrefix_;
};

}  // namespace quorvex
