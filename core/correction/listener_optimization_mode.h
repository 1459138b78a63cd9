// Whom an acoustic space is tuned for: one listener, a sofa or a whole room.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"

namespace quorvex {

enum class ListenerOptimizationMode { personal, sofa, room };
QV_STRING_ENUM(ListenerOptimizationMode, personal, sofa, room)

// How many listener nodes a space tuned in the mode holds: 1, 2…5 or 3…8.
constexpr std::int64_t fewestListeners(ListenerOptimizationMode mode) {
  return static_cast<std::int64_t>(mode) + 1;
}
constexpr std::int64_t mostListeners(ListenerOptimizationMode mode) {
  switch (mode) {
    case ListenerOptimizationMode::personal: return 1;
    case ListenerOptimizationMode::sofa: return 5;
    case ListenerOptimizationMode::room: return 8;
  }
  return 0;
}

}  // namespace quorvex
