// One control channel between a host and a receiver: control messages in
// frames over one TCP connection, in both directions, guarded by timers,
// switched to sealed frames once pairing has produced session keys, and kept
// alive by a heartbeat from then on. Host and receiver run the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/control/control_message.h"
#include "core/pairing/ordered_session_cipher.h"
#include "platform/bytes.h"
#include "platform/crypto.h"
#include "platform/executor.h"
#include "platform/network_endpoint.h"
#include "platform/network_interfaces.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/connection_policy.h"
#include "transport/control_connection_error.h"
#include "transport/control_frame.h"
#include "transport/control_outbound_queue.h"
#include "transport/control_payload_codec.h"
#include "transport/link_kind.h"

namespace quorvex {

struct ControlConnectionLimits {
  static constexpr std::string_view queueLabelPrefix = "app.quorvex.control.";
  // A graceful close without a usable delay of its own.
  static constexpr double defaultGracefulCloseDelaySeconds = 0.5;
  // After the last queued frame has left, a graceful close waits this long
  // so the peer can read it before the end of the stream.
  static constexpr double drainedCloseDelaySeconds = 0.1;
  // Pings that may wait for their pong; a further ping forgets the oldest.
  static constexpr std::size_t maximumPendingHeartbeats = 4;
  // Longer round trips say nothing useful about the link and are not reported.
  static constexpr double maximumRoundTripMilliseconds = 60'000;
  // A read takes what has arrived up to this much, or the rest of a longer
  // frame: a frame that arrived whole is read once, length and body together.
  static constexpr std::size_t readChunkBytes = 4096;
};

// What a connection reports to its owner. `failureDescription` is the
// network's text of a failed connection and empty for every other kind.
struct ControlConnectionState {
  enum class Kind { failed, setup, waiting, ready, cancelled };
  Kind kind = Kind::setup;
  std::string failureDescription;

  static ControlConnectionState failed(std::string description) { return {Kind::failed, std::move(description)}; }
  friend bool operator==(const ControlConnectionState&, const ControlConnectionState&) = default;
};
std::string_view caseName(ControlConnectionState::Kind kind);

// In seconds. A value that is not both finite and greater than zero, like an
// absent one, disables its timer.
struct ControlConnectionTimeouts {
  // From start() until the network connection is ready.
  double connectionReady;
  // From start() until encryption is turned on.
  double handshake;
  // Silence while a frame is partly received.
  double frameReadIdle;
  // Between pings once encrypted.
  std::optional<double> heartbeatInterval;
  // Silence after the last decoded frame, before as after encryption.
  std::optional<double> establishedReadIdle;

  friend bool operator==(const ControlConnectionTimeouts&, const ControlConnectionTimeouts&) = default;
};

// All state lives on the private queue given at creation; the public
// operations hop onto it and return at once, in call order. The callbacks run
// there, synchronously: an owner must keep them short and re-dispatch to its
// own queue, and an operation called from inside one runs after it. Every
// ending is reported once: a failure as onError and then `cancelled`, a close
// as `cancelled`, a failed network connection as `failed` alone.
class ControlConnection final : public std::enable_shared_from_this<ControlConnection> {
 public:
  static constexpr std::uint32_t maximumUnencryptedFrameLength = ControlFrameLimits::maximumUnencryptedFrameLength;
  static constexpr std::uint32_t maximumEncryptedFrameLength = ControlFrameLimits::maximumEncryptedFrameLength;

  using StateHandler = std::function<void(const ControlConnectionState&)>;
  using MessageHandler = std::function<void(const ControlMessage&)>;
  using ErrorHandler = std::function<void(const ControlChannelFailure&)>;
  using RoundTripHandler = std::function<void(double milliseconds)>;

  // A connection's private queue, labelled "app.quorvex.control." and the suffix.
  static std::shared_ptr<platform::SerialQueue> makeQueue(platform::IoContextPool& pool,
                                                          std::string_view labelSuffix);

  // A connection that a listener accepted. `connectionAlreadyStarted`: its
  // creator has started it, on `queue`, so start() treats it as ready at once.
  static std::shared_ptr<ControlConnection> accepted(std::shared_ptr<platform::Executor> queue,
                                                     std::shared_ptr<platform::TcpConnection> connection,
                                                     bool connectionAlreadyStarted, bool requiresLocalNetworkEndpoint,
                                                     ControlConnectionTimeouts timeouts);
  // An outgoing connection over TCP with no delay, the policy and the
  // required interface applied; not started.
  static std::shared_ptr<ControlConnection> outgoing(std::shared_ptr<platform::Executor> queue,
                                                     platform::IoContextPool& pool,
                                                     platform::HostPortEndpoint endpoint, ConnectionPolicy policy,
                                                     const std::optional<platform::NetworkInterface>& requiredInterface,
                                                     bool requiresLocalNetworkEndpoint,
                                                     ControlConnectionTimeouts timeouts);

  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;

  // Set by the owner before start() and left alone afterwards.
  StateHandler onStateChange;
  // Every decoded message the connection does not consume itself (once
  // encrypted it answers pings and measures pongs).
  MessageHandler onMessage;
  ErrorHandler onError;
  RoundTripHandler onRoundTripMeasurement;

  // Only the first call counts, and none after close().
  void start();
  // Dropped without a report once the connection is terminal or closing.
  void send(ControlMessage message);
  // Sends `message` last and closes after the network has taken it, or after
  // `delaySeconds` (0.5 s when not finite and positive), whichever is first.
  // Pending continuous input is discarded. The hop keeps the connection
  // alive, so the notice leaves even if the owner lets go at once.
  void sendThenClose(ControlMessage message, double delaySeconds);
  // Installs both ciphers at sequence 0: messages queued from now on are
  // sealed, and only sealed frames are accepted. The completion runs on the
  // queue, and not at all once the connection is terminal. A sealed frame
  // that the peer sent after switching first, while the handshake timer was
  // still running, has been held back unread; it is opened and delivered
  // right after the completion.
  void enableEncryption(const platform::SymmetricKey& sendKey, const platform::SymmetricKey& receiveKey,
                        std::uint32_t sendNoncePrefix, std::uint32_t receiveNoncePrefix,
                        std::function<void()> completion = {});
  void close();
  // The outbound queue's counters, handed to `completion` on the queue.
  void outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)> completion);

  // Read from the network connection's current path on the calling thread.
  platform::NetworkEndpoint remoteEndpoint() const;
  std::optional<platform::NetworkInterface> activeInterface() const;
  std::optional<LinkKind> linkKind() const;

  const ControlConnectionTimeouts& timeouts() const { return timeouts_; }

 private:
  struct Token {};

 public:
  ControlConnection(Token, std::shared_ptr<platform::Executor> queue,
                    std::shared_ptr<platform::TcpConnection> connection, bool connectionAlreadyStarted,
                    bool requiresLocalNetworkEndpoint, ControlConnectionTimeouts timeouts);

 private:
  // Present while the timer is armed and has not fired.
  using TimerSlot = std::optional<platform::TaskHandle>;

  // Runs `work` on the queue while the connection lives.
  void hop(std::function<void(ControlConnection&)> work);
  // One step on the queue: whatever escapes it (an allocation failure, an
  // owner's callback that throws) fails the connection with that error, so
  // that no half-done step is left behind and the owner hears of the end.
  template <class Work>
  void step(Work&& work);
  std::uint64_t nowNanoseconds() const;

  void startOnQueue();
  void handleNetworkState(const platform::ConnectionState& state);
  void report(const ControlConnectionState& state);
  void handleReady();

  // Arms the timer of `slot`: `onFiring` runs after `seconds` unless the
  // timer is cancelled or armed again first. Nothing is armed once terminal.
  void arm(TimerSlot ControlConnection::*slot, std::optional<double> seconds, void (*onFiring)(ControlConnection&));
  static void cancel(TimerSlot& slot);

  // The established-read timeout, which every frame restarts. Restarting
  // only moves the deadline: the one timer armed, when it fires early, arms
  // itself again for the rest, so a busy channel does not make and cancel a
  // timer for every frame.
  struct IdleTimer {
    std::optional<std::uint64_t> deadline;  // none while stopped
    TimerSlot armed;
    std::uint64_t armedFor = 0;
  };
  void restart(IdleTimer ControlConnection::*timer, std::optional<double> seconds,
               void (*onExpiry)(ControlConnection&));
  void armIdle(IdleTimer ControlConnection::*timer, std::uint64_t delay, void (*onExpiry)(ControlConnection&));
  static void stop(IdleTimer& timer);
  void cancelAllTimers();
  void clear();
  void failOnce(const ControlChannelFailure& failure);
  template <class Error>
  void failOnce(Error error) {
    failOnce(ControlChannelFailure::of(std::move(error)));
  }
  void becomeTerminal();
  void finishGracefulClose();

  void sendOnQueue(ControlMessage message);
  // False when the buffer refused the message and the connection failed.
  bool enqueue(ControlMessage message);
  void drain();
  void handleSendCompletion(const std::optional<platform::NetworkError>& error);
  void sendThenCloseOnQueue(ControlMessage message, double delaySeconds);
  void enableEncryptionOnQueue(const platform::SymmetricKey& sendKey, const platform::SymmetricKey& receiveKey,
                               std::uint32_t sendNoncePrefix, std::uint32_t receiveNoncePrefix,
                               const std::function<void()>& completion);

  void onQueue(platform::Task work);
  void readNextChunk();
  void handleReceived(const Bytes& data, bool isComplete, const std::optional<platform::NetworkError>& error);
  bool isHandshakeInProgress() const;
  // Every frame in `input`, in order, then the next read; stops at a failure
  // or at a frame held for the switch, keeping what follows it.
  void consume(ByteView input, bool streamEnded);
  // False when the body failed the connection.
  bool handleFrameBody(const Bytes& body);
  void deliver(const ControlMessage& message);
  void armFrameReadTimer();
  void armEstablishedReadTimer();

  // The heartbeat.
  void scheduleHeartbeat();
  void sendHeartbeatPing();
  void handleHeartbeat(const ControlMessage& message);

  const std::shared_ptr<platform::Executor> queue_;
  const std::shared_ptr<platform::TcpConnection> connection_;
  const platform::NetworkEndpoint initialRemoteEndpoint_;
  const bool connectionAlreadyStarted_;
  const bool requiresLocalNetworkEndpoint_;
  const ControlConnectionTimeouts timeouts_;
  const ControlPayloadCodec payloadCodec_{};

  // Everything below only on the queue.
  std::optional<OrderedSessionCipher> sendCipher_;
  std::optional<OrderedSessionCipher> receiveCipher_;
  bool requiresEncryptedFrames_ = false;
  bool hasStarted_ = false;
  bool isTerminal_ = false;
  bool isClosing_ = false;
  TimerSlot connectionReadyTimer_;
  TimerSlot handshakeTimer_;
  TimerSlot frameReadTimer_;
  IdleTimer establishedReadTimer_;
  TimerSlot heartbeatTimer_;
  TimerSlot gracefulCloseTimer_;
  std::uint64_t heartbeatSequence_ = 0;
  std::map<std::uint64_t, std::uint64_t> pendingHeartbeats_;
  ControlOutboundMessageBuffer outboundBuffer_;
  bool isOutboundSendInFlight_ = false;
  ControlFrameReader frameReader_;
  // The peer's first sealed frame when it overtook our own switch to
  // encryption during the handshake; reading waits until the switch.
  std::optional<Bytes> heldSealedFrameBody_;
  // The bytes read after the held frame, and whether the stream ended there.
  Bytes heldInput_;
  bool heldInputEndsStream_ = false;
};

}  // namespace quorvex
