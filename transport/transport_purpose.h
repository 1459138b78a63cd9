// What a transport serves; route ranking drops Bluetooth-assisted routes for
// real-time display and audio.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class TransportPurpose { discoveryBootstrap, realtimeDisplayAndAudio };
QV_STRING_ENUM(TransportPurpose, discoveryBootstrap, realtimeDisplayAndAudio)

}  // namespace quorvex
