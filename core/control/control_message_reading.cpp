// Reading a message, and moving one: the reader moves the kind it read into
// the message, so this file compiles the variant's moves in any case.
#include "core/codec/json_codec.h"
#include "core/control/control_message.h"

namespace quorvex {

ControlMessage::ControlMessage(std::in_place_t, Kind value) : kind(std::move(value)) {}
ControlMessage::ControlMessage(ControlMessage&& other) noexcept = default;
ControlMessage& ControlMessage::operator=(ControlMessage&& other) noexcept = default;

}  // namespace quorvex

namespace quorvex::json {

ControlMessage Codec<ControlMessage>::read(const Json& json) {
  return ControlMessage(std::in_place, fromJson<ControlMessage::Kind>(json));
}

}  // namespace quorvex::json
