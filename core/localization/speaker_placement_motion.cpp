#include "core/localization/speaker_placement_motion.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(SpeakerPlacementMotionEvidence)
QV_RECORD_JSON(SpeakerPlacementMotionReport)

}  // namespace quorvex
