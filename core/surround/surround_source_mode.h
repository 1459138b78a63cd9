// How program audio feeds a surround group: the source's form, how stereo
// is spread over more speakers than two, and how much lead the group trades
// for robustness.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class SurroundSourceMode { nativeMultichannel, stereoUpmix, monoFallback };
QV_STRING_ENUM(SurroundSourceMode, nativeMultichannel, stereoUpmix, monoFallback)

// Only `conservative` has coefficient tables; the stereo upmix refuses the others.
enum class SurroundUpmixStrategy { conservative, cinema, music, custom };
QV_STRING_ENUM(SurroundUpmixStrategy, conservative, cinema, music, custom)

enum class SurroundLatencyPreset { lowLatency, balanced, reliable };
QV_STRING_ENUM(SurroundLatencyPreset, lowLatency, balanced, reliable)

}  // namespace quorvex
