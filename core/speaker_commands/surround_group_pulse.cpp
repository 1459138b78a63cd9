#include "core/speaker_commands/surround_group_pulse.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(SurroundGroupPulsePrepare)
QV_RECORD_JSON(SurroundGroupPulseStart)
QV_RECORD_JSON(SurroundGroupPulseCancel)
QV_RECORD_JSON(SurroundGroupPulseControlPrepare)
QV_RECORD_JSON(SurroundGroupPulseControlStartAt)
QV_RECORD_JSON(SurroundGroupPulseControlCancel)
QV_RECORD_JSON(SurroundGroupPulseReceipt)

}  // namespace quorvex
