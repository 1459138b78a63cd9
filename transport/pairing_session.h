// What the receiver's and the host's pairing sessions share: the six callback
// slots, starting, cancelling, sending once paired, closing with a notice, the
// relays of connection errors and round-trip times, the peer's confirmation
// and identity claim, and the switch to sealed frames once both sides are
// authenticated.
//
// Every field lives on the session's state queue. The one slow step of a
// pairing, the PBKDF2 stretching of a code, runs on a worker thread instead,
// so that it never holds up a thread that serves sockets or timers; while it
// runs the session handles nothing else, exactly as if it had run on the
// queue, and whatever arrives meanwhile is handled afterwards, in order. The
// peer has nothing to send while its code is checked, so only a few of its
// messages may wait; one more ends the session.
//
// The first failure ends the session: what the peer sends after it is
// dropped unread, and nothing is reported twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/control/control_message.h"
#include "core/devices/device_identifiers.h"
#include "core/pairing/device_identity.h"
#include "core/pairing/pairing_attempt_limiter.h"
#include "core/pairing/pairing_context.h"
#include "core/pairing/pairing_error.h"
#include "core/pairing/pairing_records.h"
#include "platform/executor.h"
#include "platform/network_endpoint.h"
#include "platform/worker_pool.h"
#include "transport/pairing_channel.h"
#include "transport/pairing_session_state.h"

namespace quorvex {

// Returns the stored signing key of a trusted peer, or nothing for a peer it
// does not know; may throw (the session then fails with the error's text).
using TrustedSigningKeyProvider = std::function<std::optional<Bytes>(const DeviceID&)>;

class PairingSession : public std::enable_shared_from_this<PairingSession> {
 public:
  static constexpr std::string_view connectionEndedText = "연결이 종료되었습니다.";
  static constexpr double disconnectNoticeDelaySeconds = 0.5;
  static constexpr std::string_view windowClosedText =
      "인증 시간이 만료되었거나 시도 횟수를 초과했습니다. 다시 연결하세요.";
  static constexpr std::string_view attemptsExhaustedText = "인증 시도 횟수를 초과했습니다. 다시 연결하세요.";
  // A step of the session threw where nothing expected it (an allocation
  // failure, say): the session cannot tell what state it is left in.
  static constexpr std::string_view internalFailureText = "내부 오류로 연결을 종료했습니다.";
  // Peer messages that may wait while a code is stretched.
  static constexpr std::size_t maximumDeferredMessages = 4;

  // Set after construction and before start(); each is called on the state
  // queue, and one that is not set is skipped.
  std::function<void(const PairingSessionState&)> onStateChange;
  std::function<void(const PairedPeer&)> onPaired;
  std::function<void(const DeviceID& peer, const ControlMessage&)> onSecureMessage;
  std::function<void(const DeviceID& peer, const ControlMessage&, std::uint64_t receivedAtNanoseconds)>
      onSecureMessageWithReceiveTime;
  std::function<void(const std::string& reason)> onTerminated;
  std::function<void(double milliseconds)> onRoundTripMeasurement;

  virtual ~PairingSession() = default;
  PairingSession(const PairingSession&) = delete;
  PairingSession& operator=(const PairingSession&) = delete;

  // Each operation returns at once; its work runs on the state queue.
  void start();
  // Closes at once, telling the peer nothing.
  void cancel();
  // Dropped without a report until the session is paired.
  void sendSecureMessage(ControlMessage message);
  // Once paired, sends a disconnect notice with the sanitized text and closes
  // at most 0.5 s later; before that, closes at once and tells the peer
  // nothing. Carried out even if the owner lets the session go meanwhile.
  void close(std::string_view notice);
  platform::NetworkEndpoint remoteEndpoint() const { return control_->remoteEndpoint(); }
  void outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)> completion);

 protected:
  PairingSession(std::shared_ptr<PairingChannel> control, std::shared_ptr<platform::Executor> stateQueue,
                 platform::WorkerPool& workers, std::shared_ptr<PairingContext> context, DeviceIdentity identity,
                 TrustedSigningKeyProvider trustedSigningKeyProvider);

  // Called by the factories once the session is owned by a shared_ptr.
  void installRelays();

  virtual void handleReady() = 0;
  virtual void handleMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) = 0;

  // --- Everything below runs on the state queue ---

  std::uint64_t now() const { return stateQueue_->clock().nowNanoseconds(); }
  void report(PairingSessionState::Value state);
  // Reports `failed` with the text and closes the connection; the connection
  // then reports cancelled, which produces the one onTerminated. Only the
  // first failure does so; the session takes nothing from the peer after it.
  void failWith(std::string_view text);
  void failWith(PairingError error);
  void failUnexpected() { failWith(PairingError::unexpectedHandshakeMessage); }
  // The same with the description of the exception being handled.
  void failWithCurrentException();
  static std::string currentExceptionText();

  // Posts `work` to the state queue, holding the session weakly.
  void enqueue(std::function<void()> work);
  // Runs `job` on a worker thread (it may throw), then `continuation` with
  // the job's exception, if any, on the state queue; nothing else is handled
  // in between. The job may use only what it captures, and must capture the
  // context by its shared_ptr, never the session.
  void offload(std::function<void()> job, std::function<void(std::exception_ptr error)> continuation);

  // The messages both sides take alike, after their own handshake steps: the
  // peer's confirmation and identity claim once it is authenticated, and once
  // paired every other message, which goes to the owner with the peer's
  // identifier from its hello. Anything else fails the session.
  void handleConfirmationClaimOrSecureMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds);
  // Each side's next step once one of the peer's steps is taken; it acts only
  // when everything it waits for has arrived.
  virtual void advance() = 0;
  // A further check of a verified identity claim that names the trusted key;
  // one that refuses it fails the session and returns false.
  virtual bool acceptsPeerIdentity(const IdentityClaim&) { return true; }
  // Whether the peer is authenticated, has confirmed and proved its identity,
  // and the switch to sealed frames has not been asked for yet.
  bool readyToSwitch() const;
  // Sends our confirmation and identity claim; throws what making them throws.
  // Both leave as plain frames: a switch asked for afterwards is queued on the
  // connection behind them.
  void sendConfirmationAndClaim();
  // The last part of the advance step, on both sides: derive the directional
  // keys, switch the connection to sealed frames, then report paired. A failure
  // to take the secrets reports `failed` and leaves the connection open.
  void switchToSealedFrames(const IdentityClaim& peerIdentityClaim);

  const std::shared_ptr<PairingChannel> control_;
  const std::shared_ptr<platform::Executor> stateQueue_;
  platform::WorkerPool& workers_;
  // Shared with a running key stretch, which may outlive the session.
  const std::shared_ptr<PairingContext> context_;
  const DeviceIdentity identity_;
  const TrustedSigningKeyProvider trustedSigningKeyProvider_;
  PairingAttemptLimiter attemptLimiter_;

  std::optional<PairingHello> peerHello_;
  // By the code or by trusted resumption.
  bool pinAuthenticated_ = false;
  // The key a successful resumption proved; the peer's identity claim must name it.
  std::optional<Bytes> resumedPeerSigningKey_;
  bool peerConfirmationReceived_ = false;
  std::optional<IdentityClaim> peerIdentityClaim_;
  bool encryptionRequested_ = false;
  bool paired_ = false;
  bool terminationReported_ = false;
  // Set by the first failure, whether the session's own or the connection's.
  bool failed_ = false;

 private:
  struct Deferred {
    std::function<void()> work;
    // Set for work that must run even when the owner has let go.
    std::shared_ptr<PairingSession> keepAlive;
  };

  // A message of the peer, on the state queue: handled, deferred behind a
  // running key stretch, or dropped once the session has failed.
  void enqueueMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds);
  void takeMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds);
  // Runs one step; what escapes it ends the session with internalFailureText.
  void runGuarded(const std::function<void()>& work);

  void handleConfirmation(const PairingConfirmation& confirmation);
  void handleIdentityClaim(const IdentityClaim& claim);
  // Whether the claim names `trustedKey`, when the peer was authenticated by
  // trusted resumption: the identity a resumed session ends up with must be
  // the one that proved itself.
  static bool claimMatchesTrustedKey(const IdentityClaim& claim, const std::optional<Bytes>& trustedKey);
  // After pairing every message goes to the owner; false when the session is not paired.
  bool deliverSecureMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds);
  void dispatch(std::function<void()> work, std::shared_ptr<PairingSession> keepAlive);
  void runDeferred();
  void reportTermination(const std::string& reason);
  void reportConnectionFailure(const std::string& text);

  bool offloadRunning_ = false;
  std::deque<Deferred> deferred_;
  // The peer messages among `deferred_`.
  std::size_t deferredMessageCount_ = 0;
};

}  // namespace quorvex
