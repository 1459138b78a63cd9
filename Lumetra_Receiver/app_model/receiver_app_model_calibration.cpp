// The receiver's part in a camera display calibration: it shows position
// markers while another device's camera photographs the displays, declines
// rounds that want it as the camera (it has none), remembers the measurement
// the host finished and answers the host's check of that surface.
#include "Lumetra_Receiver/app_model/receiver_app_model.h"

#include <algorithm>

#include "core/control/calibration_message_validation.h"
#include "core/protocol/protocol_validation_error.h"
#include "platform/failure.h"
#include "receiver_kit/calibration_surface_validation_gate.h"

namespace quorvex {

namespace {

constexpr std::string_view showingMarkersText = "다른 기기의 카메라가 읽을 화면 위치 마커를 표시합니다.";
constexpr std::string_view finishedText = "화면 위치 측정이 완료되었습니다. 호스트에서 배치 제안을 확인하세요.";
constexpr std::string_view cancelledText = "화면 위치 측정이 취소되었습니다.";
constexpr std::string_view declinedText = "카메라 화면 보정을 거부했습니다.";

constexpr std::int64_t stabilizerRequiredFrameCount = 6;
constexpr double stabilizerMaximumNormalizedJitter = 0.006;

bool containsID(const std::vector<DeviceID>& ids, const DeviceID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Each alternative of the command variant is routed at compile time, and the static_assert makes
// any new alternative fail to compile rather than be treated as a cancel.
void ReceiverAppModel::handleCalibrationCommand(const DisplayCalibrationCommand& command) {
  std::visit(
      [this](const auto& value) {
        using Command = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Command, DisplayCalibrationBeginRound>) {
          beginCalibrationRound(value);
        } else if constexpr (std::is_same_v<Command, DisplayCalibrationFinish>) {
          finishCalibration(value.sessionID);
        } else {
          static_assert(std::is_same_v<Command, DisplayCalibrationCancel>);
          cancelCalibration(value.sessionID);
        }
      },
      command);
}

void ReceiverAppModel::beginCalibrationRound(const DisplayCalibrationBeginRound& command) {
  const DisplayCalibrationSession& session = command.session;
  validateForControlMessage(session);

  // As a display, the receiver must be listed among the displays, have the display role active,
  // and be streaming.
  const bool takesPartAsDisplay = containsID(session.displayIDs, receiverID_) &&
                                  activeSessionRoles_.contains(DeviceSessionRoles::display) && isStreaming_;
  // As a camera, every condition must hold: a dedicated external reference policy, cameraIDs being
  // exactly this receiver alone, active roles being exactly calibrationSensor with that role
  // ready, and no streaming. For example, cameraIDs {receiverID_, other} fails the equality.
  const bool takesPartAsCamera =
      session.cameraPolicy == DisplayCalibrationCameraPolicy::dedicatedExternalReference &&
      session.cameraIDs == std::vector<DeviceID>{receiverID_} &&
      activeSessionRoles_ == DeviceSessionRoles::calibrationSensor &&
      readySessionRoles_.contains(DeviceSessionRoles::calibrationSensor) && !isStreaming_;
  // A round needs at least two displays, must include this receiver as a participant, must name a
  // camera from its own camera list, and must match one of the two roles; otherwise
  // invalidCalibrationCommand is reported.
  if (session.displayIDs.size() < 2 || !containsID(session.participantIDs(), receiverID_) ||
      !containsID(session.cameraIDs, command.cameraID) || !(takesPartAsDisplay || takesPartAsCamera)) {
    fail(ProtocolValidationError::invalidCalibrationCommand);
  }

  // The touch lease, any earlier round, the remembered completed session and the presentation are
  // cleared before the camera check. Even the rejected camera case therefore leaves no stale
  // calibration state behind.
  endActiveTouchLease();
  completedCalibrationSessionID_.reset();
  activeCalibration_.reset();
  publish(calibrationPresentation_, {}, ReceiverAppProperty::calibrationPresentation);
  // A dedicated camera round needs the local camera's configuration
  // revision, and this receiver has no camera configuration.
  if (takesPartAsCamera) fail(ProtocolValidationError::invalidCalibrationSensor);

  // Each round gets a fresh stabilizer, so observations never carry over between rounds. The round
  // starts as not submitted.
  activeCalibration_.emplace(ActiveReceiverCalibration{
      session, command.roundID, command.cameraID, std::nullopt, false, false,
      CalibrationObservationStabilizer(stabilizerRequiredFrameCount, stabilizerMaximumNormalizedJitter)});

  // When another device is the camera, this receiver shows markers, with the presentation's
  // counter starting at 0.
  if (command.cameraID != receiverID_) {
    publish(calibrationPresentation_,
            std::optional<ReceiverCalibrationPresentation>(ReceiverCalibrationPresentation{
                session.id, command.roundID, command.cameraID, false, ReceiverCalibrationPhase::showingMarkers, 0,
                std::nullopt}),
            ReceiverAppProperty::calibrationPresentation);
    setStatus(std::string(showingMarkersText));
    return;
  }
  // Named as the round's camera: this receiver has none to offer.
  sendToHost(ControlMessage::CalibrationDeclined{session.id, command.roundID, receiverID_});
  activeCalibration_.reset();
  publish(calibrationPresentation_, {}, ReceiverAppProperty::calibrationPresentation);
}

void ReceiverAppModel::finishCalibration(const Uuid& sessionID) {
  // A finish for no round or for another session is ignored, so a stale finish cannot mark a
  // different session complete.
  if (!activeCalibration_ || activeCalibration_->session.id != sessionID) return;
  activeCalibration_.reset();
  publish(calibrationPresentation_, {}, ReceiverAppProperty::calibrationPresentation);
  // Kept so answerCalibrationSurfaceValidation can pass it to the gate. A new round or a cancel
  // clears it.
  completedCalibrationSessionID_ = sessionID;
  setStatus(std::string(finishedText));
}

void ReceiverAppModel::cancelCalibration(const Uuid& sessionID) {
  if (!activeCalibration_ || activeCalibration_->session.id != sessionID) return;
  activeCalibration_.reset();
  publish(calibrationPresentation_, {}, ReceiverAppProperty::calibrationPresentation);
  // A cancel also forgets any earlier completed session, so the gate no longer sees one.
  completedCalibrationSessionID_.reset();
  setStatus(std::string(cancelledText));
}

void ReceiverAppModel::declineCameraCalibration() {
  if (!activeCalibration_ || activeCalibration_->cameraID != receiverID_ || activeCalibration_->didSubmit) return;
  sendToHost(ControlMessage::CalibrationDeclined{activeCalibration_->session.id, activeCalibration_->roundID,
                                                 receiverID_});
  activeCalibration_.reset();
  publish(calibrationPresentation_, {}, ReceiverAppProperty::calibrationPresentation);
  setStatus(std::string(declinedText));
}

// The host always gets an answer, accepted or not. The gate receives the paired host's id, or
// nullopt when unpaired.
void ReceiverAppModel::answerCalibrationSurfaceValidation(const CalibrationSurfaceValidation& validation,
                                                          const DeviceID& sender) {
  const std::optional<DeviceID> pairedHostID =
      pairedPeer_ ? std::optional<DeviceID>(pairedPeer_->id) : std::nullopt;
  const bool accepted = CalibrationSurfaceValidationGate::shouldAccept(
      validation, sender, pairedHostID, receiverID_, completedCalibrationSessionID_, isStreaming_, streamMode_,
      descriptor_.capabilities);
  sendToHost(ControlMessage::CalibrationSurfaceValidationResponse{validation, accepted});
}

}  // namespace quorvex
