// Why a framed video stream on the USB tunnel was given up.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class FramedVideoError {
  // The stream ended before a whole length field or packet had arrived.
  connectionClosed,
  // A record's length lies outside what one video packet can be.
  invalidFrameLength,
};
QV_STRING_ENUM(FramedVideoError, connectionClosed, invalidFrameLength)

}  // namespace quorvex
