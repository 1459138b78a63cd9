#include "transport/program_audio_datagram_transport.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/failure.h"
#include "platform/network_parameters.h"
#include "platform/weak_callback.h"
#include "transport/transport_parameters.h"

namespace quorvex {

namespace {

constexpr std::uint64_t windowSpan = 64;
// 2^64 - 1 never parses as a packet's sequence, so 2^64 - 2 is the last one.
constexpr std::uint64_t highestSendableSequence = std::numeric_limits<std::uint64_t>::max() - 1;

constexpr std::uint64_t nanosecondsPerMillisecond = 1'000'000;

}  // namespace

ProgramAudioSequenceOutcome ProgramAudioSequenceWindow::record(std::uint64_t sequence) {
  if (!highestSequence) {
    highestSequence = sequence;
    seenMask = 1;
    return ProgramAudioSequenceOutcome::advanced;
  }
  const std::uint64_t highest = *highestSequence;
  if (sequence > highest) {
    const std::uint64_t distance = sequence - highest;
    // A shift by 64 or more is undefined, hence the explicit reset.
    seenMask = distance < windowSpan ? (seenMask << distance) | 1 : 1;
    highestSequence = sequence;
    return ProgramAudioSequenceOutcome::advanced;
  }
  const std::uint64_t distance = highest - sequence;
  if (distance >= windowSpan) return ProgramAudioSequenceOutcome::tooOld;
  const std::uint64_t bit = std::uint64_t{1} << distance;
  if ((seenMask & bit) != 0) return ProgramAudioSequenceOutcome::duplicate;
  seenMask |= bit;
  return ProgramAudioSequenceOutcome::reordered;
}

std::optional<ProgramAudioTransportError> ProgramAudioSendSequenceGuard::admit(std::uint64_t sequence) {
  if (sequence > highestSendableSequence || lastSentSequence == highestSendableSequence) {
    return ProgramAudioTransportError::sequenceExhausted;
  }
  if (lastSentSequence && sequence <= *lastSentSequence) return ProgramAudioTransportError::sequenceNotIncreasing;
  lastSentSequence = sequence;
  return std::nullopt;
}

std::optional<ProgramAudioPacket> admitProgramAudioPacket(ByteView wire, const ProgramAudioPacketProtector& protector,
                                                          const ProgramAudioPacketValidator& validator) {
  try {
    ProgramAudioPacket packet = ProgramAudioPacket::fromSerialized(wire);
    protector.open(packet);
    if (!validator(packet)) return std::nullopt;
    return packet;
  } catch (const Failure<ProgramAudioError>&) {
    return std::nullopt;
  }
}

// Sender

std::uint64_t ProgramAudioDatagramSender::pacingIntervalNanoseconds(std::size_t pendingCount,
                                                                    bool sendsRedundantCopies) {
  if (pendingCount > catchUpPendingCount) return catchUpIntervalNanoseconds;
  return sendsRedundantCopies ? redundantIntervalNanoseconds : intervalNanoseconds;
}

std::shared_ptr<ProgramAudioDatagramSender> ProgramAudioDatagramSender::create(
    platform::IoContextPool& pool, std::string host, std::uint16_t port, ConnectionPolicy policy,
    const std::optional<platform::NetworkInterface>& requiredInterface,
    std::optional<std::uint64_t> redundantCopyDelayMilliseconds, std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::audioSender, pool);
  if (redundantCopyDelayMilliseconds == 0) redundantCopyDelayMilliseconds.reset();
  if (redundantCopyDelayMilliseconds) {
    redundantCopyDelayMilliseconds = std::min(*redundantCopyDelayMilliseconds, maximumRedundantCopyDelayMilliseconds);
  }
  auto connection = platform::UdpConnection::create(pool, platform::HostPortEndpoint{std::move(host), port},
                                                    TransportParameters::realtimeUDP(policy, requiredInterface));
  return std::shared_ptr<ProgramAudioDatagramSender>(
      new ProgramAudioDatagramSender(std::move(queue), std::move(connection), redundantCopyDelayMilliseconds));
}

ProgramAudioDatagramSender::ProgramAudioDatagramSender(std::shared_ptr<platform::Executor> queue,
                                                       std::shared_ptr<platform::UdpConnection> connection,
                                                       std::optional<std::uint64_t> redundantCopyDelayMilliseconds)
    : queue_(std::move(queue)),
      connection_(std::move(connection)),
      redundantCopyDelayMilliseconds_(redundantCopyDelayMilliseconds) {}

bool ProgramAudioDatagramSender::isTerminated() const {
  std::lock_guard lock(lifecycleLock_);
  return terminated_;
}

void ProgramAudioDatagramSender::start() {
  {
    std::lock_guard lock(lifecycleLock_);
    // The connection takes its state handler only before it starts.
    if (terminated_ || started_) return;
    started_ = true;
  }
  connection_->setStateHandler(platform::weakCallback(
      shared_from_this(), [](ProgramAudioDatagramSender& self, const platform::ConnectionState& state) {
        if (state.kind == platform::ConnectionState::Kind::failed && state.error && self.onError) {
          self.onError(*state.error);
        }
      }));
  connection_->start(queue_);
}

void ProgramAudioDatagramSender::send(ProgramAudioPacket packet) {
  queue_->post([weak = weak_from_this(), packet = std::move(packet)]() mutable {
    if (auto self = weak.lock()) self->sendOnQueue(std::move(packet));
  });
}

void ProgramAudioDatagramSender::sendOnQueue(ProgramAudioPacket packet) {
  if (isTerminated()) return;
  if (auto refusal = sequenceGuard_.admit(packet.header.sequence)) {
    if (onError) onError(*refusal);
    return;
  }
  if (redundantCopyDelayMilliseconds_) {
    queue_->postAfter(*redundantCopyDelayMilliseconds_ * nanosecondsPerMillisecond,
                      [weak = weak_from_this(), copy = packet]() mutable {
                        if (auto self = weak.lock()) self->enqueue(std::move(copy), true);
                      });
  }
  enqueue(std::move(packet), false);
}

void ProgramAudioDatagramSender::enqueue(ProgramAudioPacket packet, bool isRedundantCopy) {
  if (isTerminated()) return;
  if (pending_.size() >= maximumPendingCount) {
    auto copy = std::find_if(pending_.begin(), pending_.end(),
                             [](const PendingDatagram& datagram) { return datagram.isRedundantCopy; });
    if (copy != pending_.end()) {
      pending_.erase(copy);
    } else {
      pending_.pop_front();
      if (onPacketDropped) onPacketDropped();
    }
  }
  pending_.push_back(PendingDatagram{std::move(packet), isRedundantCopy});
  transmit();
}

void ProgramAudioDatagramSender::transmit() {
  if (isTerminated() || isSending_ || pending_.empty()) return;
  PendingDatagram next = std::move(pending_.front());
  pending_.pop_front();
  isSending_ = true;
  // Send errors are not observed: a lost datagram is the jitter buffer's
  // concern, and a dead path shows in the connection's state.
  connection_->send(next.packet.serialized(), [](const std::optional<platform::NetworkError>&) {});
  const auto interval = pacingIntervalNanoseconds(pending_.size(), redundantCopyDelayMilliseconds_.has_value());
  queue_->postAfter(interval, platform::weakCallback(shared_from_this(), [](ProgramAudioDatagramSender& self) {
                      if (self.isTerminated()) return;
                      self.isSending_ = false;
                      self.transmit();
                    }));
}

void ProgramAudioDatagramSender::stop() {
  {
    std::lock_guard lock(lifecycleLock_);
    if (terminated_) return;
    terminated_ = true;
  }
  connection_->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), [](ProgramAudioDatagramSender& self) {
    self.pending_.clear();
    self.isSending_ = false;
  }));
}

// Receiver

std::shared_ptr<ProgramAudioDatagramReceiver> ProgramAudioDatagramReceiver::create(
    platform::IoContextPool& pool, ConnectionPolicy policy, std::optional<std::string> expectedRemoteHost,
    std::shared_ptr<const ProgramAudioPacketProtector> protector, ProgramAudioPacketValidator packetValidator,
    std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::audioReceiver, pool);
  return std::shared_ptr<ProgramAudioDatagramReceiver>(new ProgramAudioDatagramReceiver(
      pool, std::move(queue), policy, std::move(expectedRemoteHost), std::move(protector), std::move(packetValidator)));
}

ProgramAudioDatagramReceiver::ProgramAudioDatagramReceiver(platform::IoContextPool& pool,
                                                           std::shared_ptr<platform::Executor> queue,
                                                           ConnectionPolicy policy,
                                                           std::optional<std::string> expectedRemoteHost,
                                                           std::shared_ptr<const ProgramAudioPacketProtector> protector,
                                                           ProgramAudioPacketValidator packetValidator)
    : pool_(pool),
      queue_(std::move(queue)),
      policy_(policy),
      expectedRemoteHost_(std::move(expectedRemoteHost)),
      protector_(std::move(protector)),
      packetValidator_(std::move(packetValidator)) {}

void ProgramAudioDatagramReceiver::start() {
  auto listener = platform::UdpListener::create(pool_, TransportParameters::realtimeUDP(policy_, std::nullopt), 0);
  // The window is the queue's: resetting it there orders the reset after
  // every packet of an earlier run and before any of this one.
  queue_->post(platform::weakCallback(shared_from_this(), [](ProgramAudioDatagramReceiver& self) {
    self.sequenceWindow_ = ProgramAudioSequenceWindow{};
  }));
  std::weak_ptr<platform::UdpListener> weakListener = listener;
  listener->setStateHandler(platform::weakCallback(
      shared_from_this(), [weakListener](ProgramAudioDatagramReceiver& self, const platform::ListenerState& state) {
        if (state.kind == platform::ListenerState::Kind::ready) {
          auto strongListener = weakListener.lock();
          if (!strongListener) return;
          if (auto port = strongListener->port(); port && self.onReady) self.onReady(*port);
        } else if (state.kind == platform::ListenerState::Kind::failed && state.error && self.onError) {
          self.onError(*state.error);
        }
      }));
  listener->setNewConnectionHandler(platform::weakCallback(
      shared_from_this(), [](ProgramAudioDatagramReceiver& self, std::shared_ptr<platform::UdpConnection> connection) {
        self.accept(connection);
      }));
  std::shared_ptr<platform::UdpListener> replaced;
  {
    std::lock_guard lock(listenerLock_);
    replaced = std::exchange(listener_, listener);
  }
  if (replaced) replaced->cancel();
  listener->start(queue_);
}

void ProgramAudioDatagramReceiver::stop() {
  std::shared_ptr<platform::UdpListener> listener;
  {
    std::lock_guard lock(listenerLock_);
    listener = std::exchange(listener_, nullptr);
  }
  if (listener) listener->cancel();
  if (auto active = activeConnection_.take()) active->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), [](ProgramAudioDatagramReceiver& self) {
    self.clearCandidates();
    // A candidate promoted after take() above but before this task ran
    // belongs to the run that stopped.
    if (auto active = self.activeConnection_.take()) active->cancel();
    self.sequenceWindow_ = ProgramAudioSequenceWindow{};
  }));
}

bool ProgramAudioDatagramReceiver::admitsRemoteEndpoint(const platform::NetworkEndpoint& endpoint) const {
  if (!expectedRemoteHost_) return true;
  const auto* hostPort = std::get_if<platform::HostPortEndpoint>(&endpoint);
  return hostPort != nullptr && platform::isSameHost(hostPort->host, *expectedRemoteHost_);
}

void ProgramAudioDatagramReceiver::accept(const std::shared_ptr<Connection>& connection) {
  if (!admitsRemoteEndpoint(connection->endpoint()) || candidates_.size() >= maximumCandidateCount) {
    connection->cancel();
    return;
  }
  std::weak_ptr<Connection> weakConnection = connection;
  auto deadline = queue_->postAfter(
      candidateDeadlineNanoseconds,
      platform::weakCallback(shared_from_this(), [weakConnection](ProgramAudioDatagramReceiver& self) {
        if (auto expired = weakConnection.lock()) self.rejectCandidate(expired.get());
      }));
  candidates_.emplace(connection.get(), Candidate{connection, deadline});
  connection->start(queue_);
  connection->receiveMessage(
      platform::weakCallback(shared_from_this(), [weakConnection](ProgramAudioDatagramReceiver& self, Bytes content,
                                                                  bool, std::optional<platform::NetworkError> error) {
        self.handleCandidateMessage(weakConnection, content, error);
      }));
}

void ProgramAudioDatagramReceiver::rejectCandidate(Connection* connection) {
  auto entry = candidates_.find(connection);
  if (entry == candidates_.end()) return;
  Candidate candidate = std::move(entry->second);
  candidates_.erase(entry);
  candidate.deadline.cancel();
  candidate.connection->cancel();
}

void ProgramAudioDatagramReceiver::handleCandidateMessage(const std::weak_ptr<Connection>& weakConnection,
                                                          const Bytes& content,
                                                          const std::optional<platform::NetworkError>& error) {
  auto connection = weakConnection.lock();
  if (!connection || !candidates_.contains(connection.get())) return;
  if (error || content.empty()) {
    rejectCandidate(connection.get());
    return;
  }
  auto packet = admitProgramAudioPacket(content, *protector_, packetValidator_);
  if (!packet) {
    rejectCandidate(connection.get());
    return;
  }
  switch (sequenceWindow_.record(packet->header.sequence)) {
    case ProgramAudioSequenceOutcome::advanced:
      break;
    case ProgramAudioSequenceOutcome::reordered:
      if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::reordered);
      break;
    case ProgramAudioSequenceOutcome::duplicate:
      rejectCandidate(connection.get());
      return;
    case ProgramAudioSequenceOutcome::tooOld:
      if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::tooOld);
      rejectCandidate(connection.get());
      return;
  }
  promote(connection, *packet);
}

void ProgramAudioDatagramReceiver::promote(const std::shared_ptr<Connection>& connection,
                                           const ProgramAudioPacket& packet) {
  auto entry = candidates_.find(connection.get());
  entry->second.deadline.cancel();
  candidates_.erase(entry);
  if (auto displaced = activeConnection_.replace(connection)) displaced->cancel();
  if (onPacket) onPacket(packet);
  receiveActive(connection);
}

void ProgramAudioDatagramReceiver::receiveActive(const std::shared_ptr<Connection>& connection) {
  if (activeConnection_.current() != connection) return;
  std::weak_ptr<Connection> weakConnection = connection;
  connection->receiveMessage(
      platform::weakCallback(shared_from_this(), [weakConnection](ProgramAudioDatagramReceiver& self, Bytes content,
                                                                  bool, std::optional<platform::NetworkError> error) {
        self.handleActiveMessage(weakConnection, content, error);
      }));
}

void ProgramAudioDatagramReceiver::handleActiveMessage(const std::weak_ptr<Connection>& weakConnection,
                                                       const Bytes& content,
                                                       const std::optional<platform::NetworkError>& error) {
  auto connection = weakConnection.lock();
  if (!connection || activeConnection_.current() != connection) return;
  if (error) {
    if (auto failed = activeConnection_.takeIfCurrent(connection)) failed->cancel();
    if (onError) onError(*error);
    return;
  }
  if (!content.empty()) {
    if (auto packet = admitProgramAudioPacket(content, *protector_, packetValidator_)) {
      switch (sequenceWindow_.record(packet->header.sequence)) {
        case ProgramAudioSequenceOutcome::advanced:
          if (onPacket) onPacket(*packet);
          break;
        case ProgramAudioSequenceOutcome::reordered:
          if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::reordered);
          if (onPacket) onPacket(*packet);
          break;
        case ProgramAudioSequenceOutcome::duplicate:
          break;
        case ProgramAudioSequenceOutcome::tooOld:
          if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::tooOld);
          break;
      }
    }
  }
  receiveActive(connection);
}

void ProgramAudioDatagramReceiver::clearCandidates() {
  auto candidates = std::exchange(candidates_, {});
  for (auto& [identity, candidate] : candidates) {
    candidate.deadline.cancel();
    candidate.connection->cancel();
  }
}

}  // namespace quorvex
