// Whom an acoustic space is tuned for: one listener, a sofa or a whole room.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class ListenerOptimizationMode { personal, sofa, room };
QV_STRING_ENUM(ListenerOptimizationMode, personal, sofa, room)

}  // namespace quorvex
