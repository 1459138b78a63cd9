/*
 * Receives video from a loopback TCP stream as length-prefixed records, and also builds those
 * records. Each connection reads a 4-byte length and then exactly that many bytes, and loops
 * through receiveNext. A candidate connection is promoted only once its first record is admitted
 * and wins the takeover claim. The active connection delivers every admitted packet and raises the
 * freshness gate. When the active stream closes in an orderly way, the report waits out a grace
 * period that a newly promoted connection cancels through the generation counter.
 */
#include "transport/framed_video_transport.h"

#include <utility>
#include <variant>

#include "core/codec/byte_fields.h"
#include "platform/network_endpoint.h"
#include "platform/network_parameters.h"
#include "platform/weak_callback.h"
#include "transport/transport_queues.h"
#include "transport/video_packet_admission.h"

namespace quorvex {

namespace {

// Why a read of the stream gave no bytes, as the receiver reports it.
VideoReceiveError receiveErrorOf(const StreamRead& read) {
  // A network error is passed on as it is; any other read without bytes counts as an orderly
  // close, which endActive reports only after the reconnect grace.
  if (const auto* error = std::get_if<platform::NetworkError>(&read)) return *error;
  return FramedVideoError::connectionClosed;
}

}  // namespace

// A record is the serialized packet's size as a 4-byte big-endian number, then the packet; a
// 100-byte serialization appends 00 00 00 64 and the 100 bytes, 104 in all.
void FramedVideoRecord::append(Bytes& stream, const VideoPacket& packet) {
  const Bytes wire = packet.serialized();
  appendBigEndian(stream, static_cast<std::uint32_t>(wire.size()));
  stream.insert(stream.end(), wire.begin(), wire.end());
}

std::shared_ptr<FramedVideoReceiver> FramedVideoReceiver::create(platform::IoContextPool& pool, std::uint16_t port,
                                                                 VideoPacketValidator packetValidator,
                                                                 std::shared_ptr<platform::Executor> queue) {
  // Without a queue the receiver makes its own, so every read handler and the freshness gate run
  // on one serial queue.
  if (!queue) queue = TransportQueues::make(TransportQueues::framedVideoReceiver, pool);
  return std::shared_ptr<FramedVideoReceiver>(
      new FramedVideoReceiver(pool, std::move(queue), port, std::move(packetValidator)));
}

// Bound to loopback: there is no host to check.
FramedVideoReceiver::FramedVideoReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                                         std::uint16_t port, VideoPacketValidator packetValidator)
    : Takeover(pool, std::move(queue), std::nullopt), port_(port), packetValidator_(std::move(packetValidator)) {}

void FramedVideoReceiver::start() {
  {
    std::lock_guard lock(listenerLock_);
    // Silences any closed-stream report armed for an earlier listener before listening again.
    cancelReconnectFailureLocked();
  }
  platform::NetworkParameters parameters;
  parameters.transport = platform::TransportProtocol::tcp;
  parameters.noDelay = true;
  // The listener binds to loopback only, so only local processes can reach the port.
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", port_};
  startListening(platform::TcpListener::create(pool_, parameters, port_));
}

void FramedVideoReceiver::stop() { stopListening(); }

void FramedVideoReceiver::listenerReleasedLocked() { cancelReconnectFailureLocked(); }

void FramedVideoReceiver::cancelReconnectFailureLocked() {
  // Cancelling stops a task that has not run; bumping the generation also silences one that has
  // already begun, because reconnectGraceEnded compares it.
  reconnectFailureWorkItem_.cancel();
  reconnectFailureWorkItem_ = {};
  ++reconnectFailureGeneration_;
}

void FramedVideoReceiver::resetFreshness() { packetFreshness_ = {}; }

void FramedVideoReceiver::candidateStarting(const std::shared_ptr<Connection>& connection) {
  followConnectionState(connection);
}

void FramedVideoReceiver::receiveNext(const std::shared_ptr<Connection>& connection, Role role) {
  // The first read step: exactly lengthFieldByteCount bytes, handled by lengthRead, which then
  // asks for the record itself.
  readExactly(connection, role, FramedVideoRecord::lengthFieldByteCount, {}, &FramedVideoReceiver::lengthRead);
}

void FramedVideoReceiver::lengthRead(const std::shared_ptr<Connection>& connection, Role role, StreamRead read) {
  const auto* field = std::get_if<Bytes>(&read);
  if (field == nullptr) {
    // A failing candidate is dropped silently; only the active connection reports errors.
    if (role == Role::candidate) {
      dropCandidate(connection);
    } else {
      endActive(connection, receiveErrorOf(read));
    }
    return;
  }
  // For example, the bytes 00 00 01 00 give 256.
  const std::uint32_t length = readBigEndianUInt32(*field, 0);
  // An out-of-range length cannot be skipped, since no later record boundary can be found, so the
  // active stream is ended with invalidFrameLength.
  if (!FramedVideoRecord::isValidLength(length)) {
    if (role == Role::candidate) {
      dropCandidate(connection);
    } else {
      endActive(connection, FramedVideoError::invalidFrameLength);
    }
    return;
  }
  readExactly(connection, role, length, {}, &FramedVideoReceiver::recordRead);
}

void FramedVideoReceiver::recordRead(const std::shared_ptr<Connection>& connection, Role role, StreamRead read) {
  const auto* record = std::get_if<Bytes>(&read);
  if (role == Role::candidate) {
    // A candidate gets the record even when the read failed; candidateRecord drops it when the
    // pointer is null.
    candidateRecord(connection, record);
  } else if (record == nullptr) {
    endActive(connection, receiveErrorOf(read));
  } else {
    activeRecord(connection, *record);
  }
}

void FramedVideoReceiver::candidateRecord(const std::shared_ptr<Connection>& connection, const Bytes* record) {
  std::optional<VideoPacket> packet;
  if (record != nullptr) packet = admitVideoPacket(*record, packetValidator_);
  // The candidate must carry an admissible packet and win the takeover against the freshness gate,
  // given whether an active connection is present.
  if (!packet || !claimTakeover(packetFreshness_, *packet, activeConnection_.current() != nullptr)) {
    dropCandidate(connection);
    return;
  }
  promote(connection);
  {
    std::lock_guard lock(listenerLock_);
    // A promoted connection cancels a pending closed-stream report, so a tunnel that reconnected
    // within the grace is never reported.
    cancelReconnectFailureLocked();
  }
  // The packet that proved the candidate is delivered, not thrown away.
  deliverPacket(std::move(*packet));
  receiveNext(connection, Role::active);
}

void FramedVideoReceiver::activeRecord(const std::shared_ptr<Connection>& connection, const Bytes& record) {
  // A bad packet is skipped: its length already delimits it.
  if (auto packet = admitVideoPacket(record, packetValidator_)) {
    // Raises the gate to this packet's position, the bar a later candidate's claim is checked
    // against.
    packetFreshness_.raise(VideoPacketFreshnessGate::Position::of(packet->header));
    deliverPacket(std::move(*packet));
  }
  receiveNext(connection, Role::active);
}

void FramedVideoReceiver::endActive(const std::shared_ptr<Connection>& connection, const VideoReceiveError& error) {
  // If this connection is no longer the active one, nothing is reported, so a replaced stream's
  // end stays silent.
  if (!releaseActive(connection)) return;
  const auto* framed = std::get_if<FramedVideoError>(&error);
  // An orderly close is deferred for the reconnect grace; every other error reaches onError at
  // once.
  if (framed != nullptr && *framed == FramedVideoError::connectionClosed) {
    scheduleReconnectFailure();
  } else if (onError) {
    onError(error);
  }
}

void FramedVideoReceiver::activeConnectionFailed(const std::shared_ptr<Connection>& connection,
                                                 const platform::NetworkError& error) {
  endActive(connection, error);
}

void FramedVideoReceiver::scheduleReconnectFailure() {
  std::lock_guard lock(listenerLock_);
  // Without a listener, for example after stop(), no report is scheduled.
  if (!listener_) return;
  cancelReconnectFailureLocked();
  // Like the listener's own reports, it cannot outlast a start() or stop()
  // that lets the listener go, even once its task has begun.
  reconnectFailureWorkItem_ = queue_->postAfter(
      reconnectGraceNanoseconds,
      platform::weakCallback(shared_from_this(), [generation = reconnectFailureGeneration_,
                                                  run = listenerReports_.currentRun()](FramedVideoReceiver& self) {
        // The captured run keeps the task from reporting after the listener has been let go, and
        // the weak callback does not keep the receiver alive.
        self.listenerReports_.pass(run, [&] { self.reconnectGraceEnded(generation); });
      }));
}

void FramedVideoReceiver::reconnectGraceEnded(std::uint64_t generation) {
  {
    std::lock_guard lock(listenerLock_);
    // Stays silent if the report is stale, the listener is gone, or a connection became active;
    // for example, a close at t followed by a promotion at t+2 s bumps the generation, so the task
    // due at t+5 s returns.
    if (generation != reconnectFailureGeneration_ || !listener_ || activeConnection_.current()) return;
    reconnectFailureWorkItem_ = {};
  }
  // onError runs outside listenerLock_.
  if (onError) onError(FramedVideoError::connectionClosed);
}

}  // namespace quorvex
