#include "core/speaker_commands/room_acoustic_speaker_emission.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(RoomAcousticSpeakerEmissionPrepare)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionStart)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionCancel)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlPrepare)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlStartAt)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlCancel)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionReceipt)

}  // namespace quorvex
