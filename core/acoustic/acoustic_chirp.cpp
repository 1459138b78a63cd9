#include "core/acoustic/acoustic_chirp.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(AcousticChirpSpecification)

}  // namespace quorvex
