// The six frequency bands that material skins, room correction and room
// measurement share; every per-band list follows their case order.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class MaterialFrequencyBand { subBass, bass, lowMid, mid, highMid, high };
QV_STRING_ENUM(MaterialFrequencyBand, subBass, bass, lowMid, mid, highMid, high)

}  // namespace quorvex
