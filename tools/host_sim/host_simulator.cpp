/*
 * Runs a scripted host over HostPairingSession, with a shared Core holding the inbox, session,
 * paired peer and clock-synchronization service under one mutex. Session callbacks set in connect
 * hold Core weakly: they fill the inbox, and Core::handle reacts on the session's queue to clock
 * replies, acknowledgements, window-transfer and key-frame requests. pair and beginStream block
 * through await until an inbox predicate holds, the session ends or the deadline passes;
 * runClockSync polls between probes. The order is connect, pair, then beginStream; runClockSync
 * also needs the device session that beginStream records when it does not use beginStream.
 */
#include "tools/host_sim/host_simulator.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/clock/clock_synchronization_service.h"
#include "core/clock/device_clock_messages.h"
#include "platform/failure.h"
#include "platform/tcp.h"
#include "tools/host_sim/host_video_stream.h"
#include "transport/cursor_datagram_transport.h"
#include "transport/host_pairing_session.h"
#include "transport/pairing_channel.h"
#include "transport/transport_parameters.h"
#include "transport/video_datagram_sender.h"

namespace quorvex::tools {
namespace {

using Clock = std::chrono::steady_clock;

// Probes far enough apart that a handful spans the estimator's minimum
// observation time, close enough that a run takes well under a second.
constexpr auto clockProbeInterval = std::chrono::milliseconds(25);
// Refresh-rate cap for the streamed display mode; beginStream takes the smaller of it and the
// receiver's maximum, so a 120 Hz receiver is streamed at 60 and a 30 Hz one at 30.
constexpr std::int64_t highestStreamedRefreshRate = 60;

ClockSynchronizationConfiguration clockConfiguration() {
  return ClockSynchronizationConfiguration{16, 8, 30'000'000'000, 120'000'000'000, 0.5};
}

// Milliseconds left until `deadline`, truncated and clamped at zero: 2.7 ms left gives 2 ms, and a
// passed deadline gives 0 rather than a negative wait.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

// What the session's callbacks touch; they hold it weakly, so a late callback
// after the simulator is gone does nothing.
struct HostSimulator::Core {
  explicit Core(HostSimulatorOptions options) : options(std::move(options)), clock(clockConfiguration()) {}

  const HostSimulatorOptions options;
  HostInbox inbox;
  // Set by handle on the session's queue and cleared by the driver thread in beginStream and
  // streamFrames, so it is atomic instead of living under the mutex.
  std::atomic<bool> keyFrameRequested{false};

  mutable std::mutex mutex;
  // Under the mutex.
  std::shared_ptr<HostPairingSession> session;
  std::optional<PairedPeer> peer;
  ClockSynchronizationService clock;
  std::optional<DeviceSessionRequest> sessionRequest;
  std::optional<ClockSynchronizationUpdate> latestClockUpdate;

  // Copies the session pointer under the mutex and sends after releasing it, so the mutex is not
  // held across the session's send. With no session, before connect or once the destructor has
  // taken it, the message is dropped.
  void sendSealed(ControlMessage message) {
    std::shared_ptr<HostPairingSession> current;
    {
      std::lock_guard lock(mutex);
      current = session;
    }
    if (current) current->sendSecureMessage(std::move(message));
  }

  // On the session's queue: what a host does on its own when the receiver speaks.
  void handle(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
    // The hook runs before the host reacts and before the message reaches the inbox, so a driver
    // waiting on the inbox sees the message only after the hook has run.
    if (options.onMessage) options.onMessage(message);
    if (const auto* reply = std::get_if<ControlMessage::DeviceClockReply>(&message.kind)) {
      publishClockFit(reply->_0, receivedAtNanoseconds);
    } else if (const auto* acknowledgement = std::get_if<ControlMessage::DeviceClockAcknowledgement>(&message.kind)) {
      std::lock_guard lock(mutex);
      try {
        clock.acknowledge(acknowledgement->_0);
      } catch (const std::exception&) {
        // An acknowledgement of an older calibration settles nothing.
      }
    } else if (const auto* request = std::get_if<ControlMessage::WindowTransferRequest>(&message.kind)) {
      if (options.windowTransferOutcome) {
        sendSealed(ControlMessage::WindowTransferResponse{WindowTransferResponse{
            request->_0.id, request->_0.receiverID, request->_0.destination, *options.windowTransferOutcome}});
      }
    } else if (std::holds_alternative<ControlMessage::RequestKeyFrame>(message.kind)) {
      keyFrameRequested = true;
    }
    // Recorded last, so by the time a waiter sees the message, any reply above has already been
    // handed to the session.
    inbox.addMessage(message, receivedAtNanoseconds);
  }

  // Feeds a clock reply to the estimator under the mutex; when that completes a fit, the update is
  // kept as the latest and published to the receiver as a calibration.
  void publishClockFit(const DeviceClockReply& reply, std::uint64_t receivedAtNanoseconds) {
    std::optional<ClockSynchronizationUpdate> update;
    {
      std::lock_guard lock(mutex);
      try {
        update = clock.ingestReply(reply, receivedAtNanoseconds);
      } catch (const std::exception&) {
        // A reply of another run or an unusable exchange: the run goes on.
        return;
      }
      // Only non-empty updates replace the latest, so clockUpdate keeps the last fit across
      // replies that complete none.
      if (update) latestClockUpdate = update;
    }
    if (update) {
      // Sent after the lock is released: sendSealed takes the same mutex, which is not recursive.
      sendSealed(ControlMessage::DeviceClock{DeviceClockControlCalibration{DeviceClockCalibration{
          update->sessionID, update->nodeID, update->generation, update->calibrationID, update->mapping}}});
    }
  }
};

struct HostSimulator::Stream {
  HostStream description;
  std::unique_ptr<HostVideoStream> video;
  std::shared_ptr<CursorDatagramSender> cursor;
  std::shared_ptr<DatagramImpairmentRelay> videoRelay;
  std::shared_ptr<DatagramImpairmentRelay> cursorRelay;

  void stop() {
    if (video) video->stop();
    if (cursor) cursor->stop();
    if (videoRelay) videoRelay->stop();
    if (cursorRelay) cursorRelay->stop();
  }
};

HostSimulator::HostSimulator(HostSimulatorOptions options) : core_(std::make_shared<Core>(std::move(options))) {}

HostSimulator::~HostSimulator() {
  if (stream_) stream_->stop();
  std::shared_ptr<HostPairingSession> session;
  {
    std::lock_guard lock(core_->mutex);
    // Moving out leaves Core's session empty, so sendSealed from any callback still queued finds
    // nothing to send on.
    session = std::move(core_->session);
  }
  if (session) session->cancel();
  session.reset();
  // Whatever the session's queue still holds runs before the pool goes.
  if (sessionQueue_) sessionQueue_->sync([] {});
}

void HostSimulator::connect(const std::string& host, std::uint16_t port) {
  // tcp_ is set only by connect, so a second call fails before anything is replaced.
  if (tcp_) fail(HostSimulatorError::alreadyConnected);
  host_ = host;
  sessionQueue_ = std::make_shared<platform::SerialQueue>("app.quorvex.pairing.host", pool_);
  controlQueue_ = ControlConnection::makeQueue(pool_, "host-sim");
  // Made here rather than inside the control connection, so that raw frames
  // can be written onto the same stream.
  tcp_ = platform::TcpConnection::create(pool_, platform::HostPortEndpoint{host, port},
                                         TransportParameters::tcp(ConnectionPolicy::automatic, std::nullopt));
  auto control = ControlConnection::accepted(controlQueue_, tcp_, false, false, core_->options.timeouts);
  auto session = HostPairingSession::create(makePairingChannel(std::move(control)), sessionQueue_, workers_,
                                            core_->options.hostID, core_->options.hostName, core_->options.identity,
                                            core_->options.trustedReceiverKeys,
                                            core_->options.requiresTrustedResumption);
  const std::weak_ptr<Core> weak = core_;
  session->onStateChange = [weak](const PairingSessionState& state) {
    // Paired is recorded with the peer it brings, in onPaired right after.
    if (std::holds_alternative<PairingSessionState::Paired>(state.value)) return;
    if (const auto core = weak.lock()) core->inbox.addState(state);
  };
  session->onPaired = [weak](const PairedPeer& peer) {
    const auto core = weak.lock();
    if (!core) return;
    {
      std::lock_guard lock(core->mutex);
      core->peer = peer;
    }
    // Added only after the peer is stored, so pair, on seeing Paired, finds it through
    // requirePeer.
    core->inbox.addState(PairingSessionState{PairingSessionState::Paired{peer.id, peer.name}});
  };
  session->onSecureMessageWithReceiveTime = [weak](const DeviceID&, const ControlMessage& message,
                                                   std::uint64_t receivedAtNanoseconds) {
    // Each sealed message, with its receive time, goes through handle on the session's queue.
    if (const auto core = weak.lock()) core->handle(message, receivedAtNanoseconds);
  };
  session->onTerminated = [weak](const std::string& reason) {
    if (const auto core = weak.lock()) core->inbox.addTermination(reason);
  };
  {
    // Published before start, so replies that handle sends for the earliest messages find the
    // session.
    std::lock_guard lock(core_->mutex);
    core_->session = session;
  }
  session->start();
}

// Acts on each recorded state once, in order, keeping `handled` as an index into the state list
// while re-reading snapshots. With states [S, AwaitingCodeEntry] the code is asked once and
// handled ends at 2; a wrong-code Failed landing next, at index 2, asks again.
PairedPeer HostSimulator::pair(const CodeSource& code, std::chrono::milliseconds timeout) {
  std::shared_ptr<HostPairingSession> session;
  {
    std::lock_guard lock(core_->mutex);
    session = core_->session;
  }
  if (!session) fail(HostSimulatorError::notConnected);
  const Clock::time_point deadline = Clock::now() + timeout;
  std::size_t handled = 0;
  while (true) {
    // Returns once a new state is recorded; throws sessionEnded or timedOut otherwise.
    await([&](const HostInboxContents& contents) { return contents.states.size() > handled; }, deadline);
    const std::vector<PairingSessionState> states = core_->inbox.snapshot().states;
    for (; handled < states.size(); ++handled) {
      const PairingSessionState& state = states[handled];
      std::optional<std::string> receiverName;
      if (const auto* entry = std::get_if<PairingSessionState::AwaitingCodeEntry>(&state.value)) {
        receiverName = entry->peerName;
      } else if (state == PairingSessionState{PairingSessionState::Failed{
                              std::string(HostPairingSession::wrongCodeText)}}) {
        // The host goes on after a wrong code while attempts remain.
        receiverName = "";
      } else if (std::holds_alternative<PairingSessionState::Paired>(state.value)) {
        return requirePeer();
      }
      if (!receiverName) continue;
      // A wrong code is asked about with an empty receiver name, as the failure names none.
      const std::optional<std::string> typed = code(*receiverName);
      if (!typed) {
        session->cancel();
        fail(HostSimulatorError::pairingCancelled);
      }
      session->submitCode(*typed);
    }
  }
}

void HostSimulator::send(ControlMessage message) { core_->sendSealed(std::move(message)); }

void HostSimulator::sendRawFrame(Bytes frame) {
  if (!tcp_) fail(HostSimulatorError::notConnected);
  // On the connection's own queue, where its frames are written whole.
  controlQueue_->post([tcp = tcp_, frame = std::move(frame)]() mutable {
    tcp->send(std::move(frame), [](std::optional<platform::NetworkError>) {});
  });
}

void HostSimulator::close(std::string_view notice) {
  std::lock_guard lock(core_->mutex);
  if (core_->session) core_->session->close(notice);
}

HostInbox& HostSimulator::inbox() { return core_->inbox; }

std::optional<PairedPeer> HostSimulator::peer() const {
  std::lock_guard lock(core_->mutex);
  return core_->peer;
}

PairedPeer HostSimulator::requirePeer() const {
  std::optional<PairedPeer> paired = peer();
  if (!paired) fail(HostSimulatorError::notPaired);
  return *paired;
}

// The predicate is checked first, so contents that satisfy it count as success even when the
// session has also ended.
void HostSimulator::await(const HostInbox::Predicate& predicate, Clock::time_point deadline) {
  bool ended = false;
  const bool held = core_->inbox.waitFor(
      [&](const HostInboxContents& contents) {
        if (predicate(contents)) return true;
        // `ended` keeps the outcome of the last evaluation, the one that stopped the wait or ran
        // at its timeout.
        ended = contents.terminationReason.has_value();
        return ended;
      },
      remaining(deadline));
  // Checked before `held`: an ended session also makes the wrapped predicate true.
  if (ended) fail(HostSimulatorError::sessionEnded);
  if (!held) fail(HostSimulatorError::timedOut);
}

std::uint64_t HostSimulator::now() const {
  // Before connect there is no session queue, so the system monotonic clock is read instead.
  return sessionQueue_ ? sessionQueue_->clock().nowNanoseconds() : platform::SystemMonotonicClock().nowNanoseconds();
}

HostStream HostSimulator::beginStream(const HostStreamStart& start, std::chrono::milliseconds timeout) {
  const PairedPeer paired = requirePeer();
  const Clock::time_point deadline = Clock::now() + timeout;
  // Messages recorded before this index are skipped, so a descriptor or receiverReady left from an
  // earlier stream is not taken for this one.
  const std::size_t from = core_->inbox.messageCount();
  if (start.useBeginStreamMessage) {
    {
      std::lock_guard lock(core_->mutex);
      // Cleared so runClockSync fails with noDeviceSession instead of probing with an older
      // request's id.
      core_->sessionRequest.reset();
    }
    send(ControlMessage::BeginStream{paired.id});
  } else {
    const DeviceSessionRequest request{Uuid::random(), paired.id, start.roles};
    {
      std::lock_guard lock(core_->mutex);
      core_->sessionRequest = request;
    }
    send(ControlMessage::BeginDeviceSession{request});
  }

  // The video path is announced as a descriptor followed by receiverReady;
  // the cursor channel names the same token on its own schedule.
  std::optional<ReceiverDescriptor> descriptor;
  std::optional<ControlMessage::ReceiverReady> ready;
  await(
      [&](const HostInboxContents& contents) {
        // Scans until the first receiverReady, keeping the last descriptor before it: [descriptor
        // A, descriptor B, receiverReady] gives B. Both results persist across re-runs of the
        // predicate.
        for (std::size_t i = from; i < contents.messages.size() && !ready; ++i) {
          const auto& kind = contents.messages[i].message.kind;
          if (const auto* sent = std::get_if<ControlMessage::ReceiverDescriptor>(&kind)) descriptor = sent->_0;
          if (const auto* sent = std::get_if<ControlMessage::ReceiverReady>(&kind)) ready = *sent;
        }
        return ready && descriptor;
      },
      deadline);
  std::optional<std::uint16_t> cursorPort;
  // This wait shares the stream's deadline, so with no cursor channel it uses up the remaining
  // time before going on without one; only timedOut is swallowed.
  try {
    await(
        [&](const HostInboxContents& contents) {
          // The last cursor channel naming this token wins; one naming another token is ignored.
          for (std::size_t i = from; i < contents.messages.size(); ++i) {
            const auto* sent = std::get_if<ControlMessage::CursorChannelReady>(&contents.messages[i].message.kind);
            if (sent && sent->videoSessionToken == ready->videoSessionToken) cursorPort = sent->cursorPort;
          }
          return cursorPort.has_value();
        },
        deadline);
  } catch (const Failure<HostSimulatorError>& failure) {
    // A receiver without a cursor channel still shows the picture.
    if (failure.error() != HostSimulatorError::timedOut) throw;
  }

  const ReceiverCapabilities& capabilities = descriptor->capabilities;
  const VideoCodec codec = start.codec.value_or(capabilities.supportsHEVC ? VideoCodec::hevc : VideoCodec::h264);
  const DisplayMode mode{start.pixelWidth, start.pixelHeight, 1.0,
                         std::min(capabilities.maximumRefreshRate, highestStreamedRefreshRate)};
  const StreamConfiguration configuration{Uuid::random(),       descriptor->id,           mode,
                                          codec,                start.targetBitrate,      ready->videoPort,
                                          ready->videoSessionToken, VideoColorMode::sdr};
  // Validated before the running stream is stopped, so a stream the receiver cannot take leaves
  // the previous one going.
  configuration.validate(capabilities);

  if (stream_) stream_->stop();
  auto stream = std::make_unique<Stream>();
  stream->description = HostStream{*descriptor, configuration, cursorPort};
  const platform::SymmetricKey& videoKey = paired.sessionKeys.hostToReceiverVideo;
  const std::optional<DatagramImpairment>& impairment = core_->options.impairment;
  // Where datagrams for `port` go: the receiver itself, or a relay in front of it.
  const auto route = [&](std::uint16_t port, std::uint64_t seedOffset,
                         std::shared_ptr<DatagramImpairmentRelay>& relay) -> platform::HostPortEndpoint {
    // No impairment: datagrams go straight to the receiver's port.
    if (!impairment) return {host_, port};
    DatagramImpairment seeded = *impairment;
    // Offsets 0 for video and 1 for cursor give the two relays distinct seeds from one configured
    // seed: seed 7 gives 7 and 8.
    seeded.seed += seedOffset;
    // The relay is stored in the stream through `relay`, so Stream::stop stops it along with the
    // senders.
    relay = DatagramImpairmentRelay::create(pool_, {host_, port}, seeded);
    // The relay's start gets the rest of the stream's deadline and throws when its listener is not
    // up by then; the sender then aims at the relay's loopback port.
    return {"127.0.0.1", relay->start(remaining(deadline))};
  };
  const platform::HostPortEndpoint videoTarget = route(ready->videoPort, 0, stream->videoRelay);
  auto sender = VideoDatagramSender::create(pool_, videoTarget.host, videoTarget.port, ConnectionPolicy::automatic,
                                            std::nullopt, start.targetBitrate);
  sender->start();
  stream->video = std::make_unique<HostVideoStream>(videoKey, ready->videoSessionToken,
                                                    core_->options.maximumDatagramSize, std::move(sender));
  if (cursorPort) {
    const platform::HostPortEndpoint cursorTarget = route(*cursorPort, 1, stream->cursorRelay);
    stream->cursor = CursorDatagramSender::create(pool_, cursorTarget.host, cursorTarget.port,
                                                  CursorPacketProtector(videoKey, ready->videoSessionToken),
                                                  ConnectionPolicy::automatic, std::nullopt);
    stream->cursor->start();
  }
  stream_ = std::move(stream);
  core_->keyFrameRequested = false;

  send(ControlMessage::StreamConfiguration{configuration});
  if (cursorPort) {
    send(ControlMessage::CursorOverlayConfiguration{
        CursorOverlayConfiguration{descriptor->id, ready->videoSessionToken, static_cast<double>(start.pixelWidth),
                                   static_cast<double>(start.pixelHeight), true}});
  }
  return stream_->description;
}

std::uint64_t HostSimulator::sendFrame(const EncodedAccessUnit& unit) {
  if (!stream_) fail(HostSimulatorError::noStream);
  const std::uint64_t sequence = nextFrameSequence_++;
  stream_->video->send(unit, sequence, now());
  return sequence;
}

void HostSimulator::streamFrames(HostVideoSource& source, int count) {
  if (!stream_) fail(HostSimulatorError::noStream);
  // One frame period in nanoseconds: 60 Hz gives 16,666,666 ns; the max keeps a zero rate from
  // dividing by zero.
  const auto interval = std::chrono::nanoseconds(
      1'000'000'000 / std::max<std::int64_t>(1, stream_->description.configuration.displayMode.refreshRate));
  // Deadlines advance from the start by whole periods, so pacing does not drift with send time;
  // after an overrun, sleep_until returns at once and the next frames go back to back.
  Clock::time_point due = Clock::now();
  for (int i = 0; i < count; ++i) {
    // exchange reads and clears in one step, so a request arriving during a send is taken before
    // the next frame rather than lost.
    if (core_->keyFrameRequested.exchange(false)) source.requestKeyFrame();
    sendFrame(source.next());
    due += interval;
    std::this_thread::sleep_until(due);
  }
}

bool HostSimulator::sendCursor(float x, float y, CursorPointerType pointerType) {
  if (!stream_ || !stream_->cursor) return false;
  // The sample's time uses the same clock as the frames, in seconds: 1,500,000,000 ns gives 1.5.
  const double seconds = static_cast<double>(now()) / 1e9;
  stream_->cursor->send(CursorPacket(nextCursorSequence_++, x, y, pointerType, seconds));
  return true;
}

bool HostSimulator::runClockSync(std::chrono::milliseconds timeout) {
  const PairedPeer paired = requirePeer();
  std::optional<DeviceSessionRequest> request;
  {
    std::lock_guard lock(core_->mutex);
    request = core_->sessionRequest;
  }
  if (!request) fail(HostSimulatorError::noDeviceSession);
  const Clock::time_point deadline = Clock::now() + timeout;
  {
    std::lock_guard lock(core_->mutex);
    core_->clock.begin(paired.id, request->id, ClockSynchronizationTrigger::initialConnection, now());
  }
  while (Clock::now() < deadline) {
    // Each reply that completes a fit publishes a new calibration, so a lost
    // acknowledgement is made good by the next one.
    std::optional<ClockSynchronizationProbeTicket> ticket;
    {
      std::lock_guard lock(core_->mutex);
      // Checked before each probe, so the loop ends as soon as the service reports the mapping
      // usable.
      if (core_->clock.isSynchronized(paired.id, request->id, now())) return true;
      try {
        ticket = core_->clock.issueProbe(paired.id, request->id, now());
      } catch (const Failure<ClockSynchronizationError>&) {
        // Too many probes unanswered: forget them and keep measuring.
        core_->clock.refresh(paired.id, request->id, ClockSynchronizationTrigger::manualRetry);
      }
    }
    // No ticket after a refresh; this round sends nothing and waits for the next.
    if (ticket) {
      send(ControlMessage::DeviceClock{DeviceClockControlProbe{DeviceClockProbe{
          request->id, paired.id, ticket->generation, ticket->sequence, ticket->hostSentNanoseconds}}});
    }
    const auto ended = [](const HostInboxContents& contents) { return contents.terminationReason.has_value(); };
    // A zero-length wait tests for termination without blocking, so a session that ended mid-run
    // fails now instead of at the deadline.
    if (core_->inbox.waitFor(ended, std::chrono::milliseconds(0))) fail(HostSimulatorError::sessionEnded);
    std::this_thread::sleep_for(std::min(clockProbeInterval, remaining(deadline)));
  }
  // One last check after the deadline, in case a fit landed during the final sleep.
  std::lock_guard lock(core_->mutex);
  return core_->clock.isSynchronized(paired.id, request->id, now());
}

std::optional<ClockSynchronizationUpdate> HostSimulator::clockUpdate() const {
  std::lock_guard lock(core_->mutex);
  return core_->latestClockUpdate;
}

void HostSimulator::answerWindowTransfer(const WindowTransferRequest& request, WindowTransferOutcome outcome) {
  send(ControlMessage::WindowTransferResponse{
      WindowTransferResponse{request.id, request.receiverID, request.destination, outcome}});
}

std::optional<DatagramImpairmentCounts> HostSimulator::videoImpairmentCounts() const {
  // Empty without an impairment or before any stream; the cursor counterpart also needs a cursor
  // channel.
  if (!stream_ || !stream_->videoRelay) return std::nullopt;
  return stream_->videoRelay->counts();
}

std::optional<DatagramImpairmentCounts> HostSimulator::cursorImpairmentCounts() const {
  if (!stream_ || !stream_->cursorRelay) return std::nullopt;
  return stream_->cursorRelay->counts();
}

}  // namespace quorvex::tools
