#include "core/speaker_commands/receiver_speaker_test.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(ReceiverSpeakerTestStep)
QV_RECORD_JSON(ReceiverSpeakerTestCommand)
QV_RECORD_JSON(ReceiverSpeakerTestControlStart)
QV_RECORD_JSON(ReceiverSpeakerTestControlCancel)
QV_RECORD_JSON(ReceiverSpeakerTestReceipt)

}  // namespace quorvex
