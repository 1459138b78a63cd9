#include "transport/framed_video_transport.h"

#include <exception>
#include <utility>

#include "core/byte_fields.h"
#include "platform/network_endpoint.h"
#include "platform/network_parameters.h"
#include "platform/weak_callback.h"

namespace quorvex {

void FramedVideoRecord::append(Bytes& stream, const VideoPacket& packet) {
  const Bytes wire = packet.serialized();
  appendBigEndian(stream, static_cast<std::uint32_t>(wire.size()));
  stream.insert(stream.end(), wire.begin(), wire.end());
}

std::shared_ptr<FramedVideoReceiver> FramedVideoReceiver::create(platform::IoContextPool& pool, std::uint16_t port,
                                                                 VideoPacketValidator packetValidator,
                                                                 std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::framedVideoReceiver, pool);
  return std::shared_ptr<FramedVideoReceiver>(
      new FramedVideoReceiver(pool, std::move(queue), port, std::move(packetValidator)));
}

FramedVideoReceiver::FramedVideoReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                                         std::uint16_t port, VideoPacketValidator packetValidator)
    : pool_(pool), queue_(std::move(queue)), port_(port), packetValidator_(std::move(packetValidator)) {}

void FramedVideoReceiver::start() {
  {
    std::lock_guard lock(lifecycleLock_);
    cancelReconnectFailureLocked();
  }
  queue_->post(platform::weakCallback(shared_from_this(),
                                      [](FramedVideoReceiver& self) { self.packetFreshness_ = {}; }));

  platform::NetworkParameters parameters;
  parameters.transport = platform::TransportProtocol::tcp;
  parameters.noDelay = true;
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", port_};
  auto listener = platform::TcpListener::create(pool_, parameters, port_);
  listener->setStateHandler(platform::weakCallback(
      shared_from_this(), [weakListener = std::weak_ptr<platform::TcpListener>(listener)](
                              FramedVideoReceiver& self, const platform::ListenerState& state) {
        self.listenerStateChanged(weakListener, state);
      }));
  listener->setNewConnectionHandler(platform::weakCallback(
      shared_from_this(),
      [](FramedVideoReceiver& self, std::shared_ptr<Connection> connection) { self.connectionArrived(connection); }));
  std::shared_ptr<platform::TcpListener> replaced;
  {
    std::lock_guard lock(lifecycleLock_);
    replaced = std::exchange(listener_, listener);
  }
  if (replaced) replaced->cancel();
  listener->start(queue_);
}

void FramedVideoReceiver::stop() {
  std::shared_ptr<platform::TcpListener> listener;
  {
    std::lock_guard lock(lifecycleLock_);
    cancelReconnectFailureLocked();
    listener = std::exchange(listener_, nullptr);
  }
  if (listener) listener->cancel();
  if (auto active = connectionSlot_.take()) active->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), [](FramedVideoReceiver& self) {
    auto candidates = std::exchange(self.candidateConnections_, {});
    for (auto& [key, candidate] : candidates) {
      candidate.deadline.cancel();
      candidate.connection->cancel();
    }
    // A candidate whose record was already queued when stop() ran may have
    // taken over since; it belongs to the stopped run.
    if (auto late = self.connectionSlot_.take()) late->cancel();
  }));
}

void FramedVideoReceiver::cancelReconnectFailureLocked() {
  reconnectFailureWorkItem_.cancel();
  reconnectFailureWorkItem_ = {};
  ++reconnectFailureGeneration_;
}

void FramedVideoReceiver::listenerStateChanged(const std::weak_ptr<platform::TcpListener>& weakListener,
                                               const platform::ListenerState& state) {
  auto listener = weakListener.lock();
  if (!listener) return;
  switch (state.kind) {
    case platform::ListenerState::Kind::ready:
      if (auto port = listener->port(); port && onReady) onReady(*port);
      return;
    case platform::ListenerState::Kind::failed:
      if (state.error && onError) onError(*state.error);
      return;
    case platform::ListenerState::Kind::cancelled:
      return;
  }
}

void FramedVideoReceiver::connectionArrived(const std::shared_ptr<Connection>& connection) {
  // Bound to loopback: there is no host to check.
  if (candidateConnections_.size() >= maximumCandidateConnections) {
    connection->cancel();
    return;
  }
  const std::weak_ptr<Connection> weakConnection = connection;
  Candidate& candidate = candidateConnections_[connection.get()];
  candidate.connection = connection;
  connection->setStateHandler(platform::weakCallback(
      shared_from_this(), [weakConnection](FramedVideoReceiver& self, const platform::ConnectionState& state) {
        self.connectionStateChanged(weakConnection, state);
      }));
  connection->start(queue_);
  readExactly(connection, Role::candidate, FramedVideoRecord::lengthFieldByteCount, {},
              &FramedVideoReceiver::candidateLengthRead);
  candidate.deadline = queue_->postAfter(
      candidateDeadlineNanoseconds,
      platform::weakCallback(shared_from_this(), [weakConnection](FramedVideoReceiver& self) {
        if (auto expired = weakConnection.lock()) self.dropCandidate(expired.get());
      }));
}

bool FramedVideoReceiver::holdsRole(const std::shared_ptr<Connection>& connection, Role role) const {
  return role == Role::candidate ? candidateConnections_.contains(connection.get())
                                 : connectionSlot_.current() == connection;
}

void FramedVideoReceiver::readExactly(const std::shared_ptr<Connection>& connection, Role role, std::size_t count,
                                      Bytes buffer, ReadContinuation continuation) {
  // Never more than the record still needs: the next record's bytes stay in
  // the stream for the next read.
  const std::size_t missing = count - buffer.size();
  connection->receive(
      missing, missing,
      [weak = weak_from_this(), weakConnection = std::weak_ptr<Connection>(connection), role, count,
       buffer = std::move(buffer), continuation](Bytes data, bool isComplete,
                                                 std::optional<platform::NetworkError> error) mutable {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (!self || !connection || !self->holdsRole(connection, role)) return;
        if (error) {
          (self.get()->*continuation)(connection, VideoReceiveError(std::move(*error)));
          return;
        }
        buffer.insert(buffer.end(), data.begin(), data.end());
        if (buffer.size() == count) {
          (self.get()->*continuation)(connection, std::move(buffer));
          return;
        }
        if (isComplete) {
          (self.get()->*continuation)(connection, VideoReceiveError(FramedVideoError::connectionClosed));
          return;
        }
        self->readExactly(connection, role, count, std::move(buffer), continuation);
      });
}

std::optional<VideoPacket> FramedVideoReceiver::acceptedPacket(const Bytes& record) const {
  // Outside bytes: a parse failure, or anything the validator throws, is a
  // packet not taken and never leaves the queue.
  try {
    VideoPacket packet = VideoPacket::fromSerialized(record);
    if (packetValidator_(packet)) return packet;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void FramedVideoReceiver::candidateLengthRead(const std::shared_ptr<Connection>& connection, ReadResult result) {
  const auto* field = std::get_if<Bytes>(&result);
  if (field == nullptr) {
    dropCandidate(connection.get());
    return;
  }
  const std::uint32_t length = readBigEndianUInt32(*field, 0);
  if (!FramedVideoRecord::isValidLength(length)) {
    dropCandidate(connection.get());
    return;
  }
  readExactly(connection, Role::candidate, length, {}, &FramedVideoReceiver::candidateRecordRead);
}

void FramedVideoReceiver::candidateRecordRead(const std::shared_ptr<Connection>& connection, ReadResult result) {
  auto entry = candidateConnections_.find(connection.get());
  const auto* record = std::get_if<Bytes>(&result);
  std::optional<VideoPacket> packet;
  if (record != nullptr) packet = acceptedPacket(*record);
  const auto position = packet ? VideoPacketFreshnessGate::Position::of(packet->header)
                               : VideoPacketFreshnessGate::Position{};
  if (!packet || (connectionSlot_.current() && !packetFreshness_.isNewer(position))) {
    dropCandidate(connection.get());
    return;
  }

  packetFreshness_.highestPosition = position;
  entry->second.deadline.cancel();
  candidateConnections_.erase(entry);
  auto previous = connectionSlot_.replace(connection);
  {
    std::lock_guard lock(lifecycleLock_);
    cancelReconnectFailureLocked();
  }
  if (previous) previous->cancel();
  if (onPacket) onPacket(std::move(*packet));
  readActiveRecord(connection);
}

void FramedVideoReceiver::dropCandidate(Connection* connection) {
  auto entry = candidateConnections_.find(connection);
  if (entry == candidateConnections_.end()) return;
  Candidate candidate = std::move(entry->second);
  candidateConnections_.erase(entry);
  candidate.deadline.cancel();
  candidate.connection->cancel();
}

void FramedVideoReceiver::readActiveRecord(const std::shared_ptr<Connection>& connection) {
  readExactly(connection, Role::active, FramedVideoRecord::lengthFieldByteCount, {},
              &FramedVideoReceiver::activeLengthRead);
}

void FramedVideoReceiver::activeLengthRead(const std::shared_ptr<Connection>& connection, ReadResult result) {
  if (auto* error = std::get_if<VideoReceiveError>(&result)) {
    endActive(connection, *error);
    return;
  }
  const std::uint32_t length = readBigEndianUInt32(std::get<Bytes>(result), 0);
  if (!FramedVideoRecord::isValidLength(length)) {
    endActive(connection, FramedVideoError::invalidFrameLength);
    return;
  }
  readExactly(connection, Role::active, length, {}, &FramedVideoReceiver::activeRecordRead);
}

void FramedVideoReceiver::activeRecordRead(const std::shared_ptr<Connection>& connection, ReadResult result) {
  if (auto* error = std::get_if<VideoReceiveError>(&result)) {
    endActive(connection, *error);
    return;
  }
  // A bad packet is skipped: its length already delimits it.
  if (auto packet = acceptedPacket(std::get<Bytes>(result))) {
    packetFreshness_.raise(VideoPacketFreshnessGate::Position::of(packet->header));
    if (onPacket) onPacket(std::move(*packet));
  }
  readActiveRecord(connection);
}

void FramedVideoReceiver::endActive(const std::shared_ptr<Connection>& connection, const VideoReceiveError& error) {
  auto taken = connectionSlot_.takeIfCurrent(connection);
  if (!taken) return;
  taken->cancel();
  if (error == VideoReceiveError(FramedVideoError::connectionClosed)) {
    scheduleReconnectFailure();
  } else if (onError) {
    onError(error);
  }
}

void FramedVideoReceiver::scheduleReconnectFailure() {
  std::lock_guard lock(lifecycleLock_);
  if (!listener_) return;
  cancelReconnectFailureLocked();
  reconnectFailureWorkItem_ = queue_->postAfter(
      reconnectGraceNanoseconds,
      platform::weakCallback(shared_from_this(), [generation = reconnectFailureGeneration_](
                                                     FramedVideoReceiver& self) {
        self.reconnectGraceEnded(generation);
      }));
}

void FramedVideoReceiver::reconnectGraceEnded(std::uint64_t generation) {
  {
    std::lock_guard lock(lifecycleLock_);
    if (generation != reconnectFailureGeneration_ || !listener_ || connectionSlot_.current()) return;
    reconnectFailureWorkItem_ = {};
  }
  if (onError) onError(FramedVideoError::connectionClosed);
}

void FramedVideoReceiver::connectionStateChanged(const std::weak_ptr<Connection>& weakConnection,
                                                 const platform::ConnectionState& state) {
  auto connection = weakConnection.lock();
  if (!connection) return;
  using Kind = platform::ConnectionState::Kind;
  if (connectionSlot_.current() == connection) {
    if (state.kind == Kind::failed && state.error) {
      endActive(connection, *state.error);
    } else if (state.kind == Kind::cancelled) {
      connectionSlot_.takeIfCurrent(connection);
    }
    return;
  }
  if (state.kind == Kind::failed || state.kind == Kind::cancelled) dropCandidate(connection.get());
}

}  // namespace quorvex
