/*
 * Builds and parses control frames. makeFrame encodes a message, seals it with a copy of the send
 * cipher when required, and prefixes the length and the flag. On the read side, ControlFrameReader
 * gathers the length field and passes it to validatedFrameLength, which picks the limit from the
 * current state, and then gathers exactly that many body bytes. decodeFrameBody dispatches on the
 * flag byte. Both ciphers belong to the caller and are passed by reference, so a seal or an open
 * moves them forward only when it succeeds.
 */
#include "transport/control_frame.h"

#include <algorithm>
#include <utility>

#include "core/codec/byte_fields.h"
#include "platform/failure.h"
#include "transport/control_connection_error.h"

namespace quorvex {

Bytes makeFrame(const ControlMessage& message, bool requiresEncryption, const ControlPayloadCodec& codec,
                std::optional<OrderedSessionCipher>& sendCipher) {
  Bytes payload = codec.encode(message, requiresEncryption);
  if (requiresEncryption) {
    if (!sendCipher) fail(ControlConnectionError::invalidEncryptionState);
    // The cipher uses up its sequence number even when the primitive fails;
    // sealing a copy keeps the installed one untouched by a failed seal.
    OrderedSessionCipher sealing = *sendCipher;
    payload = sealing.seal(payload, {});
    // Runs only after seal has returned; a throw from seal skips this line and leaves the caller's
    // cipher as it was.
    sendCipher = std::move(sealing);
  }
  // The length counts the flag byte as well: a 100-byte payload gives a length of 101 and a
  // 105-byte frame.
  const std::size_t length = payload.size() + 1;
  if (length > ControlFrameLimits::maximumEncryptedFrameLength) fail(ControlConnectionError::invalidFrameLength);

  Bytes frame;
  frame.reserve(ControlFrameLimits::lengthFieldByteCount + length);
  // The check above keeps the length at or below 1,048,576, so the cast cannot truncate it.
  appendBigEndian(frame, static_cast<std::uint32_t>(length));
  frame.push_back(static_cast<std::uint8_t>(requiresEncryption ? ControlFrameFlag::sealed : ControlFrameFlag::plain));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::uint32_t validatedFrameLength(ByteView lengthField, bool requiresEncryptedFrames) {
  const std::uint32_t length = readBigEndianUInt32(lengthField, 0);
  const std::uint32_t limit = requiresEncryptedFrames ? ControlFrameLimits::maximumEncryptedFrameLength
                                                      : ControlFrameLimits::maximumUnencryptedFrameLength;
  // Zero is refused because every body holds at least the flag byte.
  if (length == 0 || length > limit) fail(ControlConnectionError::invalidFrameLength);
  return length;
}

ControlMessage decodeFrameBody(ByteView body, bool requiresEncryptedFrames,
                               std::optional<OrderedSessionCipher>& receiveCipher, const ControlPayloadCodec& codec) {
  if (body.empty()) fail(ControlConnectionError::invalidFrameLength);
  // A body made of only the flag byte gives an empty payload, and the codec decides what to do
  // with it.
  const ByteView payload = body.subspan(1);
  switch (body[0]) {
    case static_cast<std::uint8_t>(ControlFrameFlag::plain):
      if (requiresEncryptedFrames) fail(ControlConnectionError::invalidEncryptionState);
      return codec.decode(payload, false);
    case static_cast<std::uint8_t>(ControlFrameFlag::sealed): {
      if (!receiveCipher) fail(ControlConnectionError::invalidEncryptionState);
      // A failed open leaves the cipher as it was.
      const Bytes plaintext = receiveCipher->open(payload, {});
      // A sealed frame is opened whenever a receive cipher exists, even before encryption is
      // required; the codec is told whether it is.
      return codec.decode(plaintext, requiresEncryptedFrames);
    }
    default:
      fail(ControlConnectionError::invalidEncryptionState);
  }
}

bool isSealedFrameBody(ByteView body) {
  return !body.empty() && body[0] == static_cast<std::uint8_t>(ControlFrameFlag::sealed);
}

ControlFrameReader::Step ControlFrameReader::consume(ByteView& input, bool requiresEncryptedFrames) {
  // Takes no more than the current part still needs, so one call never crosses from the length
  // field into the body. With 10 bytes of input and 4 length bytes missing, it takes 4 and returns
  // lengthAccepted, and the caller passes the remaining 6 to the next call.
  const std::size_t taken = std::min(input.size(), missingByteCount());
  buffer_.insert(buffer_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(taken));
  input = input.subspan(taken);
  if (buffer_.size() < wanted_) return {};

  if (!readingBody_) {
    // The limit is chosen by the state passed in at the moment the length field completes.
    const std::uint32_t length = validatedFrameLength(buffer_, requiresEncryptedFrames);
    buffer_.clear();
    buffer_.reserve(length);
    wanted_ = length;
    readingBody_ = true;
    return {Step::Kind::lengthAccepted, {}};
  }
  Step step{Step::Kind::bodyComplete, std::move(buffer_)};
  // Gives a fresh buffer after the move, because the moved-from one has no specified contents.
  buffer_ = Bytes();
  wanted_ = ControlFrameLimits::lengthFieldByteCount;
  readingBody_ = false;
  return step;
}

}  // namespace quorvex
