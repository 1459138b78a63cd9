/*
 * Runs the receiver side of pairing over a control channel. Once ready it sends a commitment,
 * answers the host's hello with its own, and then sends one trusted-resumption request, carrying a
 * proof only when a signing key is stored for the host's device ID. Without resumption it shows a
 * code and checks the host's PIN proofs against an attempt limiter. Either path ends in advance(),
 * which waits for readyToSwitch(), asks the user once for approval unless resumption granted it,
 * then sends the confirmation and claim and switches to sealed frames. Flags such as
 * commitmentSent_, peerHello_ and pinAuthenticated_ fix the message order, and messages out of
 * that order go to failUnexpected.
 */
#include "transport/receiver_pairing_session.h"

#include <utility>

#include "core/pairing/qr_pairing_invitation.h"
#include "platform/failure.h"

namespace quorvex {

std::shared_ptr<ReceiverPairingSession> ReceiverPairingSession::create(
    std::shared_ptr<PairingChannel> control, std::shared_ptr<platform::Executor> stateQueue,
    platform::WorkerPool& workers, DeviceID deviceID, std::string deviceName, DeviceIdentity identity,
    std::optional<Bytes> expectedHostSigningKeyHash, TrustedSigningKeyProvider trustedSigningKeyProvider,
    std::uint32_t pinIterations, std::optional<PairingCode> code) {
  // A pinned host key hash of the wrong length is refused before any context or session is made.
  if (expectedHostSigningKeyHash &&
      expectedHostSigningKeyHash->size() != QRPairingInvitation::hostSigningKeyHashLength) {
    fail(QRPairingInvitationError{QRPairingInvitationError::Kind::invalidPayload});
  }
  auto context = std::make_shared<PairingContext>(SessionRole::receiver, std::move(deviceID), std::move(deviceName),
                                                  std::nullopt, std::nullopt, pinIterations, code);
  std::shared_ptr<ReceiverPairingSession> session(new ReceiverPairingSession(
      std::move(control), std::move(stateQueue), workers, std::move(context), std::move(identity),
      std::move(expectedHostSigningKeyHash), std::move(trustedSigningKeyProvider)));
  // Relays are installed only once the shared_ptr owns the session.
  session->installRelays();
  return session;
}

ReceiverPairingSession::ReceiverPairingSession(std::shared_ptr<PairingChannel> control,
                                               std::shared_ptr<platform::Executor> stateQueue,
                                               platform::WorkerPool& workers, std::shared_ptr<PairingContext> context,
                                               DeviceIdentity identity, std::optional<Bytes> expectedHostSigningKeyHash,
                                               TrustedSigningKeyProvider trustedSigningKeyProvider)
    : PairingSession(std::move(control), std::move(stateQueue), workers, std::move(context), std::move(identity),
                     std::move(trustedSigningKeyProvider)),
      expectedHostSigningKeyHash_(std::move(expectedHostSigningKeyHash)) {}

void ReceiverPairingSession::approve() {
  enqueue([this] {
    // Only one answer counts, and only after AwaitingLocalApproval was reported and while the
    // session is neither paired nor failed; other calls do nothing.
    if (!approvalRequested_ || localAnswerTaken_ || paired_ || failed_) return;
    localAnswerTaken_ = true;
    localApprovalGranted_ = true;
    report(PairingSessionState::Verifying{});
    advance();
  });
}

void ReceiverPairingSession::reject() {
  enqueue([this] {
    if (!approvalRequested_ || localAnswerTaken_ || paired_ || failed_) return;
    localAnswerTaken_ = true;
    failWith(rejectedText);
  });
}

void ReceiverPairingSession::handleReady() {
  report(PairingSessionState::WaitingForPeer{});
  // A second ready event fails the session rather than sending a second commitment.
  if (commitmentSent_) {
    failUnexpected();
    return;
  }
  commitmentSent_ = true;
  try {
    control_->send(ControlMessage{ControlMessage::PairingCommitment{context_->makeCommitment()}});
  } catch (...) {
    failWithCurrentException();
  }
}

void ReceiverPairingSession::handleMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
  const ControlMessage::Kind& kind = message.kind;
  // These are messages the receiver itself sends, so none of them may arrive from the host.
  if (std::holds_alternative<ControlMessage::PairingCommitment>(kind) ||
      std::holds_alternative<ControlMessage::TrustedResumptionRequest>(kind) ||
      std::holds_alternative<ControlMessage::PairingPINResponse>(kind)) {
    failUnexpected();
  } else if (const auto* hello = std::get_if<ControlMessage::PairingHello>(&kind)) {
    // Only one hello is taken, only after our commitment, and only from a peer in the host role.
    if (commitmentSent_ && !peerHello_ && hello->_0.role == SessionRole::host) {
      handleHello(hello->_0);
    } else {
      failUnexpected();
    }
  } else if (const auto* response = std::get_if<ControlMessage::TrustedResumptionResponse>(&kind)) {
    // One answer to the one request: a host that could re-send a declining
    // one would have the code shown anew each time, and keep the session.
    if (response->_0.protocolVersion == PairingContext::protocolVersion && trustedResumptionRequestSent_ &&
        !trustedResumptionResponseReceived_ && !pinAuthenticated_ && !paired_ && peerHello_) {
      trustedResumptionResponseReceived_ = true;
      handleResumptionResponse(response->_0);
    } else {
      failUnexpected();
    }
  } else if (const auto* proof = std::get_if<ControlMessage::PairingPINProof>(&kind)) {
    // After the code is authenticated, by a proof or by resumption, any further proof is
    // unexpected.
    if (paired_ || pinAuthenticated_) {
      failUnexpected();
    } else if (proof->_0.protocolVersion != PairingContext::protocolVersion) {
      failWith(PairingError::protocolVersionMismatch);
    } else {
      handleCodeProof(proof->_0);
    }
  } else {
    handleConfirmationClaimOrSecureMessage(message, receivedAtNanoseconds);
  }
}

void ReceiverPairingSession::handleHello(const PairingHello& hello) {
  try {
    // Stored before derivation so that later steps, such as advance() reading the device name, see
    // the host's hello.
    peerHello_ = hello;
    const PairingHandshake handshake = context_->deriveHandshake(hello);
    if (!handshake.displayedCode) fail(PairingError::handshakeNotDerived);
    pairingCode_ = handshake.displayedCode;
    // Revealing the hello only now keeps the host from choosing its own
    // values after seeing ours.
    control_->send(ControlMessage{ControlMessage::PairingHello{context_->makeHello()}});
    // With no provider or no stored key there is no proof, but the request still goes out, so the
    // host always receives exactly one request.
    trustedHostSigningKey_ =
        trustedSigningKeyProvider_ ? trustedSigningKeyProvider_(hello.deviceID) : std::optional<Bytes>();
    std::optional<TrustedResumptionProof> proof;
    if (trustedHostSigningKey_) proof = context_->makeTrustedResumptionProof(identity_);
    trustedResumptionRequestSent_ = true;
    trustedResumptionOffered_ = proof.has_value();
    const bool offered = proof.has_value();
    control_->send(ControlMessage{ControlMessage::TrustedResumptionRequest{
        TrustedResumptionRequest{PairingContext::protocolVersion, std::move(proof)}}});
    // With a proof offered, the code stays hidden; it is shown only if the host declines and sends
    // no proof back.
    if (offered) {
      report(PairingSessionState::Resuming{hello.deviceName});
    } else {
      report(PairingSessionState::DisplayingCode{*pairingCode_});
    }
  } catch (...) {
    failWithCurrentException();
  }
}

void ReceiverPairingSession::handleCodeProof(const PairingPINProof& proof) {
  // With the limiter closed, the host still gets a negative response before the session fails.
  if (!attemptLimiter_.canAttempt(now())) {
    try {
      control_->send(ControlMessage{ControlMessage::PairingPINResponse{context_->makePINResponse(false)}});
    } catch (...) {
      failWithCurrentException();
      return;
    }
    failWith(windowClosedText);
    return;
  }
  // Verification runs on the worker pool with its own reference to the context; finishCodeProof
  // receives any exception it threw.
  offload([context = context_, proof] { context->verifyPINProof(proof); },
          [this](std::exception_ptr error) { finishCodeProof(std::move(error)); });
}

void ReceiverPairingSession::finishCodeProof(std::exception_ptr error) {
  try {
    // A successful verification resets the limiter and confirms to the host before advance() runs.
    if (error) std::rethrow_exception(error);
    pinAuthenticated_ = true;
    attemptLimiter_.reset(now());
    control_->send(ControlMessage{ControlMessage::PairingPINResponse{context_->makePINResponse(true)}});
  } catch (const Failure<PairingError>& failure) {
    // Only a wrong proof counts as a failed attempt; any other pairing error ends the session at
    // once.
    if (failure.error() != PairingError::invalidPINProof) {
      failWith(failure.what());
      return;
    }
    attemptLimiter_.recordFailure(now());
    try {
      control_->send(ControlMessage{ControlMessage::PairingPINResponse{context_->makePINResponse(false)}});
    } catch (...) {
      failWithCurrentException();
      return;
    }
    // Checked after recording, so the attempt that uses up the limiter fails the session straight
    // away.
    if (!attemptLimiter_.canAttempt(now())) {
      failWith(attemptsExhaustedText);
    } else if (pairingCode_) {
      // The same code again: renewing it within a session would let a guesser
      // start over.
      report(PairingSessionState::DisplayingCode{*pairingCode_});
    }
    return;
  } catch (...) {
    failWithCurrentException();
    return;
  }
  advance();
}

void ReceiverPairingSession::handleResumptionResponse(const TrustedResumptionResponse& response) {
  if (!response.accepted) {
    // A declining answer with a proof is contradictory and fails. One without a proof falls back
    // to the code, and fails when no code was derived.
    if (response.proof) {
      failWith(PairingError::invalidTrustedResumptionProof);
    } else if (pairingCode_) {
      report(PairingSessionState::DisplayingCode{*pairingCode_});
    } else {
      failWith(noTrustNoCodeText);
    }
    return;
  }
  // Acceptance counts only if we offered resumption, the host sent a proof, and a key is stored to
  // check it against.
  if (!trustedResumptionOffered_ || !response.proof || !trustedHostSigningKey_) {
    failWith(PairingError::invalidTrustedResumptionProof);
    return;
  }
  try {
    context_->verifyTrustedResumptionProof(*response.proof, *trustedHostSigningKey_);
  } catch (...) {
    failWithCurrentException();
    return;
  }
  pinAuthenticated_ = true;
  // The stored trust stands in for the user's approval.
  localApprovalGranted_ = true;
  resumedPeerSigningKey_ = trustedHostSigningKey_;
  report(PairingSessionState::Resuming{peerHello_->deviceName});
  advance();
}

bool ReceiverPairingSession::acceptsPeerIdentity(const IdentityClaim& claim) {
  // Applies only when a host key hash was pinned; the SHA-256 of the claimed signing key must
  // match it.
  if (expectedHostSigningKeyHash_ &&
      !platform::constantTimeEquals(platform::sha256(claim.signingPublicKey), *expectedHostSigningKeyHash_)) {
    failWith(describe(QRPairingInvitationError{QRPairingInvitationError::Kind::unexpectedHostIdentity}));
    return false;
  }
  return true;
}

void ReceiverPairingSession::advance() {
  if (!readyToSwitch()) return;
  if (!localApprovalGranted_) {
    // approvalRequested_ keeps the approval prompt to one report; approve() calls advance() again
    // once the user answers.
    if (!approvalRequested_) {
      approvalRequested_ = true;
      report(PairingSessionState::AwaitingLocalApproval{peerHello_->deviceName});
    }
    return;
  }
  try {
    sendConfirmationAndClaim();
  } catch (...) {
    // A failure here is reported directly as a Failed state, and the switch to sealed frames is
    // skipped.
    report(PairingSessionState::Failed{currentExceptionText()});
    return;
  }
  switchToSealedFrames(*peerIdentityClaim_);
}

}  // namespace quorvex
