#include "transport/control_payload_codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/codec/json_codec.h"
#include "core/devices/relative_pointer_motion_packet.h"
#include "transport/control_connection_error.h"

namespace quorvex {

namespace {

std::optional<RemoteInputMotionPacket> motionPacketFor(const ControlMessage& message) {
  const auto* input = std::get_if<ControlMessage::Input>(&message.kind);
  if (!input || !std::holds_alternative<RemoteInputEvent::RelativePointerMove>(input->_0.event.value)) {
    return std::nullopt;
  }
  try {
    return RemoteInputMotionPacket::fromEnvelope(input->_0);
  } catch (const Failure<RemoteInputMotionPacketError>&) {
    // The packet's fixed layout cannot hold every envelope that JSON can
    // (an absent send time, say); such a move goes as JSON rather than
    // failing the connection over a valid input.
    return std::nullopt;
  }
}

}  // namespace

Bytes ControlPayloadCodec::encode(const ControlMessage& message, bool allowsBinaryMotion) const {
  if (allowsBinaryMotion) {
    if (const auto packet = motionPacketFor(message)) {
      const auto serialized = packet->serialized();
      return Bytes(serialized.begin(), serialized.end());
    }
  }
  const std::string text = json::encode(message);
  return Bytes(text.begin(), text.end());
}

ControlMessage ControlPayloadCodec::decode(ByteView payload, bool acceptsBinaryMotion) const {
  if (!RemoteInputMotionPacket::hasMagic(payload)) {
    return json::decode<ControlMessage>(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  }
  if (!acceptsBinaryMotion) fail(ControlConnectionError::invalidEncryptionState);
  return ControlMessage{ControlMessage::Input{RemoteInputMotionPacket::fromSerialized(payload).envelope()}};
}

}  // namespace quorvex
