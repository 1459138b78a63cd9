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
  cancel(viewportUpdateTask_);
  activeCalibration_.reset();
  publish(calibrationPresentation_, {}, ReceiverAppProperty::calibrationPresentation);
  stopMediaPaths();
  const std::shared_ptr<AppPairingSession> taken = std::exchange(pairing_, nullptr);
  const std::vector<PendingPairing> attempts = takePendingPairings();
  locallyRequestedDisconnectPairingID_ = nullptr;
  // The shown session first, then the attempts beside it.
  const auto end = [&](const std::shared_ptr<AppPairingSession>& session) {
    if (notifyHost) {
      session->close(reason);
    } else {
      session->cancel();
    }
  };
  if (taken) end(taken);
  for (const PendingPairing& attempt : attempts) {
    if (attempt.session != taken) end(attempt.session);
  }
  clearSessionIdentity();
  clearPairingPrompt();
  clearStreamState();
  lastRequestedInputCapabilities_ = RemoteInputCapabilities();
  resetAppearance();
  setStatus(reason);
  cancel(advertiserRetryTask_);
  advertiserRetryAttempt_ = 0;
  // A listener that went on accepting beside attempts stays: a new one on the
  // same port could meet the old socket not yet closed. When its service
  // stands published, it is ready again at once, as a new advertiser would
  // report after its start, and the status returns to the waiting text after
  // the reason. Otherwise its publication, whose restarts waited while the
  // attempts ran, is asked for again, and says ready when it is.
  if (advertiser_ && advertiserPublished_) {
    post([advertiser = std::weak_ptr<AppAdvertiser>(advertiser_), told = statusChanges_](ReceiverAppModel& model) {
      if (const auto reporter = advertiser.lock()) model.sayWaitingAfterTeardown(reporter, told);
    });
  } else if (advertiser_) {
    advertiser_->publishAgain();
  } else if (isRunning_) {
    startAdvertising();
  }
}

void ReceiverAppModel::sayWaitingAfterTeardown(const std::shared_ptr<AppAdvertiser>& advertiser,
                                               std::uint64_t toldChanges) {
  // The newest news wins: a report that the publication was lost (whose
  // restarts must go on), a refusal, or any other status told since the
  // reason; a new attempt or a stop is turned away by the advertiser's own
  // checks.
  if (statusChanges_ != toldChanges || !advertiserPublished_) return;
  handleAdvertiserState(advertiser, DiscoveryState::ready());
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
