// The kinds of group 0 (see control_message_kinds.h), PairingCommitment to
// DisplayAppearance, for pairing, device sessions and the stream: the JSON
// functions of their records and the comparison of their payloads.
#include "core/codec/json_codec.h"
#include "core/control/control_message_kinds.h"

namespace quorvex {

template bool detail::equalPayloadsOfGroup<0>(const ControlMessage::Kind& a, const ControlMessage::Kind& b);

QV_RECORD_JSON(ControlMessage::PairingCommitment)
QV_RECORD_JSON(ControlMessage::PairingHello)
QV_RECORD_JSON(ControlMessage::TrustedResumptionRequest)
QV_RECORD_JSON(ControlMessage::TrustedResumptionResponse)
QV_RECORD_JSON(ControlMessage::PairingPINProof)
QV_RECORD_JSON(ControlMessage::PairingPINResponse)
QV_RECORD_JSON(ControlMessage::PairingConfirmation)
QV_RECORD_JSON(ControlMessage::IdentityClaim)
QV_RECORD_JSON(ControlMessage::ReceiverDescriptor)
QV_RECORD_JSON(ControlMessage::ReceiverReady)
QV_RECORD_JSON(ControlMessage::CursorChannelReady)
QV_RECORD_JSON(ControlMessage::ProgramAudioReady)
QV_RECORD_JSON(ControlMessage::BeginDeviceSession)
QV_RECORD_JSON(ControlMessage::DeviceSessionRoleUpgradeResult)
QV_RECORD_JSON(ControlMessage::ReferenceCalibrationSensorReady)
QV_RECORD_JSON(ControlMessage::InputControllerReady)
QV_RECORD_JSON(ControlMessage::BeginStream)
QV_RECORD_JSON(ControlMessage::StreamConfiguration)
QV_RECORD_JSON(ControlMessage::StreamConfigurationReady)
QV_RECORD_JSON(ControlMessage::CursorOverlayConfiguration)
QV_RECORD_JSON(ControlMessage::DisplayAppearance)

}  // namespace quorvex
