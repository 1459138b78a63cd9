#include "transport/cursor_datagram_transport.h"

#include <system_error>
#include <utility>


#include "platform/failure.h"
#include "platform/weak_callback.h"
#include "transport/transport_parameters.h"

namespace quorvex {

namespace {

constexpr double nanosecondsPerSecond = 1e9;

}  // namespace

// ---------------------------------------------------------------------------
// Sending core

template <class Connection>
LatestCursorPacketSender<Connection>::LatestCursorPacketSender(std::shared_ptr<platform::Executor> queue,
                                                               std::shared_ptr<Connection> connection,
                                                               CursorPacketProtector protector)
    : queue_(std::move(queue)), connection_(std::move(connection)), protector_(std::move(protector)) {}

template <class Connection>
bool LatestCursorPacketSender<Connection>::isTerminated() const {
  std::lock_guard lock(lifecycleLock_);
  return terminated_;
}

template <class Connection>
bool LatestCursorPacketSender<Connection>::claimStart() {
  std::lock_guard lock(lifecycleLock_);
  if (terminated_ || started_) return false;
  started_ = true;
  return true;
}

template <class Connection>
void LatestCursorPacketSender<Connection>::send(CursorPacket packet) {
  queue_->post(platform::weakCallback(this->shared_from_this(), [packet](LatestCursorPacketSender& self) {
    self.enqueue(packet);
  }));
}

template <class Connection>
void LatestCursorPacketSender<Connection>::enqueue(const CursorPacket& packet) {
  if (isTerminated()) return;
  if (!isSending_) {
    transmit(packet);
    return;
  }
  if (pendingLatest_ && onPacketDropped) onPacketDropped();
  pendingLatest_ = packet;
}

template <class Connection>
void LatestCursorPacketSender<Connection>::transmit(const CursorPacket& packet) {
  if (isTerminated()) return;
  std::optional<CursorTransportFailure> sealingFailure;
  CursorPacketProtector::Sealed sealed{};
  try {
    sealed = protector_.seal(packet);
  } catch (const Failure<CursorPacketError>& failure) {
    sealingFailure = failure.error();
  } catch (const Failure<platform::CryptoError>& failure) {
    sealingFailure = failure.error();
  }
  if (sealingFailure) {
    isSending_ = false;
    if (onError) onError(*sealingFailure);
    return;
  }
  isSending_ = true;
  connection_->send(
      Bytes(sealed.begin(), sealed.end()),
      [weak = this->weak_from_this(), weakQueue = std::weak_ptr(queue_)](std::optional<platform::NetworkError> error) {
        // The connection may run its completions on its owner's queue (a
        // framed connection started by the owner): step over to ours. The
        // queue is held weakly, since this completion may wait on it.
        if (auto queue = weakQueue.lock()) {
          queue->post([weak, error = std::move(error)] {
            if (auto self = weak.lock()) self->complete(error);
          });
        }
      });
}

template <class Connection>
void LatestCursorPacketSender<Connection>::complete(const std::optional<platform::NetworkError>& error) {
  if (isTerminated()) return;
  if (error && onError) onError(*error);
  if (pendingLatest_) {
    const CursorPacket next = *std::exchange(pendingLatest_, std::nullopt);
    transmit(next);
    return;
  }
  isSending_ = false;
}

template <class Connection>
void LatestCursorPacketSender<Connection>::stop() {
  {
    std::lock_guard lock(lifecycleLock_);
    if (terminated_) return;
    terminated_ = true;
  }
  connection_->cancel();
  queue_->post(platform::weakCallback(this->shared_from_this(), [](LatestCursorPacketSender& self) {
    self.pendingLatest_.reset();
    self.isSending_ = false;
  }));
}

template class LatestCursorPacketSender<platform::UdpConnection>;
template class LatestCursorPacketSender<platform::TcpConnection>;

// ---------------------------------------------------------------------------
// Datagram sender

std::shared_ptr<CursorDatagramSender> CursorDatagramSender::create(
    platform::IoContextPool& pool, std::string host, std::uint16_t port, CursorPacketProtector protector,
    ConnectionPolicy policy, const std::optional<platform::NetworkInterface>& requiredInterface,
    std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::cursorSender, pool);
  auto connection = platform::UdpConnection::create(pool, platform::HostPortEndpoint{std::move(host), port},
                                                    TransportParameters::udp(policy, requiredInterface));
  return std::shared_ptr<CursorDatagramSender>(
      new CursorDatagramSender(std::move(queue), std::move(connection), std::move(protector)));
}

void CursorDatagramSender::start() {
  if (!claimStart()) return;
  // The sender neither retries nor reconnects: a failed connection is only
  // reported.
  connection_->setStateHandler(platform::weakCallback(
      shared_from_this(), [](LatestCursorPacketSender& self, const platform::ConnectionState& state) {
        if (state.kind == platform::ConnectionState::Kind::failed && state.error && self.onError) {
          self.onError(*state.error);
        }
      }));
  connection_->start(queue_);
}

// ---------------------------------------------------------------------------
// Datagram receiver

std::shared_ptr<CursorDatagramReceiver> CursorDatagramReceiver::create(platform::IoContextPool& pool,
                                                                       ConnectionPolicy policy,
                                                                       CursorPacketProtector protector,
                                                                       std::optional<std::string> expectedRemoteHost,
                                                                       std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::cursorReceiver, pool);
  return std::shared_ptr<CursorDatagramReceiver>(new CursorDatagramReceiver(
      pool, std::move(queue), policy, std::move(protector), std::move(expectedRemoteHost)));
}

CursorDatagramReceiver::CursorDatagramReceiver(platform::IoContextPool& pool,
                                               std::shared_ptr<platform::Executor> queue, ConnectionPolicy policy,
                                               CursorPacketProtector protector,
                                               std::optional<std::string> expectedRemoteHost)
    : pool_(pool),
      queue_(std::move(queue)),
      policy_(policy),
      expectedRemoteHost_(std::move(expectedRemoteHost)),
      protector_(std::move(protector)) {}

void CursorDatagramReceiver::start() {
  // The filter belongs to the queue; the reset runs there, ahead of any
  // datagram of the new listener.
  queue_->post(platform::weakCallback(shared_from_this(),
                                      [](CursorDatagramReceiver& self) { self.sequenceFilter_.reset(); }));
  auto listener = platform::UdpListener::create(pool_, TransportParameters::udp(policy_, std::nullopt), 0);
  const std::weak_ptr<platform::UdpListener> weakListener = listener;
  listener->setStateHandler(platform::weakCallback(
      shared_from_this(), [weakListener](CursorDatagramReceiver& self, const platform::ListenerState& state) {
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
      shared_from_this(), [weakListener](CursorDatagramReceiver& self, std::shared_ptr<Connection> connection) {
        if (self.isCurrentListener(weakListener)) self.admit(connection);
      }));
  std::shared_ptr<platform::UdpListener> replaced;
  {
    std::lock_guard lock(listenerLock_);
    replaced = std::exchange(listener_, listener);
  }
  if (replaced) replaced->cancel();
  listener->start(queue_);
}

bool CursorDatagramReceiver::isCurrentListener(const std::weak_ptr<platform::UdpListener>& listener) {
  std::lock_guard lock(listenerLock_);
  return listener_ != nullptr && listener.lock() == listener_;
}

bool CursorDatagramReceiver::admitsRemoteEndpoint(const platform::NetworkEndpoint& endpoint) const {
  if (!expectedRemoteHost_) return true;
  const auto* hostPort = std::get_if<platform::HostPortEndpoint>(&endpoint);
  return hostPort != nullptr && platform::isSameHost(hostPort->host, *expectedRemoteHost_);
}

void CursorDatagramReceiver::admit(const std::shared_ptr<Connection>& connection) {
  if (!admitsRemoteEndpoint(connection->endpoint()) || candidates_.size() >= maximumCandidateCount) {
    connection->cancel();
    return;
  }
  const std::weak_ptr<Connection> weakConnection = connection;
  auto deadline = queue_->postAfter(
      candidateDeadlineNanoseconds,
      platform::weakCallback(shared_from_this(), [weakConnection](CursorDatagramReceiver& self) {
        if (auto expired = weakConnection.lock()) self.dropCandidate(expired.get());
      }));
  candidates_.emplace(connection.get(), Candidate{connection, std::move(deadline)});
  connection->start(queue_);
  connection->receiveMessage(platform::weakCallback(
      shared_from_this(), [weakConnection](CursorDatagramReceiver& self, Bytes content, bool,
                                           std::optional<platform::NetworkError> error) {
        if (auto connection = weakConnection.lock()) self.handleCandidateMessage(connection, content, error);
      }));
}

// Removes and cancels a candidate, if it still is one.
void CursorDatagramReceiver::dropCandidate(Connection* connection) {
  const auto found = candidates_.find(connection);
  if (found == candidates_.end()) return;
  Candidate candidate = std::move(found->second);
  candidates_.erase(found);
  candidate.deadline.cancel();
  candidate.connection->cancel();
}

void CursorDatagramReceiver::handleCandidateMessage(const std::shared_ptr<Connection>& connection,
                                                    const Bytes& content,
                                                    const std::optional<platform::NetworkError>& error) {
  const auto found = candidates_.find(connection.get());
  if (found == candidates_.end() || found->second.connection != connection) return;
  std::optional<CursorPacket> packet;
  if (!error && !content.empty()) {
    auto opened = protector_.tryOpen(content);
    if (auto* accepted = std::get_if<CursorPacket>(&opened); accepted && sequenceFilter_.accept(accepted->sequence)) {
      packet = *accepted;
    }
  }
  if (!packet) {
    dropCandidate(connection.get());
    if (onPacketDropped) onPacketDropped();
    return;
  }
  found->second.deadline.cancel();
  candidates_.erase(found);
  if (auto displaced = activeConnection_.replace(connection)) displaced->cancel();
  if (onPacket) onPacket(*packet, receiveTime());
  receiveActive(connection);
}

void CursorDatagramReceiver::receiveActive(const std::shared_ptr<Connection>& connection) {
  if (activeConnection_.current() != connection) return;
  const std::weak_ptr<Connection> weakConnection = connection;
  connection->receiveMessage(platform::weakCallback(
      shared_from_this(), [weakConnection](CursorDatagramReceiver& self, Bytes content, bool,
                                           std::optional<platform::NetworkError> error) {
        if (auto connection = weakConnection.lock()) self.handleActiveMessage(connection, content, error);
      }));
}

void CursorDatagramReceiver::handleActiveMessage(const std::shared_ptr<Connection>& connection, const Bytes& content,
                                                 const std::optional<platform::NetworkError>& error) {
  if (activeConnection_.current() != connection) return;
  if (error) {
    // The listener keeps running: the host's next flow becomes a candidate.
    if (auto failed = activeConnection_.takeIfCurrent(connection)) failed->cancel();
    if (onError) onError(*error);
    return;
  }
  if (!content.empty()) {
    auto opened = protector_.tryOpen(content);
    const auto* packet = std::get_if<CursorPacket>(&opened);
    if (packet && sequenceFilter_.accept(packet->sequence)) {
      if (onPacket) onPacket(*packet, receiveTime());
    } else if (onPacketDropped) {
      onPacketDropped();
    }
  }
  receiveActive(connection);
}

double CursorDatagramReceiver::receiveTime() const {
  return static_cast<double>(queue_->clock().nowNanoseconds()) / nanosecondsPerSecond;
}

void CursorDatagramReceiver::stop() {
  std::shared_ptr<platform::UdpListener> listener;
  {
    std::lock_guard lock(listenerLock_);
    listener = std::exchange(listener_, nullptr);
  }
  if (listener) listener->cancel();
  if (auto active = activeConnection_.take()) active->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), [](CursorDatagramReceiver& self) {
    for (auto& [identity, candidate] : self.candidates_) {
      candidate.deadline.cancel();
      candidate.connection->cancel();
    }
    self.candidates_.clear();
    self.sequenceFilter_.reset();
  }));
}

}  // namespace quorvex
