/*
 * Runs the host's side of pairing as a state machine on the state queue. handleMessage checks each
 * incoming kind against the session flags and routes it, so messages must come in order: the
 * receiver's commitment, the host's hello, the receiver's hello, a resumption request, then either
 * a resumption proof or the typed code, and finally confirmation and the switch to sealed frames.
 * Anything out of order ends the session through failUnexpected. The typed code is moved onto the
 * state queue and its proof is computed on the worker pool by offload, and finishCode picks up the
 * result there. attemptLimiter_ counts wrong codes across attempts.
 */
#include "transport/host_pairing_session.h"

#include <utility>

namespace quorvex {

std::shared_ptr<HostPairingSession> HostPairingSession::create(std::shared_ptr<PairingChannel> control,
                                                               std::shared_ptr<platform::Executor> stateQueue,
                                                               platform::WorkerPool& workers, DeviceID deviceID,
                                                               std::string deviceName, DeviceIdentity identity,
                                                               TrustedSigningKeyProvider trustedSigningKeyProvider,
                                                               bool requiresTrustedResumption) {
  // The context is built for the host role, and its failures propagate out of create.
  auto context = std::make_shared<PairingContext>(SessionRole::host, std::move(deviceID), std::move(deviceName));
  std::shared_ptr<HostPairingSession> session(new HostPairingSession(
      std::move(control), std::move(stateQueue), workers, std::move(context), std::move(identity),
      std::move(trustedSigningKeyProvider), requiresTrustedResumption));
  // Relays are installed on the fully built, shared-owned session.
  session->installRelays();
  return session;
}

HostPairingSession::HostPairingSession(std::shared_ptr<PairingChannel> control,
                                       std::shared_ptr<platform::Executor> stateQueue, platform::WorkerPool& workers,
                                       std::shared_ptr<PairingContext> context, DeviceIdentity identity,
                                       TrustedSigningKeyProvider trustedSigningKeyProvider,
                                       bool requiresTrustedResumption)
    : PairingSession(std::move(control), std::move(stateQueue), workers, std::move(context), std::move(identity),
                     std::move(trustedSigningKeyProvider)),
      requiresTrustedResumption_(requiresTrustedResumption) {}

void HostPairingSession::submitCode(std::string typed) {
  // The code is copied into the task, so handleCode reads the session flags on the state queue.
  enqueue([this, typed = std::move(typed)] { handleCode(typed); });
}

void HostPairingSession::handleReady() {
  // The receiver speaks first.
  report(PairingSessionState::WaitingForPeer{});
}

void HostPairingSession::handleMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
  const ControlMessage::Kind& kind = message.kind;
  if (const auto* commitment = std::get_if<ControlMessage::PairingCommitment>(&kind)) {
    // A commitment is taken only once, before any hello in either direction, from a receiver
    // speaking this protocol version; a second one fails the session.
    if (!peerCommitment_ && !peerHello_ && !helloSent_ && commitment->_0.role == SessionRole::receiver &&
        commitment->_0.protocolVersion == PairingContext::protocolVersion) {
      handleCommitment(commitment->_0);
    } else {
      failUnexpected();
    }
  } else if (const auto* hello = std::get_if<ControlMessage::PairingHello>(&kind)) {
    // The receiver's hello is taken only once, after the host answered a commitment with its own
    // hello.
    if (helloSent_ && !peerHello_ && peerCommitment_ && hello->_0.role == SessionRole::receiver) {
      handleHello(hello->_0);
    } else {
      failUnexpected();
    }
  } else if (const auto* request = std::get_if<ControlMessage::TrustedResumptionRequest>(&kind)) {
    handleResumptionRequest(request->_0);
  } else if (std::holds_alternative<ControlMessage::TrustedResumptionResponse>(kind) ||
             std::holds_alternative<ControlMessage::PairingPINProof>(kind)) {
    failUnexpected();
  } else if (const auto* response = std::get_if<ControlMessage::PairingPINResponse>(&kind)) {
    // A response is expected only while a host proof is outstanding and before authentication.
    if (paired_ || !pinAttemptPending_ || pinAuthenticated_) {
      failUnexpected();
    } else if (response->_0.protocolVersion != PairingContext::protocolVersion) {
      failWith(PairingError::protocolVersionMismatch);
    } else {
      handleCodeResponse(response->_0);
    }
  } else {
    // Every other kind is handled by the shared session code.
    handleConfirmationClaimOrSecureMessage(message, receivedAtNanoseconds);
  }
}

void HostPairingSession::handleCommitment(const PairingCommitment& commitment) {
  // Keeps only the digest; version and role were already checked to be these values.
  peerCommitment_ = PairingCommitment{PairingContext::protocolVersion, SessionRole::receiver, commitment.digest};
  // The flag is set before sending, so a retried commitment is refused even if the send throws.
  helloSent_ = true;
  try {
    control_->send(ControlMessage{ControlMessage::PairingHello{context_->makeHello()}});
  } catch (...) {
    failWithCurrentException();
  }
}

void HostPairingSession::handleHello(const PairingHello& hello) {
  try {
    // The receiver committed before it saw our hello; a revealed hello that
    // differs from the commitment could have been chosen after it.
    context_->verifyCommitment(*peerCommitment_, hello);
    peerHello_ = hello;
    context_->deriveHandshake(hello);
  } catch (...) {
    failWithCurrentException();
  }
}

void HostPairingSession::handleResumptionRequest(const TrustedResumptionRequest& request) {
  // A resumption request is accepted once, after the receiver's hello and before any
  // authentication.
  if (request.protocolVersion != PairingContext::protocolVersion || !peerHello_ ||
      trustedResumptionRequestReceived_ || pinAuthenticated_ || paired_) {
    failUnexpected();
    return;
  }
  trustedResumptionRequestReceived_ = true;
  // With no receiver proof, the session fails if resumption is required and otherwise declines and
  // waits for the code.
  if (!request.proof) {
    if (requiresTrustedResumption_) {
      failWith(noReceiverProofText);
    } else {
      declineResumption();
    }
    return;
  }
  std::optional<Bytes> storedKey;
  try {
    // With no provider, storedKey stays empty and is treated like a missing key; a provider that
    // throws ends the session.
    if (trustedSigningKeyProvider_) storedKey = trustedSigningKeyProvider_(peerHello_->deviceID);
  } catch (...) {
    failWithCurrentException();
    return;
  }
  if (!storedKey) {
    if (requiresTrustedResumption_) {
      failWith(noStoredKeyText);
    } else {
      declineResumption();
    }
    return;
  }
  try {
    // A proof that does not verify is an attack or a changed device, never a
    // reason to fall back to the code.
    context_->verifyTrustedResumptionProof(*request.proof, *storedKey);
  } catch (...) {
    failWithCurrentException();
    return;
  }
  // Resumption counts as authentication, and the stored key is kept as the peer's signing key.
  pinAuthenticated_ = true;
  resumedPeerSigningKey_ = storedKey;
  report(PairingSessionState::Resuming{peerHello_->deviceName});
  try {
    control_->send(ControlMessage{ControlMessage::TrustedResumptionResponse{TrustedResumptionResponse{
        PairingContext::protocolVersion, true, context_->makeTrustedResumptionProof(identity_)}}});
  } catch (...) {
    failWithCurrentException();
    return;
  }
  confirmThenAdvance();
}

void HostPairingSession::declineResumption() {
  control_->send(ControlMessage{ControlMessage::TrustedResumptionResponse{
      TrustedResumptionResponse{PairingContext::protocolVersion, false, std::nullopt}}});
  report(PairingSessionState::AwaitingCodeEntry{peerHello_->deviceName});
}

void HostPairingSession::handleCode(const std::string& typed) {
  // These cases are ignored silently, as submitCode promises.
  if (!peerHello_ || pinAttemptPending_ || pinAuthenticated_ || paired_) return;
  // The limiter is checked before any proof work is started.
  if (!attemptLimiter_.canAttempt(now())) {
    failWith(windowClosedText);
    return;
  }
  // The shared optional carries the result from the worker to the completion; the worker captures
  // only the context, not the session.
  auto proof = std::make_shared<std::optional<PairingPINProof>>();
  offload([context = context_, typed, proof] { *proof = context->makePINProof(typed); },
          [this, proof](std::exception_ptr error) { finishCode(proof, std::move(error)); });
}

void HostPairingSession::finishCode(std::shared_ptr<std::optional<PairingPINProof>> proof, std::exception_ptr error) {
  // A thrown error and an empty proof both count as a wrong code.
  if (error || !*proof) {
    // Not six digits, or no handshake: the receiver never sees it, yet it
    // costs an attempt like a wrong code.
    countWrongCode();
    return;
  }
  // Marks the proof as outstanding, which is what lets handleMessage accept a PIN response.
  pinAttemptPending_ = true;
  report(PairingSessionState::Verifying{});
  control_->send(ControlMessage{ControlMessage::PairingPINProof{std::move(**proof)}});
}

void HostPairingSession::handleCodeResponse(const PairingPINResponse& response) {
  bool accepted = false;
  try {
    accepted = context_->verifyPINResponse(response);
  } catch (...) {
    failWithCurrentException();
    return;
  }
  // Cleared whether or not the code matched, so the user can try again.
  pinAttemptPending_ = false;
  if (!accepted) {
    countWrongCode();
    return;
  }
  // A correct code resets the limiter.
  attemptLimiter_.reset(now());
  pinAuthenticated_ = true;
  report(PairingSessionState::Verifying{});
  confirmThenAdvance();
}

void HostPairingSession::countWrongCode() {
  attemptLimiter_.recordFailure(now());
  // If attempts remain, Failed is only reported with the wrong-code text and the session goes on;
  // otherwise the session fails with attemptsExhaustedText.
  if (attemptLimiter_.canAttempt(now())) {
    report(PairingSessionState::Failed{std::string(wrongCodeText)});
  } else {
    failWith(attemptsExhaustedText);
  }
}

void HostPairingSession::confirmThenAdvance() {
  try {
    sendConfirmationAndClaim();
  } catch (...) {
    failWithCurrentException();
    return;
  }
  advance();
}

void HostPairingSession::advance() {
  // The switch happens only once readyToSwitch holds; until then advance does nothing.
  if (readyToSwitch()) switchToSealedFrames(*peerIdentityClaim_);
}

}  // namespace quorvex
