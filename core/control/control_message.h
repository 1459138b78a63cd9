// The one message type of the control channel between a host and a receiver:
// a tagged union of 66 kinds, each carrying one payload record under "_0" or
// one to three labelled fields. Reading checks only shape and field types;
// the receiving side runs the kind's validator before it acts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/acoustic_calibration/acoustic_calibration_messages.h"
#include "core/clock/device_clock_messages.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/devices/device_session.h"
#include "core/devices/device_session_role_upgrade.h"
#include "core/devices/remote_input_grant.h"
#include "core/devices/window_transfer.h"
#include "core/display/display_appearance.h"
#include "core/display/display_calibration_command.h"
#include "core/display/display_calibration_round.h"
#include "core/display/display_layout.h"
#include "core/localization/listener_localization_messages.h"
#include "core/localization/speaker_placement_motion.h"
#include "core/pairing/pairing_records.h"
#include "core/program_audio/program_audio_clock.h"
#include "core/program_audio/program_audio_control.h"
#include "core/program_audio/program_audio_status.h"
#include "core/reference_capture/reference_calibration_evidence.h"
#include "core/room_measurement/room_acoustic_measurement_messages.h"
#include "core/skins/speaker_skin_group.h"
#include "core/speaker_commands/receiver_speaker_test.h"
#include "core/speaker_commands/room_acoustic_speaker_emission.h"
#include "core/speaker_commands/surround_group_pulse.h"
#include "core/video/receiver_statistics.h"
#include "core/video/stream_configuration.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

// A kind whose payload is one record, written under "_0".
#define QV_CONTROL_RECORD_KIND(Kind, name, Payload)    \
  struct Kind {                                        \
    static constexpr std::string_view jsonCase = name; \
    Payload _0;                                        \
    QV_RECORD(Kind, _0)                                \
  };

namespace quorvex {

namespace detail {
template <class T, class Variant>
struct IsAlternative : std::false_type {};
template <class T, class... Alternatives>
struct IsAlternative<T, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<T, Alternatives> || ...)> {};
}  // namespace detail

struct ControlMessage {
  // Each kind is named after its JSON key, in the order of the message set.
  QV_CONTROL_RECORD_KIND(PairingCommitment, "pairingCommitment", ::quorvex::PairingCommitment)
  QV_CONTROL_RECORD_KIND(PairingHello, "pairingHello", ::quorvex::PairingHello)
  QV_CONTROL_RECORD_KIND(TrustedResumptionRequest, "trustedResumptionRequest", ::quorvex::TrustedResumptionRequest)
  QV_CONTROL_RECORD_KIND(TrustedResumptionResponse, "trustedResumptionResponse",
                         ::quorvex::TrustedResumptionResponse)
  QV_CONTROL_RECORD_KIND(PairingPINProof, "pairingPINProof", ::quorvex::PairingPINProof)
  QV_CONTROL_RECORD_KIND(PairingPINResponse, "pairingPINResponse", ::quorvex::PairingPINResponse)
  QV_CONTROL_RECORD_KIND(PairingConfirmation, "pairingConfirmation", ::quorvex::PairingConfirmation)
  QV_CONTROL_RECORD_KIND(IdentityClaim, "identityClaim", ::quorvex::IdentityClaim)
  QV_CONTROL_RECORD_KIND(ReceiverDescriptor, "receiverDescriptor", ::quorvex::ReceiverDescriptor)

  // The port on which the receiver takes the stream's video, and the 16-byte
  // token it made for this video session.
  struct ReceiverReady {
    static constexpr std::string_view jsonCase = "receiverReady";
    DeviceID receiver;
    std::uint16_t videoPort = 0;
    Bytes videoSessionToken;
    QV_RECORD(ReceiverReady, receiver, videoPort, videoSessionToken)
  };
  // The cursor channel's port, for the video session whose cursor it shows.
  struct CursorChannelReady {
    static constexpr std::string_view jsonCase = "cursorChannelReady";
    DeviceID receiver;
    std::uint16_t cursorPort = 0;
    Bytes videoSessionToken;
    QV_RECORD(CursorChannelReady, receiver, cursorPort, videoSessionToken)
  };
  struct ProgramAudioReady {
    static constexpr std::string_view jsonCase = "programAudioReady";
    DeviceID receiver;
    std::uint16_t audioPort = 0;
    Bytes audioSessionToken;
    QV_RECORD(ProgramAudioReady, receiver, audioPort, audioSessionToken)
  };

  QV_CONTROL_RECORD_KIND(BeginDeviceSession, "beginDeviceSession", DeviceSessionRequest)
  QV_CONTROL_RECORD_KIND(DeviceSessionRoleUpgradeResult, "deviceSessionRoleUpgradeResult",
                         ::quorvex::DeviceSessionRoleUpgradeResult)
  QV_CONTROL_RECORD_KIND(ReferenceCalibrationSensorReady, "referenceCalibrationSensorReady",
                         ReferenceCalibrationSensorReadiness)

  struct InputControllerReady {
    static constexpr std::string_view jsonCase = "inputControllerReady";
    DeviceID receiver;
    QV_RECORD(InputControllerReady, receiver)
  };
  // The host asks this receiver to begin a stream.
  struct BeginStream {
    static constexpr std::string_view jsonCase = "beginStream";
    DeviceID receiver;
    QV_RECORD(BeginStream, receiver)
  };

  QV_CONTROL_RECORD_KIND(StreamConfiguration, "streamConfiguration", ::quorvex::StreamConfiguration)

  // Sent once the first frame of that configuration is on screen.
  struct StreamConfigurationReady {
    static constexpr std::string_view jsonCase = "streamConfigurationReady";
    DeviceID receiver;
    Uuid configurationID;
    QV_RECORD(StreamConfigurationReady, receiver, configurationID)
  };

  QV_CONTROL_RECORD_KIND(CursorOverlayConfiguration, "cursorOverlayConfiguration",
                         ::quorvex::CursorOverlayConfiguration)
  QV_CONTROL_RECORD_KIND(DisplayAppearance, "displayAppearance", DisplayAppearanceConfiguration)
  QV_CONTROL_RECORD_KIND(SpeakerSkinGroupContext, "speakerSkinGroupContext", ::quorvex::SpeakerSkinGroupContext)
  QV_CONTROL_RECORD_KIND(SpeakerSkinGroupSelectionRequest, "speakerSkinGroupSelectionRequest",
                         ::quorvex::SpeakerSkinGroupSelectionRequest)
  QV_CONTROL_RECORD_KIND(SpeakerSkinGroupSelection, "speakerSkinGroupSelection", SpeakerSkinGroupSelectionCommand)
  QV_CONTROL_RECORD_KIND(SpeakerTest, "speakerTest", ReceiverSpeakerTestControl)
  QV_CONTROL_RECORD_KIND(SpeakerTestReceipt, "speakerTestReceipt", ReceiverSpeakerTestReceipt)
  QV_CONTROL_RECORD_KIND(SurroundGroupPulse, "surroundGroupPulse", SurroundGroupPulseControl)
  QV_CONTROL_RECORD_KIND(SurroundGroupPulseReceipt, "surroundGroupPulseReceipt", ::quorvex::SurroundGroupPulseReceipt)
  QV_CONTROL_RECORD_KIND(AcousticCalibration, "acousticCalibration", AcousticCalibrationControl)
  QV_CONTROL_RECORD_KIND(AcousticCalibrationStatus, "acousticCalibrationStatus", ::quorvex::AcousticCalibrationStatus)
  QV_CONTROL_RECORD_KIND(AcousticCalibrationObservation, "acousticCalibrationObservation",
                         ::quorvex::AcousticCalibrationObservation)
  QV_CONTROL_RECORD_KIND(ListenerLocalization, "listenerLocalization", ListenerLocalizationControl)
  QV_CONTROL_RECORD_KIND(ListenerLocalizationStatus, "listenerLocalizationStatus",
                         ::quorvex::ListenerLocalizationStatus)
  QV_CONTROL_RECORD_KIND(ListenerArrivalObservation, "listenerArrivalObservation",
                         ::quorvex::ListenerArrivalObservation)
  QV_CONTROL_RECORD_KIND(SpeakerPlacementMotion, "speakerPlacementMotion", SpeakerPlacementMotionReport)
  QV_CONTROL_RECORD_KIND(RoomAcousticMeasurement, "roomAcousticMeasurement", RoomAcousticMeasurementControl)
  QV_CONTROL_RECORD_KIND(RoomAcousticMeasurementStatus, "roomAcousticMeasurementStatus",
                         ::quorvex::RoomAcousticMeasurementStatus)
  QV_CONTROL_RECORD_KIND(RoomAcousticMeasurementReport, "roomAcousticMeasurementReport",
                         ::quorvex::RoomAcousticMeasurementReport)
  QV_CONTROL_RECORD_KIND(RoomAcousticSpeakerEmission, "roomAcousticSpeakerEmission",
                         RoomAcousticSpeakerEmissionControl)
  QV_CONTROL_RECORD_KIND(RoomAcousticSpeakerEmissionReceipt, "roomAcousticSpeakerEmissionReceipt",
                         ::quorvex::RoomAcousticSpeakerEmissionReceipt)
  QV_CONTROL_RECORD_KIND(ProgramAudio, "programAudio", ProgramAudioControl)
  QV_CONTROL_RECORD_KIND(ProgramAudioClockReply, "programAudioClockReply", ::quorvex::ProgramAudioClockReply)
  QV_CONTROL_RECORD_KIND(ProgramAudioStatus, "programAudioStatus", ::quorvex::ProgramAudioStatus)
  QV_CONTROL_RECORD_KIND(ProgramAudioRemoteCommand, "programAudioRemoteCommand", ::quorvex::ProgramAudioRemoteCommand)
  QV_CONTROL_RECORD_KIND(DeviceClock, "deviceClock", DeviceClockControl)
  QV_CONTROL_RECORD_KIND(DeviceClockReply, "deviceClockReply", ::quorvex::DeviceClockReply)
  QV_CONTROL_RECORD_KIND(DeviceClockAcknowledgement, "deviceClockAcknowledgement",
                         ::quorvex::DeviceClockAcknowledgement)
  // No receiver sends or handles it (a receiver refuses it from a host), yet
  // it is written, read and compared like every other kind.
  QV_CONTROL_RECORD_KIND(DisplayLayout, "displayLayout", ::quorvex::DisplayLayout)
  QV_CONTROL_RECORD_KIND(WindowTransferRequest, "windowTransferRequest", ::quorvex::WindowTransferRequest)
  QV_CONTROL_RECORD_KIND(WindowTransferResponse, "windowTransferResponse", ::quorvex::WindowTransferResponse)
  QV_CONTROL_RECORD_KIND(InputCapabilityRequest, "inputCapabilityRequest", RemoteInputCapabilityRequest)
  QV_CONTROL_RECORD_KIND(InputGrant, "inputGrant", RemoteInputGrant)

  // The three carry the id of a RemoteInputGrant: the receiver confirms it,
  // the host withdraws it, or the receiver lets go of every input held under it.
  struct InputGrantAcknowledgement {
    static constexpr std::string_view jsonCase = "inputGrantAcknowledgement";
    Uuid grantID;
    QV_RECORD(InputGrantAcknowledgement, grantID)
  };
  struct InputGrantRevoked {
    static constexpr std::string_view jsonCase = "inputGrantRevoked";
    Uuid grantID;
    QV_RECORD(InputGrantRevoked, grantID)
  };

  QV_CONTROL_RECORD_KIND(Input, "input", RemoteInputEnvelope)

  struct ReleaseAllInputs {
    static constexpr std::string_view jsonCase = "releaseAllInputs";
    Uuid grantID;
    QV_RECORD(ReleaseAllInputs, grantID)
  };

  QV_CONTROL_RECORD_KIND(Statistics, "statistics", ReceiverStatistics)

  struct RequestKeyFrame {
    static constexpr std::string_view jsonCase = "requestKeyFrame";
    DeviceID receiver;
    QV_RECORD(RequestKeyFrame, receiver)
  };

  QV_CONTROL_RECORD_KIND(CalibrationCommand, "calibrationCommand", DisplayCalibrationCommand)
  QV_CONTROL_RECORD_KIND(CalibrationObservation, "calibrationObservation", DisplayCalibrationRound)

  // The receiver will not take part in this round as this camera.
  struct CalibrationDeclined {
    static constexpr std::string_view jsonCase = "calibrationDeclined";
    Uuid sessionID;
    Uuid roundID;
    DeviceID cameraID;
    QV_RECORD(CalibrationDeclined, sessionID, roundID, cameraID)
  };

  QV_CONTROL_RECORD_KIND(CalibrationSurfaceValidationRequest, "calibrationSurfaceValidationRequest",
                         CalibrationSurfaceValidation)

  // The one kind with both a record under "_0" and a labelled field: the
  // request's record returned unchanged, and the receiver's answer.
  struct CalibrationSurfaceValidationResponse {
    static constexpr std::string_view jsonCase = "calibrationSurfaceValidationResponse";
    CalibrationSurfaceValidation _0;
    bool accepted = false;
    QV_RECORD(CalibrationSurfaceValidationResponse, _0, accepted)
  };

  // A heartbeat: a sequence number and the sender's monotonic send time. A
  // pong repeats both values of the ping it answers.
  struct Ping {
    static constexpr std::string_view jsonCase = "ping";
    std::uint64_t sequence = 0;
    std::uint64_t sentNanoseconds = 0;
    QV_RECORD(Ping, sequence, sentNanoseconds)
  };
  struct Pong {
    static constexpr std::string_view jsonCase = "pong";
    std::uint64_t sequence = 0;
    std::uint64_t sentNanoseconds = 0;
    QV_RECORD(Pong, sequence, sentNanoseconds)
  };
  // A text a user may be shown; SecureDisconnectReason decides what may be sent.
  struct Disconnect {
    static constexpr std::string_view jsonCase = "disconnect";
    std::string reason;
    QV_RECORD(Disconnect, reason)
  };

  using Kind = std::variant<
      PairingCommitment, PairingHello, TrustedResumptionRequest, TrustedResumptionResponse, PairingPINProof,
      PairingPINResponse, PairingConfirmation, IdentityClaim, ReceiverDescriptor, ReceiverReady, CursorChannelReady,
      ProgramAudioReady, BeginDeviceSession, DeviceSessionRoleUpgradeResult, ReferenceCalibrationSensorReady,
      InputControllerReady, BeginStream, StreamConfiguration, StreamConfigurationReady, CursorOverlayConfiguration,
      DisplayAppearance, SpeakerSkinGroupContext, SpeakerSkinGroupSelectionRequest, SpeakerSkinGroupSelection,
      SpeakerTest, SpeakerTestReceipt, SurroundGroupPulse, SurroundGroupPulseReceipt, AcousticCalibration,
      AcousticCalibrationStatus, AcousticCalibrationObservation, ListenerLocalization, ListenerLocalizationStatus,
      ListenerArrivalObservation, SpeakerPlacementMotion, RoomAcousticMeasurement, RoomAcousticMeasurementStatus,
      RoomAcousticMeasurementReport, RoomAcousticSpeakerEmission, RoomAcousticSpeakerEmissionReceipt, ProgramAudio,
      ProgramAudioClockReply, ProgramAudioStatus, ProgramAudioRemoteCommand, DeviceClock, DeviceClockReply,
      DeviceClockAcknowledgement, DisplayLayout, WindowTransferRequest, WindowTransferResponse,
      InputCapabilityRequest, InputGrant, InputGrantAcknowledgement, InputGrantRevoked, Input, ReleaseAllInputs,
      Statistics, RequestKeyFrame, CalibrationCommand, CalibrationObservation, CalibrationDeclined,
      CalibrationSurfaceValidationRequest, CalibrationSurfaceValidationResponse, Ping, Pong, Disconnect>;

  Kind kind;

  // One constructor per kind: ControlMessage{ControlMessage::Ping{sequence, sentNanoseconds}}.
  // It names the kind it holds: left to the variant's converting constructor,
  // choosing among the 66 kinds for each kind built cost a file that builds
  // many of them hundreds of megabytes of compiler memory.
  template <class K>
    requires detail::IsAlternative<std::remove_cvref_t<K>, Kind>::value
  ControlMessage(K&& value) : kind(std::in_place_type<std::remove_cvref_t<K>>, std::forward<K>(value)) {}
  // Whichever kind `value` holds, as the reader builds it.
  ControlMessage(std::in_place_t, Kind value);

  // Out of line: copying, moving or destroying a 66-way variant instantiates
  // a visitor over every kind, one of the heaviest things to compile in the
  // project; every file that passes messages around would pay for it again.
  ControlMessage(const ControlMessage& other);
  ControlMessage(ControlMessage&& other) noexcept;
  ControlMessage& operator=(const ControlMessage& other);
  ControlMessage& operator=(ControlMessage&& other) noexcept;
  ~ControlMessage();

  // The kind's JSON key, e.g. "pairingHello".
  std::string_view kindName() const;

  // Same kind and equal payloads; a ping never equals a pong.
  friend bool operator==(const ControlMessage& a, const ControlMessage& b);
};

namespace detail {
template <class Variant>
struct ControlMessageKindNames;
template <class... Kinds>
struct ControlMessageKindNames<std::variant<Kinds...>> {
  static constexpr std::array<std::string_view, sizeof...(Kinds)> value{Kinds::jsonCase...};
};
}  // namespace detail

// Every kind's JSON key, in declaration order.
inline constexpr auto controlMessageKindNames = detail::ControlMessageKindNames<ControlMessage::Kind>::value;

}  // namespace quorvex

#undef QV_CONTROL_RECORD_KIND

// Written as the tagged union it holds. Defined out of line: the 66 kinds make
// the codec's instantiation heavy, and one translation unit holds it.
template <>
struct quorvex::json::Codec<quorvex::ControlMessage> {
  // Fails only when a payload cannot be written (a non-finite float).
  static Json write(const ControlMessage& message);
  // Fails with "Invalid number of keys found, expected one." unless exactly one
  // member names a kind; other members are ignored.
  static ControlMessage read(const Json& json);
};
