// The message set's codec is split over three files (this one, reading and
// writing) because instantiating it for all 66 kinds is the heaviest
// compilation in the library; apart they build in parallel.
#include "core/control/control_message.h"

#include "core/codec/json_codec.h"

namespace quorvex {

ControlMessage::ControlMessage(const ControlMessage& other) = default;
ControlMessage::ControlMessage(ControlMessage&& other) noexcept = default;
ControlMessage& ControlMessage::operator=(const ControlMessage& other) = default;
ControlMessage& ControlMessage::operator=(ControlMessage&& other) noexcept = default;
ControlMessage::~ControlMessage() = default;

std::string_view ControlMessage::kindName() const { return controlMessageKindNames[kind.index()]; }

bool operator==(const ControlMessage& a, const ControlMessage& b) { return json::valueEquals(a.kind, b.kind); }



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
QV_RECORD_JSON(ControlMessage::SpeakerSkinGroupContext)
QV_RECORD_JSON(ControlMessage::SpeakerSkinGroupSelectionRequest)
QV_RECORD_JSON(ControlMessage::SpeakerSkinGroupSelection)
QV_RECORD_JSON(ControlMessage::SpeakerTest)
QV_RECORD_JSON(ControlMessage::SpeakerTestReceipt)
QV_RECORD_JSON(ControlMessage::SurroundGroupPulse)
QV_RECORD_JSON(ControlMessage::SurroundGroupPulseReceipt)
QV_RECORD_JSON(ControlMessage::AcousticCalibration)
QV_RECORD_JSON(ControlMessage::AcousticCalibrationStatus)
QV_RECORD_JSON(ControlMessage::AcousticCalibrationObservation)
QV_RECORD_JSON(ControlMessage::ListenerLocalization)
QV_RECORD_JSON(ControlMessage::ListenerLocalizationStatus)
QV_RECORD_JSON(ControlMessage::ListenerArrivalObservation)
QV_RECORD_JSON(ControlMessage::SpeakerPlacementMotion)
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
