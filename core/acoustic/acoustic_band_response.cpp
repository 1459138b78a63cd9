#include "core/acoustic/acoustic_band_response.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(AcousticBandResponseMeasurement)

}  // namespace quorvex
