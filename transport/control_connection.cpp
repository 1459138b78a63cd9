/*
 * Runs one framed control channel over a TCP connection, with all mutable state touched only on a
 * serial queue. Public calls hop onto that queue through `hop` and `step`, and network callbacks
 * come back through `onQueue`; any escaping exception or error ends in `failOnce`, which makes the
 * connection terminal once, clears its buffers and timers, and cancels the network connection.
 * Outbound messages pass through the outbound buffer one frame at a time, and each send completion
 * drains the next. Inbound bytes go read by read into the frame reader and then to decoding and
 * delivery. One-shot timers live in `TimerSlot`s and the established-read timeout lives in an
 * `IdleTimer`, whose deadline moves without re-arming. `enableEncryption` switches both directions
 * to sealed frames and replays a sealed frame held back during the handshake.
 */
#include "transport/control_connection.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <variant>

#include "platform/log.h"
#include "platform/weak_callback.h"
#include "transport/local_network_endpoint_policy.h"
#include "transport/privacy_safe_network_diagnostic.h"
#include "transport/transport_parameters.h"

namespace quorvex {

namespace {

// A timer's delay, or none when the value disables it.
std::optional<std::uint64_t> timerDelayNanoseconds(std::optional<double> seconds) {
  // Absent, NaN, infinite, zero and negative values all disable the timer; 0.5 s gives 500,000,000
  // ns.
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  const double nanoseconds = *seconds * 1e9;
  // 2^64 as a double: anything this long never fires in practice.
  if (nanoseconds >= 18'446'744'073'709'551'616.0) return std::numeric_limits<std::uint64_t>::max();
  // The conversion truncates, so 1e-10 s becomes a delay of 0.
  return static_cast<std::uint64_t>(nanoseconds);
}

}  // namespace

std::string_view caseName(ControlConnectionState::Kind kind) {
  switch (kind) {
    case ControlConnectionState::Kind::failed: return "failed";
    case ControlConnectionState::Kind::setup: return "setup";
    case ControlConnectionState::Kind::waiting: return "waiting";
    case ControlConnectionState::Kind::ready: return "ready";
    case ControlConnectionState::Kind::cancelled: return "cancelled";
  }
  // Reached only for a value outside the named kinds.
  return "";
}

std::shared_ptr<platform::SerialQueue> ControlConnection::makeQueue(platform::IoContextPool& pool,
                                                                    std::string_view labelSuffix) {
  // With the suffix "host", the label is "app.quorvex.control.host".
  std::string label(ControlConnectionLimits::queueLabelPrefix);
  label += labelSuffix;
  return std::make_shared<platform::SerialQueue>(std::move(label), pool);
}

std::shared_ptr<ControlConnection> ControlConnection::accepted(std::shared_ptr<platform::Executor> queue,
                                                               std::shared_ptr<platform::TcpConnection> connection,
                                                               bool connectionAlreadyStarted,
                                                               bool requiresLocalNetworkEndpoint,
                                                               ControlConnectionTimeouts timeouts) {
  // `Token` is private, so only these factories can call the public constructor that make_shared
  // needs; every instance is therefore shared-owned, and weak_from_this works.
  return std::make_shared<ControlConnection>(Token{}, std::move(queue), std::move(connection), connectionAlreadyStarted,
                                             requiresLocalNetworkEndpoint, timeouts);
}

std::shared_ptr<ControlConnection> ControlConnection::outgoing(
    std::shared_ptr<platform::Executor> queue, platform::IoContextPool& pool, platform::HostPortEndpoint endpoint,
    ConnectionPolicy policy, const std::optional<platform::NetworkInterface>& requiredInterface,
    bool requiresLocalNetworkEndpoint, ControlConnectionTimeouts timeouts) {
  // TCP without TLS and with no delay, the policy and the interface applied.
  auto connection = platform::TcpConnection::create(pool, std::move(endpoint),
                                                    TransportParameters::tcp(policy, requiredInterface));
  // Passes false because nothing has started this connection; start() starts it on `queue_`.
  return std::make_shared<ControlConnection>(Token{}, std::move(queue), std::move(connection), false,
                                             requiresLocalNetworkEndpoint, timeouts);
}

// `initialRemoteEndpoint_` reads `connection_` after it has been moved in, which relies on
// `connection_` being declared first.
ControlConnection::ControlConnection(Token, std::shared_ptr<platform::Executor> queue,
                                     std::shared_ptr<platform::TcpConnection> connection,
                                     bool connectionAlreadyStarted, bool requiresLocalNetworkEndpoint,
                                     ControlConnectionTimeouts timeouts)
    : queue_(std::move(queue)),
      connection_(std::move(connection)),
      initialRemoteEndpoint_(connection_->endpoint()),
      connectionAlreadyStarted_(connectionAlreadyStarted),
      requiresLocalNetworkEndpoint_(requiresLocalNetworkEndpoint),
      timeouts_(timeouts) {}

// ---------------------------------------------------------------------------
// Public operations: each hops onto the queue.

void ControlConnection::hop(std::function<void(ControlConnection&)> work) {
  // The weak capture means a pending hop does not keep the connection alive; the work is dropped
  // if the owner has released it. `step` turns anything thrown into a failure.
  queue_->post([weak = weak_from_this(), work = std::move(work)] {
    if (const auto self = weak.lock()) self->step([&] { work(*self); });
  });
}

// The network connection delivers its events on the queue it was started
// with: ours, unless the caller started it. On ours they are handled at once
// rather than queued again behind later work; every event takes the same way,
// so they keep their order.
void ControlConnection::onQueue(platform::Task work) {
  // Already on the queue, so the work runs inline.
  if (queue_->isCurrent()) {
    work();
  } else {
    queue_->post(std::move(work));
  }
}

void ControlConnection::start() {
  hop([](ControlConnection& self) { self.startOnQueue(); });
}

void ControlConnection::send(ControlMessage message) {
  hop([message = std::move(message)](ControlConnection& self) { self.sendOnQueue(message); });
}

void ControlConnection::sendThenClose(ControlMessage message, double delaySeconds) {
  // Held strongly: a disconnect notice must leave even when the owner drops
  // the connection right after asking for it.
  queue_->post([self = shared_from_this(), message = std::move(message), delaySeconds] {
    self->step([&] { self->sendThenCloseOnQueue(message, delaySeconds); });
  });
}

void ControlConnection::enableEncryption(const platform::SymmetricKey& sendKey,
                                         const platform::SymmetricKey& receiveKey, std::uint32_t sendNoncePrefix,
                                         std::uint32_t receiveNoncePrefix, std::function<void()> completion) {
  // The keys are captured by value, so the caller's keys need not outlive this call.
  hop([sendKey, receiveKey, sendNoncePrefix, receiveNoncePrefix,
       completion = std::move(completion)](ControlConnection& self) {
    self.enableEncryptionOnQueue(sendKey, receiveKey, sendNoncePrefix, receiveNoncePrefix, completion);
  });
}

void ControlConnection::close() {
  hop([](ControlConnection& self) {
    // Becoming terminal first makes every later event and pending operation a no-op. The
    // `cancelled` report comes afterwards, from handleNetworkState, once the network connection
    // reports its cancellation.
    self.becomeTerminal();
    self.connection_->cancel();
  });
}

void ControlConnection::outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)> completion) {
  hop([completion = std::move(completion)](ControlConnection& self) {
    // The snapshot is taken on the queue, so its counters are consistent with the sends that have
    // been queued.
    if (completion) completion(self.outboundBuffer_.snapshot());
  });
}

platform::NetworkEndpoint ControlConnection::remoteEndpoint() const {
  // The remote endpoint comes from the current path. It falls back to the endpoint captured at
  // construction when there is no path or the path has no remote endpoint.
  const auto path = connection_->currentPath();
  if (path && path->remoteEndpoint) return *path->remoteEndpoint;
  return initialRemoteEndpoint_;
}

std::optional<platform::NetworkInterface> ControlConnection::activeInterface() const {
  const auto path = connection_->currentPath();
  if (!path || path->status != platform::PathStatus::satisfied) return std::nullopt;
  // Only an unambiguous interface is the active one.
  if (path->availableInterfaces.size() != 1) return std::nullopt;
  // Both checks passed, so exactly one interface is available and satisfied.
  return path->availableInterfaces.front();
}

std::optional<LinkKind> ControlConnection::linkKind() const {
  const auto path = connection_->currentPath();
  if (!path || path->status != platform::PathStatus::satisfied) return std::nullopt;
  // With no single interface, the check falls back to the path's interface types, wired before
  // Wi‑Fi. A path using both reports thunderboltOrEthernet.
  if (const auto interface = activeInterface()) return linkKindOf(interface);
  if (path->usesInterfaceType(platform::InterfaceType::wiredEthernet)) return LinkKind::thunderboltOrEthernet;
  if (path->usesInterfaceType(platform::InterfaceType::wifi)) return LinkKind::wifi;
  return LinkKind::other;
}

std::uint64_t ControlConnection::nowNanoseconds() const {
  return queue_->clock().nowNanoseconds();
}

// ---------------------------------------------------------------------------
// Lifecycle and network states.

template <class Work>
void ControlConnection::step(Work&& work) {
  try {
    work();
  } catch (...) {
    failOnce(ControlChannelFailure(std::current_exception()));
  }
}

void ControlConnection::startOnQueue() {
  // Repeated starts, and a start after close or failure, are ignored.
  if (hasStarted_ || isTerminal_) return;
  hasStarted_ = true;
  // State events reach the queue through `onQueue`, inline when already on it, so they stay in
  // order with other callbacks.
  connection_->setStateHandler([weak = weak_from_this()](const platform::ConnectionState& state) {
    if (const auto self = weak.lock()) {
      self->onQueue([self, state] { self->step([&] { self->handleNetworkState(state); }); });
    }
  });
  // Encryption may already be on, because an enableEncryption queued before start() runs first. In
  // that case no handshake timer is armed.
  if (!requiresEncryptedFrames_) {
    arm(&ControlConnection::handshakeTimer_, timeouts_.handshake, [](ControlConnection& self) {
      self.failOnce(ControlConnectionError::handshakeTimedOut);
    });
  }
  // Only a connection this object starts gets a ready timeout.
  if (!connectionAlreadyStarted_) {
    arm(&ControlConnection::connectionReadyTimer_, timeouts_.connectionReady, [](ControlConnection& self) {
      self.failOnce(ControlConnectionError::connectionTimedOut);
    });
    connection_->start(queue_);
  } else {
    // An already-started connection counts as ready now, which still applies the local-endpoint
    // check.
    handleReady();
  }
  // Reading begins at once. From here, each needMore in `consume` issues the next read, so at most
  // one read is outstanding.
  readNextChunk();
}

void ControlConnection::report(const ControlConnectionState& state) {
  if (onStateChange) onStateChange(state);
}

void ControlConnection::handleNetworkState(const platform::ConnectionState& state) {
  using Kind = platform::ConnectionState::Kind;
  switch (state.kind) {
    case Kind::preparing:
      report({ControlConnectionState::Kind::waiting, {}});
      return;
    case Kind::waiting: {
      // A missing error is treated as kind `other` with code 0.
      const platform::NetworkError error =
          state.error.value_or(platform::NetworkError{platform::NetworkError::Kind::other, 0, {}});
      const auto path = connection_->currentPath();
      const auto reason = path ? path->unsatisfiedReason : std::nullopt;
      platform::logControlPathWaiting(rawValue(privacySafeNetworkErrorCategory(error)),
                                      rawValue(privacySafeNetworkPathReason(reason)));
      // A local-network permission denial ends the connection with its own error. Any other
      // waiting reason is reported as waiting and left to the timers.
      if (PrivacySafeNetworkDiagnostic::isLocalNetworkDenial(error, reason)) {
        failOnce(ControlConnectionError::localNetworkPermissionDenied);
      } else {
        report({ControlConnectionState::Kind::waiting, {}});
      }
      return;
    }
    case Kind::ready:
      handleReady();
      return;
    case Kind::failed:
      // A failed network connection is reported as `failed` only, without onError.
      becomeTerminal();
      report(ControlConnectionState::failed(state.error ? std::string(platform::describe(*state.error)) : ""));
      return;
    case Kind::cancelled:
      becomeTerminal();
      report({ControlConnectionState::Kind::cancelled, {}});
      return;
  }
}

void ControlConnection::handleReady() {
  // Checked on every ready event. A non-local endpoint fails the connection and leaves the ready
  // timer to `failOnce`, which cancels it.
  if (requiresLocalNetworkEndpoint_ && !LocalNetworkEndpointPolicy::isLocal(remoteEndpoint())) {
    failOnce(ControlConnectionError::nonLocalNetworkEndpoint);
    return;
  }
  cancel(connectionReadyTimer_);
  report({ControlConnectionState::Kind::ready, {}});
}

void ControlConnection::arm(TimerSlot ControlConnection::*slot, std::optional<double> seconds,
                            void (*onFiring)(ControlConnection&)) {
  // Arming replaces whatever the slot held, so at most one task per slot is pending.
  cancel(this->*slot);
  if (isTerminal_) return;
  const auto delay = timerDelayNanoseconds(seconds);
  if (!delay) return;
  // The member pointer lets one routine serve every slot. The slot is cleared before `onFiring`
  // runs, so the handler sees the timer as fired and can arm it again.
  this->*slot = queue_->postAfter(*delay, [weak = weak_from_this(), slot, onFiring] {
    if (const auto self = weak.lock()) {
      (self.get()->*slot).reset();
      self->step([&] { onFiring(*self); });
    }
  });
}

void ControlConnection::cancel(TimerSlot& slot) {
  if (slot) slot->cancel();
  slot.reset();
}

void ControlConnection::restart(IdleTimer ControlConnection::*timer, std::optional<double> seconds,
                                void (*onExpiry)(ControlConnection&)) {
  IdleTimer& idle = this->*timer;
  // Nothing restarts once terminal. A disabled timeout stops the timer instead.
  if (isTerminal_) return;
  const auto delay = timerDelayNanoseconds(seconds);
  if (!delay) {
    stop(idle);
    return;
  }
  const std::uint64_t now = nowNanoseconds();
  // The addition saturates: when now plus delay would pass 2^64−1, the deadline is 2^64−1.
  idle.deadline = *delay > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                            : now + *delay;
  // An armed timer due no later than the deadline wakes in time to re-arm.
  if (idle.armed && idle.armedFor <= *idle.deadline) return;
  // Reached when no timer is armed or the armed one fires after the new deadline. For example, if
  // the timer was armed for t=10 s and the deadline moved to 8 s, it is cancelled and a new one is
  // armed for the full delay.
  cancel(idle.armed);
  armIdle(timer, *delay, onExpiry);
}

void ControlConnection::armIdle(IdleTimer ControlConnection::*timer, std::uint64_t delay,
                                void (*onExpiry)(ControlConnection&)) {
  IdleTimer& idle = this->*timer;
  const std::uint64_t now = nowNanoseconds();
  idle.armedFor = delay > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                          : now + delay;
  // When it fires before the deadline, it re-arms for the remainder. For example, armed for t=10 s
  // with the deadline moved to 14 s, firing at 10 s arms a 4 s timer.
  idle.armed = queue_->postAfter(delay, [weak = weak_from_this(), timer, onExpiry] {
    const auto self = weak.lock();
    if (!self) return;
    IdleTimer& fired = self.get()->*timer;
    fired.armed.reset();
    // Stopped (no deadline) or terminal: the fired task just ends.
    if (!fired.deadline || self->isTerminal_) return;
    const std::uint64_t firedAt = self->nowNanoseconds();
    if (firedAt < *fired.deadline) {
      self->armIdle(timer, *fired.deadline - firedAt, onExpiry);
      return;
    }
    // The deadline is cleared before `onExpiry`, so the timer counts as stopped while the handler
    // runs.
    fired.deadline.reset();
    onExpiry(*self);
  });
}

void ControlConnection::stop(IdleTimer& timer) {
  // The armed timer is left to fire and find nothing to do, so that a
  // restart soon after needs no new one.
  timer.deadline.reset();
}

void ControlConnection::cancelAllTimers() {
  cancel(connectionReadyTimer_);
  cancel(handshakeTimer_);
  cancel(frameReadTimer_);
  // Unlike `stop` alone, the pending task is also cancelled, since a terminal connection never
  // restarts it.
  stop(establishedReadTimer_);
  cancel(establishedReadTimer_.armed);
  cancel(heartbeatTimer_);
  cancel(gracefulCloseTimer_);
  // Ping bookkeeping is discarded along with the heartbeat timer.
  pendingHeartbeats_.clear();
}

void ControlConnection::clear() {
  isClosing_ = false;
  outboundBuffer_.removeAll();
  isOutboundSendInFlight_ = false;
  heldSealedFrameBody_.reset();
  heldInput_.clear();
}

void ControlConnection::becomeTerminal() {
  // Setting the flag first makes every callback reached during or after the cleanup see a terminal
  // connection.
  isTerminal_ = true;
  clear();
  cancelAllTimers();
}

void ControlConnection::failOnce(const ControlChannelFailure& failure) {
  // Only the first failure is logged and reported. Order: clean up, tell onError, then cancel, so
  // the error precedes the `cancelled` report.
  if (isTerminal_) return;
  platform::logControlChannelFailure(failure.details());
  becomeTerminal();
  if (onError) onError(failure);
  connection_->cancel();
}

void ControlConnection::finishGracefulClose() {
  // Both the graceful-close timer and the drained-close post can get here; whichever comes second
  // finds the connection terminal.
  if (!isClosing_ || isTerminal_) return;
  becomeTerminal();
  connection_->cancel();
}

// ---------------------------------------------------------------------------
// Sending: one frame in the network's hands at a time.

void ControlConnection::sendOnQueue(ControlMessage message) {
  if (isTerminal_ || isClosing_) return;
  // Draining is tried only if the buffer accepted the message; an overflow has already failed the
  // connection.
  if (enqueue(std::move(message))) drain();
}

bool ControlConnection::enqueue(ControlMessage message) {
  // Whether a message is sealed is fixed at enqueue time by whether the send cipher exists, so
  // messages queued before the switch stay plain.
  const auto result = outboundBuffer_.enqueue(std::move(message), sendCipher_.has_value(), nowNanoseconds());
  if (result == ControlOutboundEnqueueResult::overflow) {
    failOnce(ControlConnectionError::outboundQueueOverflow);
    return false;
  }
  return true;
}

void ControlConnection::drain() {
  // A send already in flight means its completion will call drain again.
  if (isTerminal_ || isOutboundSendInFlight_) return;
  const auto item = outboundBuffer_.dequeue(nowNanoseconds());
  if (!item) return;
  Bytes frame;
  try {
    // A frame that cannot be built, for example a sealing error, fails the connection.
    frame = makeFrame(item->message, item->requiresEncryption, payloadCodec_, sendCipher_);
  } catch (...) {
    failOnce(ControlChannelFailure(std::current_exception()));
    return;
  }
  isOutboundSendInFlight_ = true;
  // The completion returns through `onQueue` and is dropped once the connection is gone.
  connection_->send(std::move(frame), [weak = weak_from_this()](std::optional<platform::NetworkError> error) {
    if (const auto self = weak.lock()) {
      self->onQueue([self, error = std::move(error)] { self->step([&] { self->handleSendCompletion(error); }); });
    }
  });
}

void ControlConnection::handleSendCompletion(const std::optional<platform::NetworkError>& error) {
  if (isTerminal_) return;
  // Cleared before any other step, so the `drain` below can send the next frame.
  isOutboundSendInFlight_ = false;
  if (error) {
    failOnce(*error);
    return;
  }
  if (isClosing_ && outboundBuffer_.isEmpty()) {
    const auto delay = timerDelayNanoseconds(ControlConnectionLimits::drainedCloseDelaySeconds);
    // The drained-close delay is positive, so `*delay` has a value. The posted task is not kept
    // and cannot be cancelled; it holds the connection weakly, and the guard in
    // finishGracefulClose ignores it if the close timer already ran.
    queue_->postAfter(*delay, platform::weakCallback(shared_from_this(), &ControlConnection::finishGracefulClose));
    return;
  }
  drain();
}

void ControlConnection::sendThenCloseOnQueue(ControlMessage message, double delaySeconds) {
  // A second sendThenClose, or one after close, is ignored.
  if (isTerminal_ || isClosing_) return;
  isClosing_ = true;
  cancel(heartbeatTimer_);
  pendingHeartbeats_.clear();
  // Heartbeats stop and queued continuous input is dropped, so the closing message is not stuck
  // behind them.
  outboundBuffer_.purgeContinuousInput();
  if (!enqueue(std::move(message))) return;
  // An unusable delay such as NaN, infinity or 0 falls back to 0.5 s.
  const bool delayIsUsable = std::isfinite(delaySeconds) && delaySeconds > 0;
  arm(&ControlConnection::gracefulCloseTimer_,
      delayIsUsable ? delaySeconds : ControlConnectionLimits::defaultGracefulCloseDelaySeconds,
      [](ControlConnection& self) { self.finishGracefulClose(); });
  drain();
}

void ControlConnection::enableEncryptionOnQueue(const platform::SymmetricKey& sendKey,
                                                const platform::SymmetricKey& receiveKey,
                                                std::uint32_t sendNoncePrefix, std::uint32_t receiveNoncePrefix,
                                                const std::function<void()>& completion) {
  if (isTerminal_) return;
  // Both ciphers start at sequence 0 with their own nonce prefixes.
  sendCipher_.emplace(sendKey, sendNoncePrefix, 0);
  receiveCipher_.emplace(receiveKey, receiveNoncePrefix, 0);
  requiresEncryptedFrames_ = true;
  // The handshake ends here. The established-read timeout restarts, and the heartbeat begins.
  cancel(handshakeTimer_);
  armEstablishedReadTimer();
  scheduleHeartbeat();
  if (completion) completion();
  // The held body is moved out and reset before decoding, so `readNextChunk` is no longer blocked.
  // The bytes after it are consumed only if decoding did not fail the connection.
  if (heldSealedFrameBody_) {
    const Bytes body = std::move(*heldSealedFrameBody_);
    heldSealedFrameBody_.reset();
    const Bytes rest = std::move(heldInput_);
    heldInput_.clear();
    if (handleFrameBody(body)) consume(rest, heldInputEndsStream_);
  }
}

// ---------------------------------------------------------------------------
// Receiving: a length field, then its body, each in as many reads as it takes.

void ControlConnection::readNextChunk() {
  // No read is issued while a sealed frame waits for the switch.
  if (isTerminal_ || heldSealedFrameBody_) return;
  // Asks for at least 1 byte and at most the larger of the frame's missing bytes and 4096; 10,000
  // missing bytes allow one 10,000-byte read.
  connection_->receive(1, std::max(frameReader_.missingByteCount(), ControlConnectionLimits::readChunkBytes),
                       [weak = weak_from_this()](Bytes data, bool isComplete,
                                                 std::optional<platform::NetworkError> error) {
                         if (const auto self = weak.lock()) {
                           self->onQueue([self, data = std::move(data), isComplete, error = std::move(error)] {
                             self->step([&] { self->handleReceived(data, isComplete, error); });
                           });
                         }
                       });
}

void ControlConnection::handleReceived(const Bytes& data, bool isComplete,
                                       const std::optional<platform::NetworkError>& error) {
  if (isTerminal_) return;
  // A read error also stops the partial-frame timer before failing.
  if (error) {
    cancel(frameReadTimer_);
    failOnce(*error);
    return;
  }
  consume(data, isComplete);
}

void ControlConnection::consume(ByteView input, bool streamEnded) {
  while (!isTerminal_) {
    ControlFrameReader::Step step;
    try {
      // Anything the reader throws, such as an unacceptable frame, fails the connection.
      step = frameReader_.consume(input, requiresEncryptedFrames_);
    } catch (...) {
      failOnce(ControlChannelFailure(std::current_exception()));
      return;
    }
    switch (step.kind) {
      // A length was read; the loop continues for the body.
      case ControlFrameReader::Step::Kind::lengthAccepted:
        continue;
      case ControlFrameReader::Step::Kind::needMore:
        // All of `input` is taken.
        if (streamEnded) {
          cancel(frameReadTimer_);
          failOnce(ControlConnectionError::connectionClosed);
          return;
        }
        // Silence is measured inside a frame only, from its last byte; the
        // wait for the next frame's first byte belongs to the handshake and
        // established timers.
        if (frameReader_.isInsideFrame()) {
          armFrameReadTimer();
        } else {
          cancel(frameReadTimer_);
        }
        readNextChunk();
        return;
      case ControlFrameReader::Step::Kind::bodyComplete:
        if (isHandshakeInProgress() && isSealedFrameBody(step.body)) {
          // The peer switched first: its first sealed frame overtook our own
          // switch, which the handshake is about to make. Reading waits for
          // it, and so does what came after the frame.
          cancel(frameReadTimer_);
          heldSealedFrameBody_ = std::move(step.body);
          // `input` only views the caller's data, so the remaining bytes are copied to survive
          // until the switch.
          heldInput_.assign(input.begin(), input.end());
          heldInputEndsStream_ = streamEnded;
          return;
        }
        // A false return means the connection is terminal, so the loop stops.
        if (!handleFrameBody(step.body)) return;
        continue;
    }
  }
}

bool ControlConnection::isHandshakeInProgress() const {
  // True only while plaintext is still expected and the handshake timer is pending.
  return !isTerminal_ && !requiresEncryptedFrames_ && handshakeTimer_.has_value();
}

bool ControlConnection::handleFrameBody(const Bytes& body) {
  std::optional<ControlMessage> message;
  try {
    message = decodeFrameBody(body, requiresEncryptedFrames_, receiveCipher_, payloadCodec_);
  } catch (...) {
    failOnce(ControlChannelFailure(std::current_exception()));
    return false;
  }
  // Every decoded frame restarts the established-read timeout, whether or not it is a heartbeat.
  armEstablishedReadTimer();
  deliver(*message);
  // A callback inside `deliver` may fail or close the connection, so the result reports whether
  // reading should continue.
  return !isTerminal_;
}

void ControlConnection::deliver(const ControlMessage& message) {
  const bool isHeartbeat = std::holds_alternative<ControlMessage::Ping>(message.kind) ||
                           std::holds_alternative<ControlMessage::Pong>(message.kind);
  // Pings and pongs are consumed here only once encrypted; before that they reach onMessage like
  // any other message.
  if (requiresEncryptedFrames_ && isHeartbeat) {
    handleHeartbeat(message);
  } else if (onMessage) {
    onMessage(message);
  }
}

void ControlConnection::armFrameReadTimer() {
  // The timeout is the silence allowed inside a partly received frame. Each `needMore` inside a
  // frame re-arms it.
  arm(&ControlConnection::frameReadTimer_, timeouts_.frameReadIdle,
      [](ControlConnection& self) { self.failOnce(ControlConnectionError::readTimedOut); });
}

void ControlConnection::armEstablishedReadTimer() {
  // The timer runs until established-read-idle passes with no decoded frame.
  restart(&ControlConnection::establishedReadTimer_, timeouts_.establishedReadIdle,
          [](ControlConnection& self) { self.failOnce(ControlConnectionError::establishedReadIdleTimedOut); });
}

}  // namespace quorvex
