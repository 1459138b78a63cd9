// The channel a speaker plays in a surround group; program audio, the group
// test pulse and group recovery all name speakers by it.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class SurroundChannelRole { frontLeft, center, frontRight, surroundLeft, surroundRight };
QV_STRING_ENUM(SurroundChannelRole, frontLeft, center, frontRight, surroundLeft, surroundRight)

}  // namespace quorvex
