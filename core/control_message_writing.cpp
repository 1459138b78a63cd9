/*
 * Encodes a control message as the JSON of its kind.
 */
#include "core/control_message.h"

namespace quorvex::json {

Json Codec<ControlMessage>::write(const ControlMessage& message) { return toJson(message.kind); }

}  // namespace quorvex::json
