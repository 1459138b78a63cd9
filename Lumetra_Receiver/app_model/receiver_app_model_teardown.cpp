// The one way a host session ends while the model keeps running, and the
// user's two-stage disconnect.
#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_status_texts.h"

namespace quorvex {

namespace {

constexpr std::string_view closingText = "입력과 연결을 안전하게 종료하는 중입니다.";

}  // namespace

void ReceiverAppModel::stopMediaPaths() {
  if (const std::shared_ptr<ReceiverStreamSession> taken = std::exchange(videoSession_, nullptr)) taken->stop();
  if (const std::shared_ptr<CursorPacketReceiving> taken = std::exchange(cursorReceiver_, nullptr)) taken->stop();
  cursorPacketStore_->reset();
}

void ReceiverAppModel::clearSessionIdentity() {
  pairedPeer_.reset();
  activeSessionRequest_.reset();
  activeDeviceClockGeneration_.reset();
  activeDeviceClockCalibration_.reset();
  publish(activeSessionRoles_, DeviceSessionRoles(), ReceiverAppProperty::activeSessionRoles);
  publish(readySessionRoles_, DeviceSessionRoles(), ReceiverAppProperty::readySessionRoles);
  activeLinkKind_ = LinkKind::other;
}

void ReceiverAppModel::clearPairingPrompt() {
  publish(displayedCode_, {}, ReceiverAppProperty::displayedCode);
  publish(approvalPeerName_, {}, ReceiverAppProperty::approvalPeerName);
}

void ReceiverAppModel::clearStreamState() {
  publish(isStreaming_, false, ReceiverAppProperty::isStreaming);
  publish(streamMode_, {}, ReceiverAppProperty::streamMode);
  videoSessionToken_.reset();
  activeStreamConfigurationID_.reset();
  publish(cursorOverlayConfiguration_, {}, ReceiverAppProperty::cursorOverlayConfiguration);
  completedCalibrationSessionID_.reset();
}

void ReceiverAppModel::teardownSession(const std::string& reason, bool notifyHost) {
  revokeInput(true);
  pendingWindowTransferRequest_.reset();
  cancel(pairingTimeoutTask_);
  cancel(authenticationDeadlineTask_);
  cancel(viewportUpdateTask_);
  activeCalibration_.reset();
  publish(calibrationPresentation_, {}, ReceiverAppProperty::calibrationPresentation);
  stopMediaPaths();
  const std::shared_ptr<AppPairingSession> taken = std::exchange(pairing_, nullptr);
  pairingAuthenticated_ = false;
  locallyRequestedDisconnectPairingID_ = nullptr;
  if (taken) {
    if (notifyHost) {
      taken->close(reason);
    } else {
      taken->cancel();
    }
  }
  clearSessionIdentity();
  clearPairingPrompt();
  clearStreamState();
  lastRequestedInputCapabilities_ = RemoteInputCapabilities();
  resetAppearance();
  setStatus(reason);
  if (const std::shared_ptr<AppAdvertiser> advertiser = std::exchange(advertiser_, nullptr)) advertiser->stop();
  cancel(advertiserRetryTask_);
  advertiserRetryAttempt_ = 0;
  if (isRunning_) startAdvertising();
}

void ReceiverAppModel::disconnectByUser() {
  if (!isRunning_) return;
  if (pairing_) {
    if (locallyRequestedDisconnectPairingID_ == pairing_.get()) return;
    locallyRequestedDisconnectPairingID_ = pairing_.get();
    releaseAllInputs();
    revokeInput(true);
    setStatus(std::string(closingText));
    pairing_->close(detail::closedByUserText);
    return;
  }
  if (videoSession_ || activeSessionRequest_) teardownSession(std::string(detail::closedByUserText), false);
}

}  // namespace quorvex
