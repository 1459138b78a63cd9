// JSON forms of the surround output records; their checks live with the
// layout validator, whose errors they throw.
#include "core/surround/surround_output.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(SurroundOutputCapabilities)
QV_RECORD_JSON(SurroundOutputNode)

}  // namespace quorvex
