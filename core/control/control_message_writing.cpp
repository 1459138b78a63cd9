/*
 * Writes a control message as the JSON of its kind variant alone.
 */
#include "core/codec/json_codec.h"
#include "core/control/control_message.h"

namespace quorvex::json {

Json Codec<ControlMessage>::write(const ControlMessage& message) { return toJson(message.kind); }

}  // namespace quorvex::json
