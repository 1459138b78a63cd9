// One control message as the payload of one control frame: its JSON text, or,
// inside sealed frames only, a relative pointer move as the 64-byte motion
// packet, told apart from JSON by its magic.
#pragma once

#include "core/control/control_message.h"
#include "platform/bytes.h"

namespace quorvex {

// Stateless; each connection keeps one and uses it on its own queue.
class ControlPayloadCodec {
 public:
  // `allowsBinaryMotion` is the queued item's sealing decision. A relative
  // move that the motion packet cannot carry (no send time, sequence 0, a
  // delta beyond the packet's range, a nil id) travels as JSON instead: a
  // valid input message must never end the session. Throws
  // Failure<json::JsonError> when the message cannot be written (a
  // non-finite float).
  Bytes encode(const ControlMessage& message, bool allowsBinaryMotion) const;

  // `acceptsBinaryMotion`: the frame was sealed and the connection requires
  // sealed frames. Throws Failure<json::JsonError> for bad JSON,
  // Failure<RemoteInputMotionPacketError> for a bad motion packet, and
  // Failure<ControlConnectionError>{invalidEncryptionState} for a motion
  // packet where it is not accepted.
  ControlMessage decode(ByteView payload, bool acceptsBinaryMotion) const;
};

}  // namespace quorvex
