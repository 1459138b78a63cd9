#include "core/codec/json_codec.h"
#include "core/control/control_message.h"

namespace quorvex::json {

ControlMessage Codec<ControlMessage>::read(const Json& json) {
  return ControlMessage{fromJson<ControlMessage::Kind>(json)};
}

}  // namespace quorvex::json
