// Admission of a host's connection and the pairing that follows, until the
// host is authenticated and trusted or the attempt ends.
#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_status_texts.h"

namespace quorvex {

namespace {

constexpr std::string_view admissionRefusedText =
    "짧은 시간에 너무 많은 연결 시도가 감지되어 새 인증을 잠시 차단했습니다.";
constexpr std::string_view authenticationNotBegunText = "호스트가 인증 절차를 시작하지 않아 연결을 종료했습니다.";
constexpr std::string_view codeShownText = "이 번호를 호스트 Mac에 입력하세요";
constexpr std::string_view codeExpiredText = "인증 번호 입력 시간이 만료되었습니다.";
constexpr std::string_view approvalExpiredText = "수신 기기 승인 시간이 만료되었습니다.";
constexpr std::string_view authenticatedText = "인증 완료 · 사용할 화면·오디오 역할 확인 중";
constexpr std::string_view userCancelledText = "인증 시도를 취소하고 새 연결을 기다립니다.";

}  // namespace

void ReceiverAppModel::handleIncomingConnection(const std::shared_ptr<AppAdvertiser>& reporter,
                                                std::shared_ptr<HostConnection> connection) {
  if (!reporter || !isRunning_ || advertiser_ != reporter) {
    connection->cancel();
    return;
  }
  admitConnection(std::move(connection), LinkKind::other);
}

void ReceiverAppModel::admitConnection(std::shared_ptr<HostConnection> connection, LinkKind linkKind) {
  // A cable link pre-empts a network attempt that has not authenticated yet.
  if (linkKind == LinkKind::usb && pairing_ && activeLinkKind_ != LinkKind::usb && !pairedPeer_ && !isStreaming_) {
    cancel(pairingTimeoutTask_);
    cancel(authenticationDeadlineTask_);
    std::exchange(pairing_, nullptr)->cancel();
    publish(pairingState_, PairingSessionState{PairingSessionState::Idle{}}, ReceiverAppProperty::pairingState);
    clearPairingPrompt();
    activeLinkKind_ = LinkKind::other;
  }
  // One host at a time.
  if (!isRunning_ || pairing_ || !identity_) {
    connection->cancel();
    return;
  }
  if (linkKind != LinkKind::usb && !pairingAdmission_.admit(connection->remoteEndpoint(), environment_.currentDate())) {
    connection->cancel();
    setStatus(std::string(admissionRefusedText));
    return;
  }

  std::shared_ptr<AppPairingSession> session;
  try {
    // The session asks on its own queue: the lookup holds the store itself,
    // never the model.
    AppPairingParameters parameters{receiverID_, receiverName_, *identity_,
                                    [store = trustedPeers_, secrets = environment_.secrets](const DeviceID& hostID) {
                                      return trustedPeerLookup(*store, hostID);
                                    }};
    session = environment_.makePairingSession(connection, std::move(parameters));
  } catch (const std::exception& error) {
    connection->cancel();
    setStatus(error.what());
    return;
  }

  installPairingCallbacks(session);
  pairing_ = session;
  pairingAuthenticated_ = false;
  activeLinkKind_ = linkKind;
  session->start();
  if (const std::shared_ptr<AppAdvertiser> taken = std::exchange(advertiser_, nullptr)) taken->stop();
  schedulePairingTimeout(session, authenticationStartTimeout, std::string(authenticationNotBegunText));
  scheduleAuthenticationDeadline(session);
}

void ReceiverAppModel::installPairingCallbacks(const std::shared_ptr<AppPairingSession>& session) {
  const std::weak_ptr<ReceiverAppModel> weakModel = weak_from_this();
  const std::weak_ptr<AppPairingSession> weakSession = session;
  // Each report hops to the main executor and acts only while the session is
  // still the model's current one.
  const auto hop = [weakModel, weakSession](std::function<void(ReceiverAppModel&, const std::shared_ptr<AppPairingSession>&)> work) {
    const auto model = weakModel.lock();
    if (!model) return;
    model->post([weakSession, work = std::move(work)](ReceiverAppModel& self) {
      const auto reporter = weakSession.lock();
      if (reporter && self.isCurrent(reporter)) work(self, reporter);
    });
  };
  session->onStateChange = [hop](const PairingSessionState& state) {
    hop([state](ReceiverAppModel& model, const auto&) { model.presentPairingState(state); });
  };
  session->onPaired = [hop](const PairedPeer& peer) {
    hop([peer](ReceiverAppModel& model, const auto&) { model.handlePaired(peer); });
  };
  session->onSecureMessageWithReceiveTime = [hop](const DeviceID& sender, const ControlMessage& message,
                                                  std::uint64_t receivedAt) {
    hop([sender, message, receivedAt](ReceiverAppModel& model, const auto&) {
      model.dispatchControlMessage(sender, message, receivedAt);
    });
  };
  session->onTerminated = [hop](const std::string& reason) {
    hop([reason](ReceiverAppModel& model, const auto& reporter) { model.handlePairingClosed(reporter, reason); });
  };
  session->onRoundTripMeasurement = [weakModel](double milliseconds) {
    if (const auto model = weakModel.lock()) {
      model->post([milliseconds](ReceiverAppModel& self) { self.forwardRoundTripMeasurement(milliseconds); });
    }
  };
}

void ReceiverAppModel::presentPairingState(const PairingSessionState& state) {
  publish(pairingState_, state, ReceiverAppProperty::pairingState);
  std::visit(
      [this](const auto& value) {
        using State = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<State, PairingSessionState::DisplayingCode>) {
          if (pairing_) schedulePairingTimeout(pairing_, codeEntryTimeout, std::string(codeExpiredText));
          publish(displayedCode_, std::optional<PairingCode>(value.code), ReceiverAppProperty::displayedCode);
          setStatus(std::string(codeShownText));
        } else if constexpr (std::is_same_v<State, PairingSessionState::Resuming>) {
          // The claim of a trusted identity is not yet a proof of it: the
          // guard against a host that never authenticates stays in force
          // until the session is paired.
          clearPairingPrompt();
          setStatus(value.peerName + "과 저장된 신뢰 키로 자동 재연결하는 중입니다.");
        } else if constexpr (std::is_same_v<State, PairingSessionState::AwaitingLocalApproval>) {
          // The host has proved the code; the approval timer alone runs now.
          pairingAuthenticated_ = true;
          cancel(authenticationDeadlineTask_);
          if (pairing_) schedulePairingTimeout(pairing_, localApprovalTimeout, std::string(approvalExpiredText));
          publish(displayedCode_, {}, ReceiverAppProperty::displayedCode);
          publish(approvalPeerName_, std::optional<std::string>(value.peerName), ReceiverAppProperty::approvalPeerName);
          setStatus(value.peerName + "이 이 화면을 사용하도록 허용할까요?");
        } else if constexpr (std::is_same_v<State, PairingSessionState::Paired>) {
          pairingAuthenticated_ = true;
          cancel(authenticationDeadlineTask_);
          cancel(pairingTimeoutTask_);
          clearPairingPrompt();
          setStatus(std::string(authenticatedText));
        } else if constexpr (std::is_same_v<State, PairingSessionState::Failed>) {
          clearPairingPrompt();
          if (pairing_) blockFailedPairingEndpoint(pairing_);
          teardownSession(value.text, true);
        }
      },
      state.value);
}

void ReceiverAppModel::schedulePairingTimeout(const std::shared_ptr<AppPairingSession>& session,
                                              std::uint64_t nanoseconds, std::string message) {
  cancel(pairingTimeoutTask_);
  pairingTimeoutTask_ = postAfter(nanoseconds, [weakSession = std::weak_ptr<AppPairingSession>(session),
                                                message = std::move(message)](ReceiverAppModel& model) {
    const auto session = weakSession.lock();
    if (!session || !model.isCurrent(session)) return;
    model.blockFailedPairingEndpoint(session);
    model.teardownSession(message, true);
  });
}

void ReceiverAppModel::scheduleAuthenticationDeadline(const std::shared_ptr<AppPairingSession>& session) {
  cancel(authenticationDeadlineTask_);
  authenticationDeadlineTask_ = postAfter(
      authenticationDeadline, [weakSession = std::weak_ptr<AppPairingSession>(session)](ReceiverAppModel& model) {
        const auto session = weakSession.lock();
        if (!session || !model.isCurrent(session) || model.pairingAuthenticated_) return;
        model.authenticationDeadlineTask_.reset();
        model.blockFailedPairingEndpoint(session);
        model.teardownSession(std::string(PairingSession::windowClosedText), true);
      });
}

void ReceiverAppModel::handlePaired(const PairedPeer& peer) {
  try {
    trustedPeers_->verify(peer.id, peer.name, peer.signingPublicKey, environment_.currentDate());
  } catch (const std::exception& error) {
    teardownSession(error.what(), true);
    return;
  }
  reloadTrustedHosts();
  pairedPeer_ = peer;
  beginAcceptedDeviceSession();
}

void ReceiverAppModel::handlePairingClosed(const std::shared_ptr<AppPairingSession>& session,
                                           const std::string& reason) {
  if (locallyRequestedDisconnectPairingID_ == session.get()) {
    locallyRequestedDisconnectPairingID_ = nullptr;
    teardownSession(std::string(detail::closedByUserText), false);
    return;
  }
  blockFailedPairingEndpoint(session);
  teardownSession(reason, true);
}

void ReceiverAppModel::forwardRoundTripMeasurement(double milliseconds) {
  if (videoSession_) videoSession_->updateRoundTripMilliseconds(milliseconds);
}

void ReceiverAppModel::blockFailedPairingEndpoint(const std::shared_ptr<AppPairingSession>& session) {
  if (!session || pairing_ != session || pairedPeer_ || activeLinkKind_ == LinkKind::usb) return;
  pairingAdmission_.block(session->remoteEndpoint(), environment_.currentDate(), failedAttemptBlockSeconds);
}

void ReceiverAppModel::cancelPairingAttempt() {
  if (!isRunning_ || !pairing_ || pairedPeer_) return;
  blockFailedPairingEndpoint(pairing_);
  teardownSession(std::string(userCancelledText), true);
}

void ReceiverAppModel::grantLocalApproval() {
  if (pairing_) pairing_->grantLocalApproval();
}

void ReceiverAppModel::denyLocalApproval() {
  if (pairing_) pairing_->denyLocalApproval();
}

std::optional<Bytes> ReceiverAppModel::trustedPeerLookup(TrustedPeerStore& store, const DeviceID& hostID) {
  // Only a listed host: a record left behind by an interrupted add or removal
  // trusts nobody, whatever the list shows.
  const std::optional<TrustedPeerRecord> record = store.loadTrusted(hostID);
  if (!record) return std::nullopt;
  return record->signingPublicKey;
}

}  // namespace quorvex
