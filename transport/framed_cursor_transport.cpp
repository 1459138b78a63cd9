#include "transport/framed_cursor_transport.h"

#include <string>
#include <utility>

#include "platform/network_parameters.h"
#include "platform/weak_callback.h"

namespace quorvex {

namespace {

constexpr double nanosecondsPerSecond = 1e9;

}  // namespace

std::string_view caseName(CursorTransportError error) {
  switch (error) {
    case CursorTransportError::connectionClosed: return "connectionClosed";
    case CursorTransportError::malformedRecord: return "malformedRecord";
  }
  return "unknown";
}

// ---------------------------------------------------------------------------
// Sender

std::shared_ptr<FramedCursorSender> FramedCursorSender::create(platform::IoContextPool& pool,
                                                               std::shared_ptr<platform::TcpConnection> connection,
                                                               CursorPacketProtector protector, bool alreadyStarted,
                                                               std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::framedCursorSender, pool);
  return std::shared_ptr<FramedCursorSender>(
      new FramedCursorSender(std::move(queue), std::move(connection), std::move(protector), alreadyStarted));
}

FramedCursorSender::FramedCursorSender(std::shared_ptr<platform::Executor> queue,
                                       std::shared_ptr<platform::TcpConnection> connection,
                                       CursorPacketProtector protector, bool alreadyStarted)
    : LatestCursorPacketSender(std::move(queue), std::move(connection), std::move(protector)),
      alreadyStarted_(alreadyStarted) {}

void FramedCursorSender::start() {
  if (alreadyStarted_ || !claimStart()) return;
  connection_->start(queue_);
}

// ---------------------------------------------------------------------------
// Receiver

std::shared_ptr<FramedCursorReceiver> FramedCursorReceiver::create(platform::IoContextPool& pool, std::uint16_t port,
                                                                   CursorPacketProtector protector,
                                                                   std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::framedCursorReceiver, pool);
  return std::shared_ptr<FramedCursorReceiver>(
      new FramedCursorReceiver(pool, std::move(queue), port, std::move(protector)));
}

FramedCursorReceiver::FramedCursorReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                                           std::uint16_t port, CursorPacketProtector protector)
    : pool_(pool), queue_(std::move(queue)), port_(port), protector_(std::move(protector)) {}

void FramedCursorReceiver::start() {
  queue_->post(platform::weakCallback(shared_from_this(),
                                      [](FramedCursorReceiver& self) { self.sequenceFilter_.reset(); }));
  // Bound to the loopback address only, so nothing but the tunnel's local end
  // can connect; no connection policy applies.
  platform::NetworkParameters parameters;
  parameters.transport = platform::TransportProtocol::tcp;
  parameters.noDelay = true;
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{std::string(listeningHost), port_};
  auto listener = platform::TcpListener::create(pool_, std::move(parameters), 0);
  const std::weak_ptr<platform::TcpListener> weakListener = listener;
  listener->setStateHandler(platform::weakCallback(
      shared_from_this(), [weakListener](FramedCursorReceiver& self, const platform::ListenerState& state) {
        if (!self.isCurrentListener(weakListener)) return;
        if (state.kind == platform::ListenerState::Kind::ready) {
          const auto listener = weakListener.lock();
          const auto port = listener ? listener->port() : std::nullopt;
          if (port && self.onReady) self.onReady(*port);
        } else if (state.kind == platform::ListenerState::Kind::failed && state.error && self.onError) {
          self.onError(*state.error);
        }
      }));
  listener->setNewConnectionHandler(platform::weakCallback(
      shared_from_this(), [weakListener](FramedCursorReceiver& self, std::shared_ptr<Connection> connection) {
        if (self.isCurrentListener(weakListener)) self.admit(connection);
      }));
  std::shared_ptr<platform::TcpListener> replaced;
  {
    std::lock_guard lock(listenerLock_);
    replaced = std::exchange(listener_, listener);
  }
  if (replaced) replaced->cancel();
  listener->start(queue_);
}

bool FramedCursorReceiver::isCurrentListener(const std::weak_ptr<platform::TcpListener>& listener) {
  std::lock_guard lock(listenerLock_);
  return listener_ != nullptr && listener.lock() == listener_;
}

void FramedCursorReceiver::admit(const std::shared_ptr<Connection>& connection) {
  if (candidates_.size() >= maximumCandidateCount) {
    connection->cancel();
    return;
  }
  const std::weak_ptr<Connection> weakConnection = connection;
  auto deadline = queue_->postAfter(
      candidateDeadlineNanoseconds,
      platform::weakCallback(shared_from_this(), [weakConnection](FramedCursorReceiver& self) {
        if (auto expired = weakConnection.lock()) self.dropConnection(expired, Role::candidate);
      }));
  candidates_.emplace(connection.get(), Candidate{connection, std::move(deadline)});
  connection->start(queue_);
  readRecord(connection, Role::candidate, {});
}

bool FramedCursorReceiver::owns(const std::shared_ptr<Connection>& connection, Role role) const {
  if (role == Role::active) return activeConnection_.current() == connection;
  const auto found = candidates_.find(connection.get());
  return found != candidates_.end() && found->second.connection == connection;
}

// Asks for no more than the rest of the current record, so that the next
// record's bytes stay in the stream.
void FramedCursorReceiver::readRecord(const std::shared_ptr<Connection>& connection, Role role, Bytes buffer) {
  if (!owns(connection, role)) return;
  const std::weak_ptr<Connection> weakConnection = connection;
  const std::size_t missing = recordByteCount - buffer.size();
  connection->receive(
      1, missing,
      platform::weakCallback(shared_from_this(), [weakConnection, role, buffer = std::move(buffer)](
                                                     FramedCursorReceiver& self, Bytes received, bool isComplete,
                                                     std::optional<platform::NetworkError> error) {
        if (auto connection = weakConnection.lock()) self.accumulate(connection, role, buffer, received, isComplete, error);
      }));
}

void FramedCursorReceiver::accumulate(const std::shared_ptr<Connection>& connection, Role role, Bytes buffer,
                                      const Bytes& received, bool isComplete,
                                      const std::optional<platform::NetworkError>& error) {
  if (!owns(connection, role)) return;
  if (error) {
    handleOutcome(connection, role, *error);
    return;
  }
  buffer.insert(buffer.end(), received.begin(), received.end());
  if (buffer.size() == recordByteCount) {
    handleOutcome(connection, role, buffer);
  } else if (isComplete) {
    handleOutcome(connection, role, CursorTransportError::connectionClosed);
  } else {
    readRecord(connection, role, std::move(buffer));
  }
}

void FramedCursorReceiver::handleOutcome(const std::shared_ptr<Connection>& connection, Role role,
                                         const RecordOutcome& outcome) {
  if (!owns(connection, role)) return;
  const auto* record = std::get_if<Bytes>(&outcome);
  if (record == nullptr) {
    // A stream that fails or ends is this connection's end, not the
    // receiver's: the listener keeps accepting.
    if (onPacketDropped) onPacketDropped();
    dropConnection(connection, role);
    return;
  }
  auto opened = protector_.tryOpen(*record);
  const auto* packet = std::get_if<CursorPacket>(&opened);
  if (packet == nullptr) {
    if (onPacketDropped) onPacketDropped();
    dropConnection(connection, role);
    return;
  }
  if (!sequenceFilter_.accept(packet->sequence)) {
    // A stale record leaves a candidate a candidate, its deadline running.
    if (onPacketDropped) onPacketDropped();
    readRecord(connection, role, {});
    return;
  }
  if (role == Role::candidate) {
    const auto found = candidates_.find(connection.get());
    found->second.deadline.cancel();
    candidates_.erase(found);
    if (auto displaced = activeConnection_.replace(connection)) displaced->cancel();
  }
  if (onPacket) onPacket(*packet, receiveTime());
  readRecord(connection, Role::active, {});
}

void FramedCursorReceiver::dropConnection(const std::shared_ptr<Connection>& connection, Role role) {
  if (role == Role::active) {
    if (auto dropped = activeConnection_.takeIfCurrent(connection)) dropped->cancel();
    return;
  }
  const auto found = candidates_.find(connection.get());
  if (found == candidates_.end() || found->second.connection != connection) return;
  Candidate candidate = std::move(found->second);
  candidates_.erase(found);
  candidate.deadline.cancel();
  candidate.connection->cancel();
}

double FramedCursorReceiver::receiveTime() const {
  return static_cast<double>(queue_->clock().nowNanoseconds()) / nanosecondsPerSecond;
}

void FramedCursorReceiver::stop() {
  std::shared_ptr<platform::TcpListener> listener;
  {
    std::lock_guard lock(listenerLock_);
    listener = std::exchange(listener_, nullptr);
  }
  if (listener) listener->cancel();
  if (auto active = activeConnection_.take()) active->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), [](FramedCursorReceiver& self) {
    for (auto& [identity, candidate] : self.candidates_) {
      candidate.deadline.cancel();
      candidate.connection->cancel();
    }
    self.candidates_.clear();
    self.sequenceFilter_.reset();
  }));
}

}  // namespace quorvex
