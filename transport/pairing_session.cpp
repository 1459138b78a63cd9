/*
 * Runs one pairing handshake over a PairingChannel and serialises its work on stateQueue_: public
 * calls, channel events and incoming messages are each posted there and run through dispatch or
 * takeMessage. While a job offloaded to the worker pool runs, later work and messages wait in
 * deferred_ and are replayed in order after its continuation. Every piece of work runs under
 * runGuarded, which turns an exception into a failed state and a closed connection. readyToSwitch
 * tells when PIN authentication, the peer's hello, confirmation and identity claim are all in;
 * switchToSealedFrames then installs the session keys, and Paired is reported only once the
 * channel confirms the ciphers.
 */
#include "transport/pairing_session.h"

#include <utility>

#include "core/pairing/pairing_labels.h"
#include "core/pairing/session_keys.h"
#include "core/protocol/secure_disconnect_reason.h"
#include "platform/failure.h"
#include "platform/log.h"

namespace quorvex {

PairingSession::PairingSession(std::shared_ptr<PairingChannel> control, std::shared_ptr<platform::Executor> stateQueue,
                               platform::WorkerPool& workers, std::shared_ptr<PairingContext> context,
                               DeviceIdentity identity, TrustedSigningKeyProvider trustedSigningKeyProvider)
    : control_(std::move(control)),
      stateQueue_(std::move(stateQueue)),
      workers_(workers),
      context_(std::move(context)),
      identity_(std::move(identity)),
      trustedSigningKeyProvider_(std::move(trustedSigningKeyProvider)),
      attemptLimiter_(PairingAttemptLimiter::forSession(now())) {}

// Must run after construction, once a shared_ptr owns the session: weak_from_this is empty before
// that, and relays built from it would never reach the session.
void PairingSession::installRelays() {
  const std::weak_ptr<PairingSession> weak = weak_from_this();
  // Each relay moves the event onto the state queue; `self` is alive whenever
  // the queued work runs, since dispatch only runs it under a lock of the session.
  const auto relay = [weak](auto action) {
    // When the session is already gone the event is dropped.
    if (const std::shared_ptr<PairingSession> self = weak.lock()) {
      // A raw pointer is captured rather than the shared one, so queued work does not keep the
      // session alive; enqueue checks its own weak reference first.
      self->enqueue([raw = self.get(), action = std::move(action)] { action(*raw); });
    }
  };
  PairingChannel::Handlers handlers;
  handlers.onReady = [relay] { relay([](PairingSession& self) { self.handleReady(); }); };
  handlers.onCancelled = [relay] {
    // A cancelled connection ends the session without marking it failed: only termination is
    // reported, with the fixed connection-ended text.
    relay([](PairingSession& self) { self.reportTermination(std::string(connectionEndedText)); });
  };
  handlers.onFailedState = [relay](const std::string& text) {
    relay([text](PairingSession& self) { self.reportConnectionFailure(text); });
  };
  // Messages go through enqueueMessage rather than enqueue, so while an offload runs they count
  // against the deferred-message limit.
  handlers.onMessage = [weak](const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
    if (const std::shared_ptr<PairingSession> self = weak.lock()) self->enqueueMessage(message, receivedAtNanoseconds);
  };
  handlers.onError = [relay](const ControlChannelFailure& failure) {
    relay([text = failure.description()](PairingSession& self) { self.reportConnectionFailure(text); });
  };
  handlers.onRoundTripMeasurement = [relay](double milliseconds) {
    relay([milliseconds](PairingSession& self) {
      if (self.onRoundTripMeasurement) self.onRoundTripMeasurement(milliseconds);
    });
  };
  control_->setHandlers(std::move(handlers));
}

void PairingSession::start() {
  // Connecting is reported before the channel starts, both on the state queue, so the state change
  // comes before any relayed ready event can run.
  enqueue([this] {
    report(PairingSessionState::Connecting{});
    control_->start();
  });
}

void PairingSession::cancel() {
  enqueue([this] { control_->close(); });
}

void PairingSession::sendSecureMessage(ControlMessage message) {
  enqueue([this, message = std::move(message)]() mutable {
    // A message asked for before pairing completes is dropped, not held back.
    if (paired_) control_->send(std::move(message));
  });
}

void PairingSession::close(std::string_view notice) {
  std::string reason = SecureDisconnectReason::sanitized(notice);
  // Unlike enqueue, close holds a strong reference, so the notice still goes out when the caller
  // drops its last reference right after calling close.
  std::shared_ptr<PairingSession> self = shared_from_this();
  stateQueue_->post([self, reason = std::move(reason)]() mutable {
    PairingSession* raw = self.get();
    // The strong reference is handed to dispatch so it also survives a deferral while an offload
    // runs.
    raw->dispatch(
        [raw, reason = std::move(reason)]() mutable {
          // When paired, the peer gets a Disconnect with the sanitised reason and the connection
          // closes after disconnectNoticeDelaySeconds; otherwise it closes at once.
          if (raw->paired_) {
            raw->control_->sendThenClose(ControlMessage{ControlMessage::Disconnect{std::move(reason)}},
                                         disconnectNoticeDelaySeconds);
          } else {
            raw->control_->close();
          }
        },
        std::move(self));
  });
}

void PairingSession::outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)> completion) {
  enqueue([this, completion = std::move(completion)]() mutable {
    control_->outboundQueueSnapshot(std::move(completion));
  });
}

void PairingSession::enqueue(std::function<void()> work) {
  stateQueue_->post([weak = weak_from_this(), work = std::move(work)]() mutable {
    // Work is dropped when the session is destroyed before the queue reaches it, and is deferred
    // without a keep-alive while an offload runs.
    if (const std::shared_ptr<PairingSession> self = weak.lock()) self->dispatch(std::move(work), nullptr);
  });
}

void PairingSession::enqueueMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
  stateQueue_->post([weak = weak_from_this(), message, receivedAtNanoseconds] {
    if (const std::shared_ptr<PairingSession> self = weak.lock()) self->takeMessage(message, receivedAtNanoseconds);
  });
}

void PairingSession::takeMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
  // Once the session has failed, further messages are discarded.
  if (failed_) return;
  if (!offloadRunning_) {
    runGuarded([&] { handleMessage(message, receivedAtNanoseconds); });
    return;
  }
  // An honest peer waits for the answer to its proof; one that keeps sending
  // would make the session hold everything it reads.
  if (deferredMessageCount_ >= maximumDeferredMessages) {
    // With maximumDeferredMessages already held, the next message fails the session instead of
    // being queued.
    runGuarded([this] { failWith(PairingError::unexpectedHandshakeMessage); });
    return;
  }
  ++deferredMessageCount_;
  deferred_.push_back(Deferred{[this, message, receivedAtNanoseconds] {
                                 // The count falls as each deferred message is replayed, even
                                 // after a failure, so it always equals the messages still
                                 // waiting.
                                 --deferredMessageCount_;
                                 if (!failed_) handleMessage(message, receivedAtNanoseconds);
                               },
                               nullptr});
}

// keepAlive is stored only with deferred work; when the work runs at once it is released as
// dispatch returns.
void PairingSession::dispatch(std::function<void()> work, std::shared_ptr<PairingSession> keepAlive) {
  if (offloadRunning_) {
    deferred_.push_back(Deferred{std::move(work), std::move(keepAlive)});
    return;
  }
  runGuarded(work);
}

void PairingSession::runDeferred() {
  // Stops as soon as a replayed item starts a new offload; the rest waits for that offload's
  // continuation, which calls runDeferred again.
  while (!offloadRunning_ && !deferred_.empty()) {
    Deferred next = std::move(deferred_.front());
    deferred_.pop_front();
    runGuarded(next.work);
  }
}

void PairingSession::runGuarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    // currentExceptionText rethrows the exception being handled, so it must be called inside this
    // catch.
    platform::logTaskFailure("app.quorvex.pairing", currentExceptionText());
    try {
      // failWith reports the failure to the owner, whose callback may throw again.
      failWith(internalFailureText);
    } catch (...) {
      // The owner's callback threw again; the connection still goes.
      control_->close();
    }
  }
}

void PairingSession::offload(std::function<void()> job, std::function<void(std::exception_ptr error)> continuation) {
  // The flag is set before the job is posted, so anything that arrives in between is deferred.
  offloadRunning_ = true;
  workers_.post([job = std::move(job), continuation = std::move(continuation), weak = weak_from_this(),
                 queue = stateQueue_]() mutable {
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    // Moved, not copied: the error's last reference is then dropped on the
    // state queue, never on this thread after the hand-over.
    queue->post([weak, continuation = std::move(continuation), error = std::move(error)] {
      const std::shared_ptr<PairingSession> self = weak.lock();
      if (!self) return;
      // The flag clears before the continuation runs, so the continuation may start another
      // offload or handle messages directly.
      self->offloadRunning_ = false;
      // A session that failed while the job ran skips the continuation but still drains deferred
      // work, so queued calls such as close still run; deferred messages skip themselves on
      // failed_.
      if (!self->failed_) self->runGuarded([&] { continuation(error); });
      self->runDeferred();
    });
  });
}

void PairingSession::report(PairingSessionState::Value state) {
  if (onStateChange) onStateChange(PairingSessionState{std::move(state)});
}

std::string PairingSession::currentExceptionText() {
  try {
    // Must be called while an exception is being handled; a bare throw with none active calls
    // std::terminate.
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

void PairingSession::failWith(std::string_view text) {
  // Only the first failure is reported; later calls return at once.
  if (failed_) return;
  failed_ = true;
  report(PairingSessionState::Failed{std::string(text)});
  control_->close();
}

void PairingSession::failWith(PairingError error) { failWith(Failure<PairingError>(error).what()); }

void PairingSession::failWithCurrentException() { failWith(currentExceptionText()); }

void PairingSession::reportTermination(const std::string& reason) {
  // onTerminated fires at most once, for whichever of cancellation or connection failure comes
  // first.
  if (terminationReported_) return;
  terminationReported_ = true;
  if (onTerminated) onTerminated(reason);
}

void PairingSession::reportConnectionFailure(const std::string& text) {
  // A failure already reported by failWith is not reported twice, but termination still is.
  if (!failed_) {
    failed_ = true;
    report(PairingSessionState::Failed{text});
  }
  reportTermination(text);
}

void PairingSession::handleConfirmationClaimOrSecureMessage(const ControlMessage& message,
                                                            std::uint64_t receivedAtNanoseconds) {
  const ControlMessage::Kind& kind = message.kind;
  if (const auto* confirmation = std::get_if<ControlMessage::PairingConfirmation>(&kind)) {
    // A confirmation is accepted only after PIN authentication, before pairing, and only once; any
    // other case fails the handshake.
    if (!paired_ && pinAuthenticated_ && !peerConfirmationReceived_) {
      handleConfirmation(confirmation->_0);
    } else {
      failUnexpected();
    }
  } else if (const auto* claim = std::get_if<ControlMessage::IdentityClaim>(&kind)) {
    if (!paired_ && pinAuthenticated_ && !peerIdentityClaim_) {
      handleIdentityClaim(claim->_0);
    } else {
      failUnexpected();
    }
  } else if (!deliverSecureMessage(message, receivedAtNanoseconds)) {
    failUnexpected();
  }
}

void PairingSession::handleConfirmation(const PairingConfirmation& confirmation) {
  try {
    context_->verifyConfirmation(confirmation);
  } catch (...) {
    failWithCurrentException();
    return;
  }
  peerConfirmationReceived_ = true;
  advance();
}

void PairingSession::handleIdentityClaim(const IdentityClaim& claim) {
  try {
    context_->verifyIdentityClaim(claim);
  } catch (...) {
    failWithCurrentException();
    return;
  }
  // When a known peer resumes, the claimed signing key must equal the stored one; with no stored
  // key, any claim that verified passes.
  if (!claimMatchesTrustedKey(claim, resumedPeerSigningKey_)) {
    failWith(PairingError::invalidIdentityClaim);
    return;
  }
  // When acceptsPeerIdentity refuses, the claim is not recorded and the handshake does not
  // advance.
  if (!acceptsPeerIdentity(claim)) return;
  peerIdentityClaim_ = claim;
  advance();
}

bool PairingSession::readyToSwitch() const {
  // encryptionRequested_ keeps the switch from starting twice while the channel installs the
  // ciphers.
  return !paired_ && !encryptionRequested_ && pinAuthenticated_ && peerConfirmationReceived_ && peerHello_ &&
         peerIdentityClaim_;
}

void PairingSession::sendConfirmationAndClaim() {
  // Sent in this order: the confirmation first, then the identity claim.
  control_->send(ControlMessage{ControlMessage::PairingConfirmation{context_->makeConfirmation()}});
  control_->send(ControlMessage{ControlMessage::IdentityClaim{context_->makeIdentityClaim(identity_)}});
}

bool PairingSession::deliverSecureMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
  if (!paired_ || !peerHello_) return false;
  // Each callback that is set gets every message; the second one also gets the monotonic receive
  // time.
  if (onSecureMessage) onSecureMessage(peerHello_->deviceID, message);
  if (onSecureMessageWithReceiveTime) onSecureMessageWithReceiveTime(peerHello_->deviceID, message, receivedAtNanoseconds);
  return true;
}

bool PairingSession::claimMatchesTrustedKey(const IdentityClaim& claim, const std::optional<Bytes>& trustedKey) {
  // constantTimeEquals takes no early exit at the first differing byte.
  return !trustedKey || platform::constantTimeEquals(claim.signingPublicKey, *trustedKey);
}

void PairingSession::switchToSealedFrames(const IdentityClaim& peerIdentityClaim) {
  std::shared_ptr<const PairedPeer> peer;
  try {
    peer = std::make_shared<const PairedPeer>(PairedPeer{peerHello_->deviceID, peerHello_->deviceName,
                                                         peerIdentityClaim.signingPublicKey,
                                                         DirectionalSessionKeys(context_->sessionSecrets())});
  } catch (...) {
    // A throw while deriving the keys reports a Failed state and returns without asking for
    // encryption.
    report(PairingSessionState::Failed{currentExceptionText()});
    return;
  }
  encryptionRequested_ = true;
  const DirectionalSessionKeys& keys = peer->sessionKeys;
  // Each side sends with its own direction's key and nonce prefix and receives with the other's,
  // so host and receiver pick mirrored pairs.
  const bool isHost = context_->role() == SessionRole::host;
  control_->enableEncryption(
      isHost ? keys.hostToReceiverControl : keys.receiverToHostControl,
      isHost ? keys.receiverToHostControl : keys.hostToReceiverControl,
      isHost ? ControlNoncePrefix::host : ControlNoncePrefix::receiver,
      isHost ? ControlNoncePrefix::receiver : ControlNoncePrefix::host, [weak = weak_from_this(), peer] {
        const std::shared_ptr<PairingSession> self = weak.lock();
        if (!self) return;
        self->enqueue([raw = self.get(), peer] {
          // Paired is reported only if the switch is still wanted and the session has not ended
          // meanwhile; setting paired_ lets sendSecureMessage and secure delivery begin.
          if (!raw->encryptionRequested_ || raw->paired_ || raw->terminationReported_) return;
          raw->paired_ = true;
          raw->report(PairingSessionState::Paired{peer->id, peer->name});
          if (raw->onPaired) raw->onPaired(*peer);
        });
      });
}

}  // namespace quorvex
