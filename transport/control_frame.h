// The framing of the control channel: a 4-byte big-endian length counting the
// flag and the payload, a sealed flag, and the payload of exactly one message;
// and the reader that reassembles frames from a byte stream arriving in
// chunks of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/control/control_message.h"
#include "core/pairing/ordered_session_cipher.h"
#include "platform/bytes.h"
#include "transport/control_payload_codec.h"

namespace quorvex {

struct ControlFrameLimits {
  static constexpr std::size_t lengthFieldByteCount = 4;
  // The largest length field read while plain frames are still allowed.
  static constexpr std::uint32_t maximumUnencryptedFrameLength = 16'384;
  // The largest length field read once sealed frames are required, and the
  // largest that is ever written, plain or sealed.
  static constexpr std::uint32_t maximumEncryptedFrameLength = 1'048'576;
};

enum class ControlFrameFlag : std::uint8_t { plain = 0, sealed = 1 };

// One message as one frame. A sealed frame needs `sendCipher`, which every
// successful seal advances and a failed one leaves as it was. Throws the
// codec's and the cipher's failures unchanged, and
// Failure<ControlConnectionError> for a missing cipher
// (invalidEncryptionState) or a frame longer than the limit
// (invalidFrameLength).
Bytes makeFrame(const ControlMessage& message, bool requiresEncryption, const ControlPayloadCodec& codec,
                std::optional<OrderedSessionCipher>& sendCipher);

// The length field's value once it has passed the limit of the reader's
// state. Throws Failure<ControlConnectionError>{invalidFrameLength} for 0 or
// a value above the limit, Failure<SessionCryptoError>{malformedEnvelope} for
// fewer than four bytes.
std::uint32_t validatedFrameLength(ByteView lengthField, bool requiresEncryptedFrames);

// The message of one frame body (flag and payload). A sealed body is opened
// with `receiveCipher`, which advances only when it opens. Throws
// Failure<ControlConnectionError> for an empty body (invalidFrameLength) or a
// flag that does not fit the state (invalidEncryptionState), and the cipher's
// and the codec's failures unchanged.
ControlMessage decodeFrameBody(ByteView body, bool requiresEncryptedFrames,
                               std::optional<OrderedSessionCipher>& receiveCipher, const ControlPayloadCodec& codec);

// Whether a body carries the sealed flag; nothing else is checked.
bool isSealedFrameBody(ByteView body);

// Reassembles frames: first the length field, then exactly the body it
// announces. Every reader of control frames goes through this one, so the
// limit is chosen the same way everywhere: by the state when the length field
// is complete.
class ControlFrameReader {
 public:
  struct Step {
    enum class Kind { needMore, lengthAccepted, bodyComplete };
    Kind kind = Kind::needMore;
    // The frame body, for bodyComplete.
    Bytes body;
  };

  // Takes from the front of `input` what the part being read still misses
  // (at most missingByteCount()) and advances `input` past it. A completed
  // body is handed out and the reader starts over with the next length
  // field. Throws as validatedFrameLength(); the reader is then unusable.
  Step consume(ByteView& input, bool requiresEncryptedFrames);

  // Bytes still missing from the length field or the body being read.
  std::size_t missingByteCount() const { return wanted_ - buffer_.size(); }
  // Part of a frame has arrived: some length bytes, or a whole length field.
  bool isInsideFrame() const { return readingBody_ || !buffer_.empty(); }

 private:
  Bytes buffer_;
  std::size_t wanted_ = ControlFrameLimits::lengthFieldByteCount;
  bool readingBody_ = false;
};

}  // namespace quorvex
