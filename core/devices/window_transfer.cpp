/*
 * Gives the window transfer request and response their JSON encoding and decoding.
 */
#include "core/devices/window_transfer.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(WindowTransferRequest)
QV_RECORD_JSON(WindowTransferResponse)

}  // namespace quorvex
