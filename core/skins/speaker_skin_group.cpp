#include "core/skins/speaker_skin_group.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(SpeakerSkinGroupContext)
QV_RECORD_JSON(SpeakerSkinGroupSelectionRequest)
QV_RECORD_JSON(SpeakerSkinGroupSelectionCommand)

}  // namespace quorvex
