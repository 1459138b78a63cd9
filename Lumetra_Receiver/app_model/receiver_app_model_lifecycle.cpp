// Start, stop and advertising: the model comes into service and out of it,
// and stays findable on the network while no host is connected.
#include <algorithm>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_status_texts.h"
#include "core/devices/receiver_discovery_name.h"
#include "transport/trusted_discovery_record.h"

namespace quorvex {

namespace {

constexpr std::string_view noIdentityText = "기기 암호화 신원을 사용할 수 없습니다.";
constexpr std::string_view choosePolicyText =
    "연결 방식을 먼저 선택하세요. 선택 전에는 네트워크 광고를 시작하지 않습니다.";
constexpr std::string_view usbOnlyText = "USB 케이블 연결만 대기 중입니다.";
constexpr std::string_view stoppedText = "수신 연결을 중지했습니다.";
constexpr std::string_view appClosedNotice = "수신기 앱이 연결을 종료했습니다.";

}  // namespace

void ReceiverAppModel::start() {
  cancel(inactiveSessionGraceTask_);

  if (isRunning_) {
    if (isStreaming_) {
      setStatus("확장 화면 연결을 복구했습니다.");
      requestInputCapabilities();
    } else if (isAudioOnlySession()) {
      setStatus("오디오 전용 연결을 복구했습니다.");
    } else if (pairing_ && activeSessionRoles_ == DeviceSessionRoles::inputController) {
      setStatus("지원되지 않는 이전 입력 연결을 정리했습니다.");
      requestInputCapabilities();
    }
    if (pairing_ || videoSession_ || activeSessionRequest_ || isStreaming_) return;
    setLocalizedStatus(detail::waitingText);
    return;
  }

  if (!identity_) {
    if (identityErrorMessage_) {
      setStatus(*identityErrorMessage_);
    } else {
      setLocalizedStatus(noIdentityText);
    }
    return;
  }

  publish(isRunning_, true, ReceiverAppProperty::isRunning);
  publish(localNetworkAddresses_, environment_.localNetworkAddresses(), ReceiverAppProperty::localNetworkAddresses);
  if (hasSelectedConnectionPolicy_) {
    setLocalizedStatus(detail::waitingText);
    cancel(advertiserRetryTask_);
    advertiserRetryAttempt_ = 0;
    startAdvertising();
  } else {
    setLocalizedStatus(choosePolicyText);
  }
  // Settings that are not saved (a new device identifier at every start,
  // say) are told at every start, over the start's own text.
  if (settingsErrorMessage_) setStatus(*settingsErrorMessage_);
  // The limits outlive a stop, and so does a refusal they still enforce.
  endRefusalWhenOver();
}

void ReceiverAppModel::stop() {
  if (!isRunning_ && !advertiser_ && !pairing_ && !videoSession_ && !cursorReceiver_) return;
  cancel(inactiveSessionGraceTask_);
  // The last refusals are summed now: after the stop nobody waits for the
  // summary task.
  logPendingRefusals();
  cancel(refusalStatusTask_);
  revokeInput(true);
  pendingWindowTransferRequest_.reset();
  publish(isRunning_, false, ReceiverAppProperty::isRunning);
  publish(localNetworkAddresses_, {}, ReceiverAppProperty::localNetworkAddresses);
  cancel(pairingTimeoutTask_);
  cancel(viewportUpdateTask_);
  activeCalibration_.reset();
  publish(calibrationPresentation_, {}, ReceiverAppProperty::calibrationPresentation);
  if (const std::shared_ptr<AppAdvertiser> taken = std::exchange(advertiser_, nullptr)) taken->stop();
  cancel(advertiserRetryTask_);
  advertiserRetryAttempt_ = 0;
  const std::shared_ptr<AppPairingSession> takenPairing = std::exchange(pairing_, nullptr);
  const std::vector<PendingPairing> attempts = takePendingPairings();
  stopMediaPaths();
  if (takenPairing) takenPairing->close(appClosedNotice);
  for (const PendingPairing& attempt : attempts) {
    if (attempt.session != takenPairing) attempt.session->close(appClosedNotice);
  }
  clearSessionIdentity();
  publish(pairingState_, PairingSessionState{PairingSessionState::Idle{}}, ReceiverAppProperty::pairingState);
  clearPairingPrompt();
  clearStreamState();
  resetAppearance();
  setStatus(std::string(stoppedText));
}

void ReceiverAppModel::startAdvertising() {
  if (!isRunning_ || advertiser_) return;
  if (connectionPolicy_ == ConnectionPolicy::usbOnly) {
    setLocalizedStatus(usbOnlyText);
    return;
  }
  std::string name = ReceiverDiscoveryName::sanitized(receiverName_, "Receiver");
  std::optional<Bytes> tag;
  if (identity_) {
    const auto& key = identity_->signingPublicKey();
    tag = TrustedDiscoveryIdentity::tag(receiverID_, ByteView(key.data(), key.size()));
  }
  const std::shared_ptr<AppAdvertiser> advertiser =
      environment_.makeAdvertiser(std::move(name), connectionPolicy_, std::move(tag));
  const std::weak_ptr<AppAdvertiser> weakAdvertiser = advertiser;
  advertiser->onStateChange = [weak = weak_from_this(), weakAdvertiser](const DiscoveryState& state) {
    const auto self = weak.lock();
    if (!self) return;
    self->post([weakAdvertiser, state](ReceiverAppModel& model) {
      if (const auto reporter = weakAdvertiser.lock()) model.handleAdvertiserState(reporter, state);
    });
  };
  advertiser->onConnection = [weak = weak_from_this(), weakAdvertiser](std::shared_ptr<HostConnection> connection) {
    const auto self = weak.lock();
    if (!self) {
      connection->cancel();
      return;
    }
    self->post([weakAdvertiser, connection](ReceiverAppModel& model) {
      model.handleIncomingConnection(weakAdvertiser.lock(), connection);
    });
  };
  advertiser_ = advertiser;
  advertiserListening_ = false;
  advertiserPublished_ = false;
  try {
    advertiser->start();
  } catch (const std::exception& error) {
    advertiser->stop();
    advertiser_.reset();
    handleAdvertiserFailure(error.what());
  }
}

void ReceiverAppModel::handleAdvertiserState(const std::shared_ptr<AppAdvertiser>& reporter,
                                             const DiscoveryState& state) {
  if (!reporter || !isRunning_ || advertiser_ != reporter) return;
  advertiserPublished_ = state.kind == DiscoveryState::Kind::ready;
  // While hosts' attempts run, the window shows them and the advertiser only
  // listens: a listener that fails is let go without a restart, and the
  // tear-down after the last attempt advertises afresh.
  if (pairing_) {
    if (state.kind == DiscoveryState::Kind::failed) {
      reporter->stop();
      advertiser_.reset();
    } else if (state.kind == DiscoveryState::Kind::ready || state.kind == DiscoveryState::Kind::unpublished) {
      advertiserListening_ = true;
    }
    return;
  }
  switch (state.kind) {
    case DiscoveryState::Kind::ready:
      advertiserListening_ = true;
      cancel(advertiserRetryTask_);
      advertiserRetryAttempt_ = 0;
      tellWaitingForHosts();
      break;
    case DiscoveryState::Kind::failed:
      reporter->stop();
      advertiser_.reset();
      handleAdvertiserFailure(state.failureText);
      break;
    // Only the publication failed: the advertiser keeps listening, so hosts
    // can still come to the receiver's addresses, and the restarts publish
    // again on that listener.
    case DiscoveryState::Kind::unpublished:
      advertiserListening_ = true;
      handleAdvertiserFailure(state.failureText);
      break;
    case DiscoveryState::Kind::stopped:
    case DiscoveryState::Kind::waiting:
      break;
  }
}

void ReceiverAppModel::handleAdvertiserFailure(const std::string& text) {
  if (!isRunning_ || pairing_ || isStreaming_ || connectionPolicy_ == ConnectionPolicy::usbOnly) {
    setStatus("검색 서비스 오류: " + text);
    return;
  }
  const int attempt = advertiserRetryAttempt_;
  if (attempt >= advertiserRestartLimit) {
    setStatus("검색 서비스 오류: " + text + " · 앱을 다시 열거나 연결 방식을 다시 선택하세요.");
    return;
  }
  advertiserRetryAttempt_ = attempt + 1;
  setStatus("검색 포트를 다시 준비하는 중입니다 · " + std::to_string(attempt + 1) + "/5");
  retryAdvertising(std::min<std::uint64_t>(250ull << attempt, 2000));
}

// Schedules the restart task, replacing a pending one. When it fires it
// re-checks everything, since the model may have moved on meanwhile. An
// advertiser that is still held is one whose listener outlived a failed
// publication: that publication is what restarts.
void ReceiverAppModel::retryAdvertising(std::uint64_t afterMilliseconds) {
  cancel(advertiserRetryTask_);
  advertiserRetryTask_ = postAfter(afterMilliseconds * 1'000'000, [](ReceiverAppModel& model) {
    if (!model.isRunning_ || model.pairing_ || model.isStreaming_ ||
        model.connectionPolicy_ == ConnectionPolicy::usbOnly) {
      return;
    }
    model.advertiserRetryTask_.reset();
    if (model.advertiser_) {
      model.advertiser_->publishAgain();
      return;
    }
    model.startAdvertising();
  });
}

}  // namespace quorvex
