// Admission of hosts' connections and the pairing that follows, until a host
// is authenticated and trusted or its attempt ends.
//
// Until a host has proved itself the receiver keeps accepting: attempts from
// other addresses run beside the first, under one code, so that peers which
// never prove anything cannot keep the real host out. Their number is
// bounded, one per address; when every place is taken, a newcomer takes the
// place of the attempt that has come the least far. The window shows one of
// them, and the first host that proves itself gets the receiver.
#include <algorithm>
#include <cmath>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_status_texts.h"
#include "platform/log.h"
#include "transport/receiver_pairing_session.h"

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

// How far an attempt has come: its code is shown, above a trusted resumption
// under way, above nothing yet. A real resumption needs no place of honour
// (it completes in milliseconds), while a code pairing waits for its user;
// and a peer that only names a trusted host must not push code pairings out.
int pairingProgress(const std::optional<PairingSessionState>& prompt) {
  if (!prompt) return 0;
  return std::holds_alternative<PairingSessionState::DisplayingCode>(prompt->value) ? 2 : 1;
}
// Above every progress: an attempt still in its grace.
constexpr int newPairingStanding = 3;

bool provesHost(const PairingSessionState& state) {
  return std::holds_alternative<PairingSessionState::AwaitingLocalApproval>(state.value) ||
         std::holds_alternative<PairingSessionState::Paired>(state.value);
}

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
  // A cable link pre-empts the network attempts that have not authenticated yet.
  if (linkKind == LinkKind::usb && pairing_ && activeLinkKind_ != LinkKind::usb && !pairedPeer_ && !isStreaming_) {
    cancel(pairingTimeoutTask_);
    const std::shared_ptr<AppPairingSession> shown = std::exchange(pairing_, nullptr);
    for (const PendingPairing& attempt : takePendingPairings()) {
      if (attempt.session != shown) attempt.session->cancel();
    }
    shown->cancel();
    publish(pairingState_, PairingSessionState{PairingSessionState::Idle{}}, ReceiverAppProperty::pairingState);
    clearPairingPrompt();
    activeLinkKind_ = LinkKind::other;
  }
  // One host at a time: once a host has proved itself, or while one on the
  // cable pairs, nobody else is admitted.
  const bool receiverTaken =
      pairing_ && (hasAuthenticatedSession() || activeLinkKind_ == LinkKind::usb || linkKind == LinkKind::usb);
  if (!isRunning_ || receiverTaken || !identity_) {
    connection->cancel();
    return;
  }
  const platform::NetworkEndpoint endpoint = connection->remoteEndpoint();
  const std::string endpointKey = PairingAdmissionController::endpointKey(endpoint);
  // One place per host address: while its attempt runs, another connection
  // from it gets none and is not counted, so one address cannot spend the
  // admissions of all.
  if (std::any_of(pendingPairings_.begin(), pendingPairings_.end(),
                  [&](const PendingPairing& attempt) { return attempt.endpointKey == endpointKey; })) {
    connection->cancel();
    return;
  }
  if (linkKind != LinkKind::usb && !pairingAdmission_.admit(endpoint, environment_.currentDate())) {
    connection->cancel();
    noteRefusedConnection();
    return;
  }

  std::shared_ptr<AppPairingSession> session;
  std::optional<PairingCode> code;
  try {
    code = pendingPairingCode_ ? *pendingPairingCode_ : environment_.makePairingCode();
    // The session asks on its own queue: the lookup holds the store itself,
    // never the model.
    AppPairingParameters parameters{receiverID_, receiverName_, *identity_,
                                    [store = trustedPeers_, secrets = environment_.secrets](const DeviceID& hostID) {
                                      return trustedPeerLookup(*store, hostID);
                                    },
                                    *code};
    session = environment_.makePairingSession(connection, std::move(parameters));
  } catch (const std::exception& error) {
    connection->cancel();
    setStatus(error.what());
    return;
  }

  if (linkKind != LinkKind::usb) makeRoomForPairing();
  installPairingCallbacks(session);
  pendingPairingCode_ = code;
  pendingPairings_.push_back(PendingPairing{session, endpointKey, environment_.main->clock().nowNanoseconds()});
  if (!pairing_) {
    pairing_ = session;
    activeLinkKind_ = linkKind;
  }
  session->start();
  // A host on the cable is paired alone; over the network the receiver keeps
  // listening until a host proves itself.
  if (linkKind == LinkKind::usb) {
    if (const std::shared_ptr<AppAdvertiser> taken = std::exchange(advertiser_, nullptr)) taken->stop();
  }
  schedulePairingTimeout(session, authenticationStartTimeout, std::string(authenticationNotBegunText));
  scheduleAuthenticationDeadline(session);
}

void ReceiverAppModel::noteRefusedConnection() {
  const std::uint64_t now = environment_.main->clock().nowNanoseconds();
  if (refusedConnections_ == 0) refusalsCountedSinceNanoseconds_ = now;
  refusedConnections_ += 1;
  if (!refusalSummaryTask_) {
    refusalSummaryTask_ = postAfter(refusalSummaryInterval, [](ReceiverAppModel& model) {
      model.refusalSummaryTask_.reset();
      model.logPendingRefusals();
    });
  }
  lastRefusalAtNanoseconds_ = now;
  refusalInForce_ = true;
  if (!refusalStatusTask_) endRefusalWhenOver();
  // While attempts run, the window goes on showing them.
  if (pairing_) return;
  if (statusMessage_ != admissionRefusedText) tellStatus(std::string(admissionRefusedText), statusMessage_);
}

void ReceiverAppModel::logPendingRefusals() {
  cancel(refusalSummaryTask_);
  if (refusedConnections_ == 0) return;
  constexpr std::uint64_t second = 1'000'000'000;
  const std::uint64_t now = environment_.main->clock().nowNanoseconds();
  const std::uint64_t covered = now - std::min(now, refusalsCountedSinceNanoseconds_);
  // The summary task runs a full interval after the first refusal (one that
  // runs late claims no more than the interval); a sum written at the stop
  // covers the whole seconds since its first refusal, at least one.
  const std::uint64_t seconds =
      std::clamp<std::uint64_t>((covered + second / 2) / second, 1, refusalSummaryInterval / second);
  platform::logRefusedConnections(std::exchange(refusedConnections_, 0), seconds);
}

void ReceiverAppModel::tellWaitingForHosts() {
  std::string waiting = environment_.application->localized(detail::advertiserReadyText);
  if (!refusalInForce_) {
    setStatus(std::move(waiting));
  } else if (statusMessage_ == admissionRefusedText) {
    statusUnderRefusal_ = std::move(waiting);
  } else {
    tellStatus(std::string(admissionRefusedText), std::move(waiting));
  }
}

void ReceiverAppModel::endRefusalWhenOver() {
  cancel(refusalStatusTask_);
  // Stopped: the start asks again.
  if (!refusalInForce_ || !isRunning_) return;
  const std::uint64_t now = environment_.main->clock().nowNanoseconds();
  const std::uint64_t quiet = now - std::min(now, lastRefusalAtNanoseconds_);
  std::uint64_t wait = quiet < refusalStatusQuietInterval ? refusalStatusQuietInterval - quiet : 0;
  // The limits answer with at most their window, a minute; anything else (a
  // date that is not a number) is asked again in an hour.
  double admission = pairingAdmission_.secondsUntilNewEndpointAdmitted(environment_.currentDate());
  if (std::isnan(admission)) admission = 3600;
  admission = std::clamp(admission, 0.0, 3600.0);
  wait = std::max(wait, static_cast<std::uint64_t>(std::ceil(admission * 1e9)));
  if (wait > 0) {
    refusalStatusTask_ = postAfter(wait, [](ReceiverAppModel& model) {
      model.refusalStatusTask_.reset();
      model.endRefusalWhenOver();
    });
    return;
  }
  refusalInForce_ = false;
  // Another status has taken the refusal's place, or an attempt runs, whose
  // reports and end tell their own.
  if (!statusUnderRefusal_ || pairing_) return;
  if (advertiser_ && advertiserPublished_) {
    tellWaitingForHosts();
  } else {
    setStatus(*statusUnderRefusal_);
  }
}

void ReceiverAppModel::makeRoomForPairing() {
  if (pendingPairings_.size() < pendingPairingLimit) return;
  // The attempt that has come the least far, the oldest of those, gives way;
  // one still in its grace counts as farthest of all, so that a newcomer
  // cannot push out the real host that came just before it. The address of
  // the one that gives way is blocked like that of any attempt that ends
  // unproved, so that addresses which push each other out spend their
  // admissions.
  const std::uint64_t now = environment_.main->clock().nowNanoseconds();
  const auto standing = [now](const PendingPairing& attempt) {
    return now - attempt.admittedAtNanoseconds < newPairingGrace ? newPairingStanding
                                                                 : pairingProgress(attempt.prompt);
  };
  const std::shared_ptr<AppPairingSession> session =
      std::min_element(pendingPairings_.begin(), pendingPairings_.end(),
                       [&](const PendingPairing& a, const PendingPairing& b) { return standing(a) < standing(b); })
          ->session;
  blockFailedPairingEndpoint(session);
  dropPendingPairing(session);
  session->cancel();
  if (!pairing_ && !pendingPairings_.empty()) presentRemainingPairing();
}

ReceiverAppModel::PendingPairing* ReceiverAppModel::pendingPairing(const std::shared_ptr<AppPairingSession>& session) {
  const auto found = std::find_if(pendingPairings_.begin(), pendingPairings_.end(),
                                  [&](const PendingPairing& attempt) { return attempt.session == session; });
  return found == pendingPairings_.end() ? nullptr : &*found;
}

bool ReceiverAppModel::isPendingPairing(const std::shared_ptr<AppPairingSession>& session) const {
  return std::any_of(pendingPairings_.begin(), pendingPairings_.end(),
                     [&](const PendingPairing& attempt) { return attempt.session == session; });
}

std::vector<ReceiverAppModel::PendingPairing> ReceiverAppModel::takePendingPairings() {
  std::vector<PendingPairing> taken = std::exchange(pendingPairings_, {});
  for (PendingPairing& attempt : taken) {
    cancel(attempt.timeoutTask);
    cancel(attempt.deadlineTask);
  }
  pendingPairingCode_.reset();
  return taken;
}

void ReceiverAppModel::dropPendingPairing(const std::shared_ptr<AppPairingSession>& session) {
  const auto found = std::find_if(pendingPairings_.begin(), pendingPairings_.end(),
                                  [&](const PendingPairing& attempt) { return attempt.session == session; });
  if (found == pendingPairings_.end()) return;
  cancel(found->timeoutTask);
  cancel(found->deadlineTask);
  pendingPairings_.erase(found);
  if (pairing_ == session) pairing_ = nullptr;
}

void ReceiverAppModel::presentRemainingPairing() {
  const auto shown = std::max_element(pendingPairings_.begin(), pendingPairings_.end(),
                                      [](const PendingPairing& a, const PendingPairing& b) {
                                        return pairingProgress(a.prompt) < pairingProgress(b.prompt);
                                      });
  if (shown == pendingPairings_.end()) return;
  pairing_ = shown->session;
  if (!shown->prompt) {
    publish(pairingState_, shown->lastState, ReceiverAppProperty::pairingState);
    clearPairingPrompt();
    return;
  }
  publish(pairingState_, *shown->prompt, ReceiverAppProperty::pairingState);
  if (const auto* code = std::get_if<PairingSessionState::DisplayingCode>(&shown->prompt->value)) {
    showPairingCode(code->code);
  } else if (const auto* resumption = std::get_if<PairingSessionState::Resuming>(&shown->prompt->value)) {
    showTrustedResumption(resumption->peerName);
  }
}

void ReceiverAppModel::acceptPairing(const std::shared_ptr<AppPairingSession>& session) {
  // The others are refused, and their hosts blocked like any refused one (a
  // host holds one place, so none of them is this one).
  for (const PendingPairing& attempt : takePendingPairings()) {
    if (attempt.session == session) continue;
    if (activeLinkKind_ != LinkKind::usb) {
      pairingAdmission_.block(attempt.session->remoteEndpoint(), environment_.currentDate(), failedAttemptBlockSeconds);
    }
    attempt.session->close(ReceiverPairingSession::rejectedText);
  }
  pairing_ = session;
  if (const std::shared_ptr<AppAdvertiser> taken = std::exchange(advertiser_, nullptr)) taken->stop();
}

void ReceiverAppModel::installPairingCallbacks(const std::shared_ptr<AppPairingSession>& session) {
  const std::weak_ptr<ReceiverAppModel> weakModel = weak_from_this();
  const std::weak_ptr<AppPairingSession> weakSession = session;
  // Each report hops to the main executor and acts only while the session is
  // still the model's current one, or an attempt beside it.
  const auto hop = [weakModel, weakSession](std::function<void(ReceiverAppModel&, const std::shared_ptr<AppPairingSession>&)> work) {
    const auto model = weakModel.lock();
    if (!model) return;
    model->post([weakSession, work = std::move(work)](ReceiverAppModel& self) {
      const auto reporter = weakSession.lock();
      if (reporter && self.isCurrent(reporter)) work(self, reporter);
    });
  };
  session->onStateChange = [hop](const PairingSessionState& state) {
    hop([state](ReceiverAppModel& model, const auto& reporter) { model.handlePairingStateReport(reporter, state); });
  };
  // Pairing proves the host: an attempt that pairs (its report of it comes
  // first) holds the receiver.
  session->onPaired = [hop](const PairedPeer& peer) {
    hop([peer](ReceiverAppModel& model, const auto& reporter) {
      if (model.isPendingPairing(reporter)) model.acceptPairing(reporter);
      model.handlePaired(peer);
    });
  };
  // Only the session the model serves speaks; an attempt beside it has not
  // paired.
  session->onSecureMessageWithReceiveTime = [hop](const DeviceID& sender, const ControlMessage& message,
                                                  std::uint64_t receivedAt) {
    hop([sender, message, receivedAt](ReceiverAppModel& model, const auto& reporter) {
      if (model.pairing_ == reporter) model.dispatchControlMessage(sender, message, receivedAt);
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

void ReceiverAppModel::handlePairingStateReport(const std::shared_ptr<AppPairingSession>& reporter,
                                                const PairingSessionState& state) {
  PendingPairing* attempt = pendingPairing(reporter);
  if (!attempt) {
    presentPairingState(state);
    return;
  }
  if (provesHost(state)) {
    acceptPairing(reporter);
    presentPairingState(state);
    return;
  }
  if (const auto* failure = std::get_if<PairingSessionState::Failed>(&state.value)) {
    if (pendingPairings_.size() > 1) {
      endFailedPairing(reporter, failure->text);
    } else {
      presentPairingState(state);
    }
    return;
  }
  attempt->lastState = state;
  if (std::holds_alternative<PairingSessionState::DisplayingCode>(state.value) ||
      std::holds_alternative<PairingSessionState::Resuming>(state.value)) {
    attempt->prompt = state;
  }
  // An attempt that has come farther than the one shown takes the window.
  const PendingPairing* shown = pendingPairing(pairing_);
  if (reporter != pairing_ && shown && pairingProgress(attempt->prompt) <= pairingProgress(shown->prompt)) {
    if (std::holds_alternative<PairingSessionState::DisplayingCode>(state.value)) {
      schedulePairingTimeout(reporter, codeEntryTimeout, std::string(codeExpiredText));
    }
    return;
  }
  pairing_ = reporter;
  presentPairingState(state);
}

void ReceiverAppModel::presentPairingState(const PairingSessionState& state) {
  publish(pairingState_, state, ReceiverAppProperty::pairingState);
  std::visit(
      [this](const auto& value) {
        using State = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<State, PairingSessionState::DisplayingCode>) {
          if (pairing_) schedulePairingTimeout(pairing_, codeEntryTimeout, std::string(codeExpiredText));
          showPairingCode(value.code);
        } else if constexpr (std::is_same_v<State, PairingSessionState::Resuming>) {
          // The claim of a trusted identity is not yet a proof of it: the
          // guard against a host that never authenticates stays in force
          // until the session is paired.
          showTrustedResumption(value.peerName);
        } else if constexpr (std::is_same_v<State, PairingSessionState::AwaitingLocalApproval>) {
          // The host has proved the code; the approval timer alone runs now.
          if (pairing_) schedulePairingTimeout(pairing_, localApprovalTimeout, std::string(approvalExpiredText));
          publish(displayedCode_, {}, ReceiverAppProperty::displayedCode);
          publish(approvalPeerName_, std::optional<std::string>(value.peerName), ReceiverAppProperty::approvalPeerName);
          setStatus(value.peerName + "이 이 화면을 사용하도록 허용할까요?");
        } else if constexpr (std::is_same_v<State, PairingSessionState::Paired>) {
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

void ReceiverAppModel::showPairingCode(const PairingCode& code) {
  publish(displayedCode_, std::optional<PairingCode>(code), ReceiverAppProperty::displayedCode);
  setStatus(std::string(codeShownText));
}

void ReceiverAppModel::showTrustedResumption(const std::string& peerName) {
  clearPairingPrompt();
  setStatus(peerName + "과 저장된 신뢰 키로 자동 재연결하는 중입니다.");
}

void ReceiverAppModel::schedulePairingTimeout(const std::shared_ptr<AppPairingSession>& session,
                                              std::uint64_t nanoseconds, std::string message) {
  // An attempt keeps its own timer; the host's session, the model's.
  PendingPairing* attempt = pendingPairing(session);
  std::optional<platform::TaskHandle>& task = attempt ? attempt->timeoutTask : pairingTimeoutTask_;
  cancel(task);
  task = postAfter(nanoseconds, [weakSession = std::weak_ptr<AppPairingSession>(session),
                                 message = std::move(message)](ReceiverAppModel& model) {
    const auto session = weakSession.lock();
    if (!session || !model.isCurrent(session)) return;
    model.endFailedPairing(session, message);
  });
}

void ReceiverAppModel::scheduleAuthenticationDeadline(const std::shared_ptr<AppPairingSession>& session) {
  PendingPairing* attempt = pendingPairing(session);
  if (!attempt) return;
  cancel(attempt->deadlineTask);
  attempt->deadlineTask = postAfter(
      authenticationDeadline, [weakSession = std::weak_ptr<AppPairingSession>(session)](ReceiverAppModel& model) {
        const auto session = weakSession.lock();
        // An attempt whose host proved itself is no longer pending.
        if (!session || !model.isRunning_ || !model.isPendingPairing(session)) return;
        model.endFailedPairing(session, std::string(PairingSession::windowClosedText));
      });
}

void ReceiverAppModel::endFailedPairing(const std::shared_ptr<AppPairingSession>& session,
                                        const std::string& reason) {
  blockFailedPairingEndpoint(session);
  if (pendingPairings_.size() < 2 || !isPendingPairing(session)) {
    teardownSession(reason, true);
    return;
  }
  // The other attempts go on; the window turns to one of them when it showed this one.
  const bool shown = pairing_ == session;
  dropPendingPairing(session);
  session->close(reason);
  if (shown) {
    setStatus(reason);
    presentRemainingPairing();
  }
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
  endFailedPairing(session, reason);
}

void ReceiverAppModel::forwardRoundTripMeasurement(double milliseconds) {
  if (videoSession_) videoSession_->updateRoundTripMilliseconds(milliseconds);
}

void ReceiverAppModel::blockFailedPairingEndpoint(const std::shared_ptr<AppPairingSession>& session) {
  if (!session || (pairing_ != session && !isPendingPairing(session)) || pairedPeer_ ||
      activeLinkKind_ == LinkKind::usb) {
    return;
  }
  pairingAdmission_.block(session->remoteEndpoint(), environment_.currentDate(), failedAttemptBlockSeconds);
}

void ReceiverAppModel::cancelPairingAttempt() {
  if (!isRunning_ || !pairing_ || pairedPeer_) return;
  // The code card stands for every attempt that runs: all of them end.
  blockFailedPairingEndpoint(pairing_);
  for (const PendingPairing& attempt : pendingPairings_) {
    if (attempt.session != pairing_) blockFailedPairingEndpoint(attempt.session);
  }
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
