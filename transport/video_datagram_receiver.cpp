#include "transport/video_datagram_receiver.h"

#include <exception>
#include <utility>
#include <vector>


#include "platform/weak_callback.h"
#include "transport/transport_parameters.h"

namespace quorvex {
std::shared_ptr<VideoDatagramReceiver> VideoDatagramReceiver::create(platform::IoContextPool& pool,
                                                                     ConnectionPolicy policy,
                                                                     std::optional<std::string> expectedRemoteHost,
                                                                     VideoPacketValidator packetValidator,
                                                                     std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::videoReceiver, pool);
  return std::shared_ptr<VideoDatagramReceiver>(new VideoDatagramReceiver(
      pool, std::move(queue), policy, std::move(expectedRemoteHost), std::move(packetValidator)));
}

VideoDatagramReceiver::VideoDatagramReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                                             ConnectionPolicy policy, std::optional<std::string> expectedRemoteHost,
                                             VideoPacketValidator packetValidator)
    : pool_(pool),
      queue_(std::move(queue)),
      policy_(policy),
      expectedRemoteHost_(std::move(expectedRemoteHost)),
      packetValidator_(std::move(packetValidator)) {}

void VideoDatagramReceiver::start() {
  // The gate belongs to the queue; posted before the listener starts, the
  // reset runs before any packet of this run is looked at.
  queue_->post(platform::weakCallback(shared_from_this(),
                                      [](VideoDatagramReceiver& self) { self.packetFreshness_ = {}; }));

  auto listener = platform::UdpListener::create(pool_, TransportParameters::udp(policy_, std::nullopt), 0);
  listener->setStateHandler(platform::weakCallback(
      shared_from_this(), [weakListener = std::weak_ptr<platform::UdpListener>(listener)](
                              VideoDatagramReceiver& self, const platform::ListenerState& state) {
        self.listenerStateChanged(weakListener, state);
      }));
  listener->setNewConnectionHandler(platform::weakCallback(
      shared_from_this(), [](VideoDatagramReceiver& self, std::shared_ptr<Connection> connection) {
        self.connectionArrived(connection);
      }));
  std::shared_ptr<platform::UdpListener> replaced;
  {
    std::lock_guard lock(listenerLock_);
    replaced = std::exchange(listener_, listener);
  }
  // A listener only released would keep its port and its handlers alive.
  if (replaced) replaced->cancel();
  listener->start(queue_);
}

void VideoDatagramReceiver::stop() {
  std::shared_ptr<platform::UdpListener> listener;
  {
    std::lock_guard lock(listenerLock_);
    listener = std::exchange(listener_, nullptr);
  }
  if (listener) listener->cancel();
  if (auto active = connectionSlot_.take()) active->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), [](VideoDatagramReceiver& self) {
    auto candidates = std::exchange(self.candidateConnections_, {});
    for (auto& [key, candidate] : candidates) {
      candidate.deadline.cancel();
      candidate.connection->cancel();
    }
    // A candidate whose first packet was already queued when stop() ran may
    // have taken over since; it belongs to the stopped run.
    if (auto late = self.connectionSlot_.take()) late->cancel();
  }));
}

void VideoDatagramReceiver::listenerStateChanged(const std::weak_ptr<platform::UdpListener>& weakListener,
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

bool VideoDatagramReceiver::admitsRemoteEndpoint(const platform::NetworkEndpoint& endpoint) const {
  if (!expectedRemoteHost_) return true;
  const auto* hostPort = std::get_if<platform::HostPortEndpoint>(&endpoint);
  return hostPort != nullptr && platform::isSameHost(hostPort->host, *expectedRemoteHost_);
}

void VideoDatagramReceiver::connectionArrived(const std::shared_ptr<Connection>& connection) {
  if (!admitsRemoteEndpoint(connection->endpoint()) ||
      candidateConnections_.size() >= maximumCandidateConnections) {
    connection->cancel();
    return;
  }
  const std::weak_ptr<Connection> weakConnection = connection;
  Candidate& candidate = candidateConnections_[connection.get()];
  candidate.connection = connection;
  connection->setStateHandler(platform::weakCallback(
      shared_from_this(), [weakConnection](VideoDatagramReceiver& self, const platform::ConnectionState& state) {
        self.connectionStateChanged(weakConnection, state);
      }));
  connection->start(queue_);
  // A candidate gets exactly one message in which to prove itself.
  connection->receiveMessage(platform::weakCallback(
      shared_from_this(), [weakConnection](VideoDatagramReceiver& self, Bytes content, bool,
                                           std::optional<platform::NetworkError> error) {
        self.candidateMessage(weakConnection, content, error);
      }));
  candidate.deadline = queue_->postAfter(
      candidateDeadlineNanoseconds, platform::weakCallback(shared_from_this(), [weakConnection](
                                                                                   VideoDatagramReceiver& self) {
        if (auto expired = weakConnection.lock()) self.dropCandidate(expired.get());
      }));
}

std::optional<VideoPacket> VideoDatagramReceiver::acceptedPacket(const Bytes& content) const {
  // Outside bytes: a parse failure, or anything the validator throws, is a
  // packet not taken and never leaves the queue.
  try {
    VideoPacket packet = VideoPacket::fromSerialized(content);
    if (packetValidator_(packet)) return packet;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void VideoDatagramReceiver::candidateMessage(const std::weak_ptr<Connection>& weakConnection, const Bytes& content,
                                             const std::optional<platform::NetworkError>& error) {
  auto connection = weakConnection.lock();
  if (!connection) return;
  auto entry = candidateConnections_.find(connection.get());
  if (entry == candidateConnections_.end()) return;
  std::optional<VideoPacket> packet;
  if (!error && !content.empty()) packet = acceptedPacket(content);
  const auto position = packet ? VideoPacketFreshnessGate::Position::of(packet->header)
                               : VideoPacketFreshnessGate::Position{};
  // While a flow is active, a newcomer must be strictly newer than anything
  // seen: a replay or a lagging path cannot displace the live stream.
  if (!packet || (connectionSlot_.current() && !packetFreshness_.isNewer(position))) {
    dropCandidate(connection.get());
    return;
  }

  packetFreshness_.highestPosition = position;
  entry->second.deadline.cancel();
  candidateConnections_.erase(entry);
  if (auto previous = connectionSlot_.replace(connection)) previous->cancel();
  if (onPacket) onPacket(std::move(*packet));
  receiveActive(connection);
}

void VideoDatagramReceiver::dropCandidate(Connection* connection) {
  auto entry = candidateConnections_.find(connection);
  if (entry == candidateConnections_.end()) return;
  Candidate candidate = std::move(entry->second);
  candidateConnections_.erase(entry);
  candidate.deadline.cancel();
  candidate.connection->cancel();
}

void VideoDatagramReceiver::receiveActive(const std::shared_ptr<Connection>& connection) {
  connection->receiveMessage(platform::weakCallback(
      shared_from_this(), [weakConnection = std::weak_ptr<Connection>(connection)](
                              VideoDatagramReceiver& self, Bytes content, bool,
                              std::optional<platform::NetworkError> error) {
        self.activeMessage(weakConnection, content, error);
      }));
}

void VideoDatagramReceiver::activeMessage(const std::weak_ptr<Connection>& weakConnection, const Bytes& content,
                                          const std::optional<platform::NetworkError>& error) {
  auto connection = weakConnection.lock();
  if (!connection || connectionSlot_.current() != connection) return;
  if (error) {
    failActive(connection, *error);
    return;
  }
  if (!content.empty()) {
    if (auto packet = acceptedPacket(content)) {
      packetFreshness_.raise(VideoPacketFreshnessGate::Position::of(packet->header));
      // Late packets of the active flow still help the reassembler.
      if (onPacket) onPacket(std::move(*packet));
    }
  }
  receiveActive(connection);
}

void VideoDatagramReceiver::connectionStateChanged(const std::weak_ptr<Connection>& weakConnection,
                                                   const platform::ConnectionState& state) {
  auto connection = weakConnection.lock();
  if (!connection) return;
  using Kind = platform::ConnectionState::Kind;
  if (connectionSlot_.current() == connection) {
    if (state.kind == Kind::failed && state.error) {
      failActive(connection, *state.error);
    } else if (state.kind == Kind::cancelled) {
      connectionSlot_.takeIfCurrent(connection);
    }
    return;
  }
  if (state.kind == Kind::failed || state.kind == Kind::cancelled) dropCandidate(connection.get());
}

void VideoDatagramReceiver::failActive(const std::shared_ptr<Connection>& connection,
                                       const platform::NetworkError& error) {
  // Only the one who empties the slot reports: a flow displaced meanwhile
  // was cancelled by its successor and is nobody's failure.
  if (auto taken = connectionSlot_.takeIfCurrent(connection)) {
    taken->cancel();
    if (onError) onError(error);
  }
}

}  // namespace quorvex
