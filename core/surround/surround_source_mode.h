// How program audio feeds a surround group: the source's form and how stereo
// is spread over more speakers than two.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class SurroundSourceMode { nativeMultichannel, stereoUpmix, monoFallback };
QV_STRING_ENUM(SurroundSourceMode, nativeMultichannel, stereoUpmix, monoFallback)

enum class SurroundUpmixStrategy { conservative, cinema, music, custom };
QV_STRING_ENUM(SurroundUpmixStrategy, conservative, cinema, music, custom)

}  // namespace quorvex
