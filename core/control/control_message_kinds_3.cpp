// The kinds of group 3 (see control_message_kinds.h), DisplayLayout to
// Disconnect, for the display layout, window transfer, input, display
// calibration and the heartbeat: the JSON functions of their records and the
// comparison of their payloads.
#include "core/codec/json_codec.h"
#include "core/control/control_message_kinds.h"

namespace quorvex {

template bool detail::equalPayloadsOfGroup<3>(const ControlMessage::Kind& a, const ControlMessage::Kind& b);

QV_RECORD_JSON(ControlMessage::DisplayLayout)
QV_RECORD_JSON(ControlMessage::WindowTransferRequest)
QV_RECORD_JSON(ControlMessage::WindowTransferResponse)
QV_RECORD_JSON(ControlMessage::InputCapabilityRequest)
QV_RECORD_JSON(ControlMessage::InputGrant)
QV_RECORD_JSON(ControlMessage::InputGrantAcknowledgement)
QV_RECORD_JSON(ControlMessage::InputGrantRevoked)
QV_RECORD_JSON(ControlMessage::Input)
QV_RECORD_JSON(ControlMessage::ReleaseAllInputs)
QV_RECORD_JSON(ControlMessage::Statistics)
QV_RECORD_JSON(ControlMessage::RequestKeyFrame)
QV_RECORD_JSON(ControlMessage::CalibrationCommand)
QV_RECORD_JSON(ControlMessage::CalibrationObservation)
QV_RECORD_JSON(ControlMessage::CalibrationDeclined)
QV_RECORD_JSON(ControlMessage::CalibrationSurfaceValidationRequest)
QV_RECORD_JSON(ControlMessage::CalibrationSurfaceValidationResponse)
QV_RECORD_JSON(ControlMessage::Ping)
QV_RECORD_JSON(ControlMessage::Pong)
QV_RECORD_JSON(ControlMessage::Disconnect)

}  // namespace quorvex
