// The host's control messages, one kind at a time: whether a host may send
// the kind to this receiver at all, whether this receiver supports it, and
// which part of the model acts on it. A refused kind ends the session with
// its reason, which the host receives in the disconnect notice.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "core/control/calibration_message_validation.h"
#include "core/protocol/secure_disconnect_reason.h"

namespace quorvex {

namespace {

// Routes each control message from the paired session by its variant kind. Thirteen kinds go to
// model handlers. Every other kind is looked up in a compile-time refusal table, and its reason
// ends the session. Handlers that check a payload refuse a bad one the same way. A host's own
// disconnect ends the session without a notice back, and a program-audio request is answered while
// the session goes on. Several table rows share the reason constants declared here.
constexpr std::string_view notForHostRole = "호스트 역할에 허용되지 않는 제어 메시지를 차단했습니다.";
constexpr std::string_view receiverStatusFromHost = "호스트가 보낼 수 없는 수신 상태 메시지를 차단했습니다.";
constexpr std::string_view inputFromHost = "호스트가 보낼 수 없는 입력 메시지를 차단했습니다.";
constexpr std::string_view acousticReplyFromHost = "호스트가 보낼 수 없는 음향 측정 응답을 차단했습니다.";
constexpr std::string_view listenerReplyFromHost = "호스트가 보낼 수 없는 사용자 음성 측정 응답을 차단했습니다.";
constexpr std::string_view roomReplyFromHost = "호스트가 보낼 수 없는 룸 음향 측정 응답을 차단했습니다.";

// These reasons are used by the payload checks below, not by the table; the calibration prefix is
// followed by the validation error's own text.
constexpr std::string_view unsafeAppearanceText = "안전하지 않은 화면 색상 보정값을 차단했습니다.";
constexpr std::string_view calibrationSenderText = "인증된 호스트와 보정 명령의 신원이 달라 차단했습니다.";
constexpr std::string_view unsafeCalibrationCommandPrefix = "안전하지 않은 화면 보정 명령을 차단했습니다: ";
constexpr std::string_view unsafeSurfaceValidationText = "안전하지 않은 화면 상태 확인 요청을 차단했습니다.";
constexpr std::string_view invalidDisconnectText = "올바르지 않은 연결 종료 통지를 차단했습니다.";

// One table row: kind is matched against each variant alternative's jsonCase, and reason is the
// text the session ends with.
struct Refusal {
  std::string_view kind;
  std::string_view reason;
};

// Every kind that a host may not send here, with the reason the session ends
// with; the kinds this receiver acts on are absent.
constexpr std::array refusals{
    Refusal{"pairingCommitment", notForHostRole},
    Refusal{"pairingHello", notForHostRole},
    Refusal{"trustedResumptionRequest", notForHostRole},
    Refusal{"trustedResumptionResponse", notForHostRole},
    Refusal{"pairingPINProof", notForHostRole},
    Refusal{"pairingPINResponse", notForHostRole},
    Refusal{"pairingConfirmation", notForHostRole},
    Refusal{"identityClaim", notForHostRole},
    Refusal{"receiverDescriptor", notForHostRole},
    Refusal{"receiverReady", notForHostRole},
    Refusal{"cursorChannelReady", receiverStatusFromHost},
    Refusal{"programAudioReady", receiverStatusFromHost},
    Refusal{"deviceSessionRoleUpgradeResult", "호스트가 보낼 수 없는 역할 승격 응답을 차단했습니다."},
    Refusal{"referenceCalibrationSensorReady", receiverStatusFromHost},
    Refusal{"inputControllerReady", receiverStatusFromHost},
    Refusal{"streamConfigurationReady", notForHostRole},
    Refusal{"speakerSkinGroupContext", "이 수신기에서는 스피커 스킨 그룹을 지원하지 않습니다."},
    Refusal{"speakerSkinGroupSelectionRequest", "호스트가 보낼 수 없는 스피커 스킨 요청을 차단했습니다."},
    Refusal{"speakerSkinGroupSelection", "이 수신기에서는 스피커 스킨 변경을 지원하지 않습니다."},
    Refusal{"speakerTest", "이 수신기에서는 스피커 시험을 지원하지 않습니다."},
    Refusal{"speakerTestReceipt", "호스트가 보낼 수 없는 스피커 시험 응답을 차단했습니다."},
    Refusal{"surroundGroupPulse", "이 수신기에서는 동기화 펄스 시험을 지원하지 않습니다."},
    Refusal{"surroundGroupPulseReceipt", "호스트가 보낼 수 없는 동기화 펄스 응답을 차단했습니다."},
    Refusal{"acousticCalibration", "이 수신기에서는 마이크 위치 측정을 지원하지 않습니다."},
    Refusal{"acousticCalibrationStatus", acousticReplyFromHost},
    Refusal{"acousticCalibrationObservation", acousticReplyFromHost},
    Refusal{"listenerLocalization", "이 수신기에서는 사용자 음성 위치 측정을 지원하지 않습니다."},
    Refusal{"listenerLocalizationStatus", listenerReplyFromHost},
    Refusal{"listenerArrivalObservation", listenerReplyFromHost},
    Refusal{"speakerPlacementMotion", listenerReplyFromHost},
    Refusal{"roomAcousticMeasurement", "이 수신기에서는 iPhone 룸 음향 측정을 지원하지 않습니다."},
    Refusal{"roomAcousticMeasurementStatus", roomReplyFromHost},
    Refusal{"roomAcousticMeasurementReport", roomReplyFromHost},
    Refusal{"roomAcousticSpeakerEmission", "이 수신기에서는 룸 측정용 스피커 출력을 지원하지 않습니다."},
    Refusal{"roomAcousticSpeakerEmissionReceipt", "호스트가 보낼 수 없는 룸 측정 스피커 응답을 차단했습니다."},
    Refusal{"programAudioClockReply", receiverStatusFromHost},
    Refusal{"programAudioStatus", receiverStatusFromHost},
    Refusal{"programAudioRemoteCommand", "호스트가 보낼 수 없는 원격 오디오 명령을 차단했습니다."},
    Refusal{"deviceClockReply", receiverStatusFromHost},
    Refusal{"deviceClockAcknowledgement", receiverStatusFromHost},
    Refusal{"displayLayout", notForHostRole},
    Refusal{"windowTransferRequest", inputFromHost},
    Refusal{"inputCapabilityRequest", inputFromHost},
    Refusal{"inputGrantAcknowledgement", inputFromHost},
    Refusal{"input", inputFromHost},
    Refusal{"releaseAllInputs", inputFromHost},
    Refusal{"statistics", notForHostRole},
    Refusal{"requestKeyFrame", notForHostRole},
    Refusal{"calibrationObservation", notForHostRole},
    Refusal{"calibrationDeclined", notForHostRole},
    Refusal{"calibrationSurfaceValidationResponse", "호스트가 보낼 수 없는 화면 상태 응답을 차단했습니다."},
    Refusal{"ping", notForHostRole},
    Refusal{"pong", notForHostRole},
};

// Linear scan that can run at compile time; if a kind appears twice the first row wins, and an
// absent kind yields nullopt.
constexpr std::optional<std::string_view> refusalReason(std::string_view kind) {
  for (const Refusal& refusal : refusals) {
    if (refusal.kind == kind) return refusal.reason;
  }
  return std::nullopt;
}

}  // namespace

void ReceiverAppModel::dispatchControlMessage(const DeviceID& sender, const ControlMessage& message,
                                              std::uint64_t receivedAtNanoseconds) {
  // A message that arrives after the model stopped is dropped, with neither an answer nor a
  // refusal.
  if (!isRunning_) return;
  std::visit(
      [&]<class Kind>(const Kind& m) {
        using M = ControlMessage;
        // Each alternative is resolved at compile time, so a kind added to ControlMessage without
        // a branch here falls through to the refusal lookup below.
        if constexpr (std::is_same_v<Kind, M::BeginDeviceSession>) {
          handleDeviceSessionRequest(m._0, sender);
        } else if constexpr (std::is_same_v<Kind, M::BeginStream>) {
          // A stream is asked for as a session with the display and
          // program-audio roles, so that one role admission decides both.
          handleDeviceSessionRequest(
              DeviceSessionRequest{Uuid::random(), m.receiver, DeviceSessionRoles::displayAndAudio}, sender);
        } else if constexpr (std::is_same_v<Kind, M::StreamConfiguration>) {
          applyStreamConfiguration(m._0);
        } else if constexpr (std::is_same_v<Kind, M::CursorOverlayConfiguration>) {
          applyCursorOverlayConfiguration(m._0);
        } else if constexpr (std::is_same_v<Kind, M::DisplayAppearance>) {
          applyDisplayAppearance(m._0);
        } else if constexpr (std::is_same_v<Kind, M::ProgramAudio>) {
          answerProgramAudio();
        } else if constexpr (std::is_same_v<Kind, M::DeviceClock>) {
          handleDeviceClock(m._0, sender, receivedAtNanoseconds);
        } else if constexpr (std::is_same_v<Kind, M::WindowTransferResponse>) {
          handleWindowTransferResponse(m._0);
        } else if constexpr (std::is_same_v<Kind, M::InputGrant>) {
          applyInputGrant(m._0, sender);
        } else if constexpr (std::is_same_v<Kind, M::InputGrantRevoked>) {
          handleInputGrantRevoked(m.grantID);
        } else if constexpr (std::is_same_v<Kind, M::CalibrationCommand>) {
          // The sender is passed on so the command can be checked against the paired host.
          dispatchCalibrationCommand(m._0, sender);
        } else if constexpr (std::is_same_v<Kind, M::CalibrationSurfaceValidationRequest>) {
          dispatchCalibrationSurfaceValidation(m._0, sender);
        } else if constexpr (std::is_same_v<Kind, M::Disconnect>) {
          dispatchHostDisconnect(m.reason);
        } else {
          // Evaluated at compile time: a kind with neither a branch nor a table row fails the
          // static_assert, so no kind reaches here without a reason.
          constexpr std::optional<std::string_view> reason = refusalReason(Kind::jsonCase);
          static_assert(reason.has_value(), "a kind the model does not act on needs its refusal reason");
          refuseHostMessage(*reason);
        }
      },
      message.kind);
}

// The true flag sends the host a notice; it is what separates a refusal from a disconnect the host
// itself sent.
void ReceiverAppModel::refuseHostMessage(std::string_view reason) { teardownSession(std::string(reason), true); }

// Without a pairing session the message is dropped silently, and callers get no sign of it.
void ReceiverAppModel::sendToHost(ControlMessage message) {
  if (pairing_) pairing_->sendSecureMessage(std::move(message));
}

void ReceiverAppModel::answerProgramAudio() {
  // This receiver plays no program audio; the refusal is an answer, not a
  // violation, so the session goes on.
  ProgramAudioStatus status;
  // The whole answer is phase rejected, failure unsupportedPlatform and volume 0; nothing in the
  // host's request changes it.
  status.receiverID = receiverID_;
  status.phase = ProgramAudioStatusPhase::rejected;
  status.outputVolume = 0.0;
  status.failure = ProgramAudioFailure::unsupportedPlatform;
  sendToHost(ControlMessage::ProgramAudioStatus{std::move(status)});
}

void ReceiverAppModel::applyDisplayAppearance(const DisplayAppearanceConfiguration& configuration) {
  try {
    // Validation is tied to this receiver's own ID. Only a protocol validation failure is caught;
    // any other exception leaves this method.
    configuration.validate(receiverID_);
  } catch (const Failure<ProtocolValidationError>&) {
    refuseHostMessage(unsafeAppearanceText);
    return;
  }
  // Published only after validation passed, so observers never see a refused appearance.
  publish(displayAppearance_, configuration, ReceiverAppProperty::displayAppearance);
}

void ReceiverAppModel::dispatchCalibrationCommand(const DisplayCalibrationCommand& command, const DeviceID& sender) {
  // A command is acted on only from the host this session paired with; before pairing there is no
  // peer, so every command is refused.
  if (!pairedPeer_ || pairedPeer_->id != sender) {
    refuseHostMessage(calibrationSenderText);
    return;
  }
  // Validation and handling share the try, so a failure while applying a valid command also ends
  // the session, with the exception's text after the prefix.
  try {
    validate(command);
    handleCalibrationCommand(command);
  } catch (const std::exception& error) {
    teardownSession(std::string(unsafeCalibrationCommandPrefix) + error.what(), true);
  }
}

void ReceiverAppModel::dispatchCalibrationSurfaceValidation(const CalibrationSurfaceValidation& validation,
                                                            const DeviceID& sender) {
  // Unlike a calibration command, there is no sender check here; the sender is passed on to the
  // answer instead.
  try {
    validate(validation);
  } catch (const Failure<ProtocolValidationError>&) {
    refuseHostMessage(unsafeSurfaceValidationText);
    return;
  }
  answerCalibrationSurfaceValidation(validation, sender);
}

void ReceiverAppModel::dispatchHostDisconnect(const std::string& reason) {
  // The host has already said goodbye: it gets no notice in return.
  teardownSession(SecureDisconnectReason::isAcceptable(reason) ? reason : std::string(invalidDisconnectText), false);
}

}  // namespace quorvex
