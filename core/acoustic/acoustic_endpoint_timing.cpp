#include "core/acoustic/acoustic_endpoint_timing.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(AcousticSampleClock)
QV_RECORD_JSON(AcousticEndpointLatency)

}  // namespace quorvex
