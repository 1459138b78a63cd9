// The kinds of group 2 (see control_message_kinds.h), RoomAcousticMeasurement
// to DeviceClockAcknowledgement, for room measurement, program audio and the
// device clock: the JSON functions of their records and the comparison of
// their payloads.
#include "core/codec/json_codec.h"
#include "core/control/control_message_kinds.h"

namespace quorvex {

template bool detail::equalPayloadsOfGroup<2>(const ControlMessage::Kind& a, const ControlMessage::Kind& b);

QV_RECORD_JSON(ControlMessage::RoomAcousticMeasurement)
QV_RECORD_JSON(ControlMessage::RoomAcousticMeasurementStatus)
QV_RECORD_JSON(ControlMessage::RoomAcousticMeasurementReport)
QV_RECORD_JSON(ControlMessage::RoomAcousticSpeakerEmission)
QV_RECORD_JSON(ControlMessage::RoomAcousticSpeakerEmissionReceipt)
QV_RECORD_JSON(ControlMessage::ProgramAudio)
QV_RECORD_JSON(ControlMessage::ProgramAudioClockReply)
QV_RECORD_JSON(ControlMessage::ProgramAudioStatus)
QV_RECORD_JSON(ControlMessage::ProgramAudioRemoteCommand)
QV_RECORD_JSON(ControlMessage::DeviceClock)
QV_RECORD_JSON(ControlMessage::DeviceClockReply)
QV_RECORD_JSON(ControlMessage::DeviceClockAcknowledgement)

}  // namespace quorvex
