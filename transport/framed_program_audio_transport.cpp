#include "transport/framed_program_audio_transport.h"

#include <utility>

#include "core/byte_fields.h"
#include "platform/network_endpoint.h"
#include "platform/network_parameters.h"
#include "platform/weak_callback.h"

namespace quorvex {

namespace {

// The tunnel ends on the loopback address only.
constexpr const char* loopbackAddress = "127.0.0.1";

}  // namespace

Bytes FramedProgramAudioRecord::encode(const ProgramAudioPacket& packet) {
  const Bytes wire = packet.serialized();
  Bytes record;
  record.reserve(lengthFieldSize + wire.size());
  appendBigEndian(record, static_cast<std::uint32_t>(wire.size()));
  record.insert(record.end(), wire.begin(), wire.end());
  return record;
}

// Sender

std::shared_ptr<FramedProgramAudioSender> FramedProgramAudioSender::create(
    platform::IoContextPool& pool, std::shared_ptr<platform::TcpConnection> connection, bool alreadyStarted,
    std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::framedAudioSender, pool);
  return std::shared_ptr<FramedProgramAudioSender>(
      new FramedProgramAudioSender(std::move(queue), std::move(connection), alreadyStarted));
}

FramedProgramAudioSender::FramedProgramAudioSender(std::shared_ptr<platform::Executor> queue,
                                                   std::shared_ptr<platform::TcpConnection> connection,
                                                   bool alreadyStarted)
    : queue_(std::move(queue)), connection_(std::move(connection)), alreadyStarted_(alreadyStarted) {}

bool FramedProgramAudioSender::isTerminated() const {
  std::lock_guard lock(lifecycleLock_);
  return terminated_;
}

void FramedProgramAudioSender::start() {
  {
    std::lock_guard lock(lifecycleLock_);
    if (alreadyStarted_ || terminated_ || started_) return;
    started_ = true;
  }
  // No state handler: a broken stream shows in the send completions.
  connection_->start(queue_);
}

void FramedProgramAudioSender::send(ProgramAudioPacket packet) {
  queue_->post([weak = weak_from_this(), packet = std::move(packet)]() mutable {
    if (auto self = weak.lock()) self->sendOnQueue(std::move(packet));
  });
}

void FramedProgramAudioSender::sendOnQueue(ProgramAudioPacket packet) {
  if (isTerminated()) return;
  if (auto refusal = sequenceGuard_.admit(packet.header.sequence)) {
    if (onError) onError(*refusal);
    return;
  }
  if (!isSending_) {
    transmit(packet);
    return;
  }
  if (pending_.size() >= maximumPendingCount) {
    pending_.pop_front();
    if (onPacketDropped) onPacketDropped();
  }
  pending_.push_back(std::move(packet));
}

void FramedProgramAudioSender::transmit(const ProgramAudioPacket& packet) {
  if (isTerminated()) return;
  isSending_ = true;
  // The completion may run on the creator's queue when the creator started
  // the connection; the sender's state lives on its own. Held weakly, the
  // queue and the connection's pending send never keep each other alive.
  connection_->send(FramedProgramAudioRecord::encode(packet),
                    [weak = weak_from_this(), weakQueue = std::weak_ptr<platform::Executor>(queue_)](
                        std::optional<platform::NetworkError> error) {
                      auto queue = weakQueue.lock();
                      if (!queue) return;
                      queue->post([weak, error = std::move(error)] {
                        if (auto self = weak.lock()) self->handleSendCompletion(error);
                      });
                    });
}

void FramedProgramAudioSender::handleSendCompletion(const std::optional<platform::NetworkError>& error) {
  if (isTerminated()) return;
  if (error && onError) onError(*error);
  if (pending_.empty()) {
    isSending_ = false;
    return;
  }
  ProgramAudioPacket next = std::move(pending_.front());
  pending_.pop_front();
  transmit(next);
}

void FramedProgramAudioSender::stop() {
  {
    std::lock_guard lock(lifecycleLock_);
    if (terminated_) return;
    terminated_ = true;
  }
  connection_->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), [](FramedProgramAudioSender& self) {
    self.pending_.clear();
    self.isSending_ = false;
  }));
}

// Receiver

std::shared_ptr<FramedProgramAudioReceiver> FramedProgramAudioReceiver::create(
    platform::IoContextPool& pool, std::uint16_t port, std::shared_ptr<const ProgramAudioPacketProtector> protector,
    ProgramAudioPacketValidator packetValidator, std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::framedAudioReceiver, pool);
  return std::shared_ptr<FramedProgramAudioReceiver>(
      new FramedProgramAudioReceiver(pool, std::move(queue), port, std::move(protector), std::move(packetValidator)));
}

FramedProgramAudioReceiver::FramedProgramAudioReceiver(platform::IoContextPool& pool,
                                                       std::shared_ptr<platform::Executor> queue, std::uint16_t port,
                                                       std::shared_ptr<const ProgramAudioPacketProtector> protector,
                                                       ProgramAudioPacketValidator packetValidator)
    : pool_(pool),
      queue_(std::move(queue)),
      port_(port),
      protector_(std::move(protector)),
      packetValidator_(std::move(packetValidator)) {}

void FramedProgramAudioReceiver::start() {
  platform::NetworkParameters parameters;
  parameters.transport = platform::TransportProtocol::tcp;
  parameters.noDelay = true;
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{loopbackAddress, port_};
  auto listener = platform::TcpListener::create(pool_, parameters, port_);
  // The window is the queue's: resetting it there orders the reset after
  // every record of an earlier run and before any of this one.
  queue_->post(platform::weakCallback(shared_from_this(), [](FramedProgramAudioReceiver& self) {
    self.sequenceWindow_ = ProgramAudioSequenceWindow{};
  }));
  std::weak_ptr<platform::TcpListener> weakListener = listener;
  listener->setStateHandler(platform::weakCallback(
      shared_from_this(), [weakListener](FramedProgramAudioReceiver& self, const platform::ListenerState& state) {
        if (state.kind == platform::ListenerState::Kind::ready) {
          auto strongListener = weakListener.lock();
          if (!strongListener) return;
          if (auto port = strongListener->port(); port && self.onReady) self.onReady(*port);
        } else if (state.kind == platform::ListenerState::Kind::failed && state.error && self.onError) {
          self.onError(*state.error);
        }
      }));
  listener->setNewConnectionHandler(platform::weakCallback(
      shared_from_this(), [](FramedProgramAudioReceiver& self, std::shared_ptr<platform::TcpConnection> connection) {
        self.accept(connection);
      }));
  std::shared_ptr<platform::TcpListener> replaced;
  {
    std::lock_guard lock(listenerLock_);
    replaced = std::exchange(listener_, listener);
  }
  if (replaced) replaced->cancel();
  listener->start(queue_);
}

void FramedProgramAudioReceiver::stop() {
  std::shared_ptr<platform::TcpListener> listener;
  {
    std::lock_guard lock(listenerLock_);
    listener = std::exchange(listener_, nullptr);
  }
  if (listener) listener->cancel();
  if (auto active = activeConnection_.take()) active->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), [](FramedProgramAudioReceiver& self) {
    self.clearCandidates();
    // A candidate promoted after take() above but before this task ran
    // belongs to the run that stopped.
    if (auto active = self.activeConnection_.take()) active->cancel();
    self.sequenceWindow_ = ProgramAudioSequenceWindow{};
  }));
}

bool FramedProgramAudioReceiver::holdsRole(const std::shared_ptr<Connection>& connection, Role role) const {
  if (role == Role::candidate) return candidates_.contains(connection.get());
  return activeConnection_.current() == connection;
}

void FramedProgramAudioReceiver::readExactly(const std::shared_ptr<Connection>& connection, Role role,
                                             std::size_t count, Bytes collected, ReadContinuation continuation) {
  std::weak_ptr<Connection> weakConnection = connection;
  const std::size_t missing = count - collected.size();
  connection->receive(
      1, missing,
      platform::weakCallback(shared_from_this(), [weakConnection, role, count, collected, continuation](
                                                     FramedProgramAudioReceiver& self, Bytes data, bool isComplete,
                                                     std::optional<platform::NetworkError> error) {
        auto current = weakConnection.lock();
        if (!current || !self.holdsRole(current, role)) return;
        if (error) {
          continuation(self, ProgramAudioTransportFailure{*error});
          return;
        }
        Bytes gathered = collected;
        gathered.insert(gathered.end(), data.begin(), data.end());
        if (gathered.size() == count) {
          continuation(self, std::move(gathered));
        } else if (isComplete) {
          continuation(self, ProgramAudioTransportFailure{ProgramAudioTransportError::connectionClosed});
        } else {
          self.readExactly(current, role, count, std::move(gathered), continuation);
        }
      }));
}

void FramedProgramAudioReceiver::accept(const std::shared_ptr<Connection>& connection) {
  if (candidates_.size() >= maximumCandidateCount) {
    connection->cancel();
    return;
  }
  std::weak_ptr<Connection> weakConnection = connection;
  auto deadline =
      queue_->postAfter(candidateDeadlineNanoseconds,
                        platform::weakCallback(shared_from_this(), [weakConnection](FramedProgramAudioReceiver& self) {
                          if (auto expired = weakConnection.lock()) self.rejectCandidate(expired.get());
                        }));
  candidates_.emplace(connection.get(), Candidate{connection, deadline});
  connection->start(queue_);
  readCandidateRecord(connection);
}

void FramedProgramAudioReceiver::rejectCandidate(Connection* connection) {
  auto entry = candidates_.find(connection);
  if (entry == candidates_.end()) return;
  Candidate candidate = std::move(entry->second);
  candidates_.erase(entry);
  candidate.deadline.cancel();
  candidate.connection->cancel();
}

void FramedProgramAudioReceiver::readCandidateRecord(const std::shared_ptr<Connection>& connection) {
  std::weak_ptr<Connection> weakConnection = connection;
  readExactly(connection, Role::candidate, FramedProgramAudioRecord::lengthFieldSize, {},
              [weakConnection](FramedProgramAudioReceiver& self, ReadResult lengthField) {
                auto candidate = weakConnection.lock();
                if (!candidate) return;
                const auto* lengthBytes = std::get_if<Bytes>(&lengthField);
                if (lengthBytes == nullptr) {
                  self.rejectCandidate(candidate.get());
                  return;
                }
                const std::uint32_t length = readBigEndianUInt32(*lengthBytes, 0);
                if (!FramedProgramAudioRecord::isValidLength(length)) {
                  self.rejectCandidate(candidate.get());
                  return;
                }
                self.readExactly(candidate, Role::candidate, length, {},
                                 [weakConnection](FramedProgramAudioReceiver& owner, ReadResult body) {
                                   auto reading = weakConnection.lock();
                                   if (!reading) return;
                                   if (const auto* wire = std::get_if<Bytes>(&body)) {
                                     owner.handleCandidatePacket(reading, *wire);
                                   } else {
                                     owner.rejectCandidate(reading.get());
                                   }
                                 });
              });
}

void FramedProgramAudioReceiver::handleCandidatePacket(const std::shared_ptr<Connection>& connection,
                                                       const Bytes& wire) {
  auto packet = admitProgramAudioPacket(wire, *protector_, packetValidator_);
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
      if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::duplicate);
      rejectCandidate(connection.get());
      return;
    case ProgramAudioSequenceOutcome::tooOld:
      if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::tooOld);
      rejectCandidate(connection.get());
      return;
  }
  auto entry = candidates_.find(connection.get());
  entry->second.deadline.cancel();
  candidates_.erase(entry);
  if (auto displaced = activeConnection_.replace(connection)) displaced->cancel();
  if (onPacket) onPacket(*packet);
  readActiveRecord(connection);
}

void FramedProgramAudioReceiver::readActiveRecord(const std::shared_ptr<Connection>& connection) {
  if (activeConnection_.current() != connection) return;
  std::weak_ptr<Connection> weakConnection = connection;
  readExactly(
      connection, Role::active, FramedProgramAudioRecord::lengthFieldSize, {},
      [weakConnection](FramedProgramAudioReceiver& self, ReadResult lengthField) {
        auto active = weakConnection.lock();
        if (!active) return;
        const auto* lengthBytes = std::get_if<Bytes>(&lengthField);
        // An orderly close between records ends the stream here too: the
        // length is what could not be read.
        if (lengthBytes == nullptr || !FramedProgramAudioRecord::isValidLength(readBigEndianUInt32(*lengthBytes, 0))) {
          self.endActive(active, ProgramAudioTransportError::invalidRecordLength);
          return;
        }
        const std::uint32_t length = readBigEndianUInt32(*lengthBytes, 0);
        self.readExactly(active, Role::active, length, {},
                         [weakConnection](FramedProgramAudioReceiver& owner, ReadResult body) {
                           auto reading = weakConnection.lock();
                           if (!reading) return;
                           if (const auto* wire = std::get_if<Bytes>(&body)) {
                             owner.handleActivePacket(reading, *wire);
                           } else {
                             owner.endActive(reading, std::get<ProgramAudioTransportFailure>(body));
                           }
                         });
      });
}

void FramedProgramAudioReceiver::handleActivePacket(const std::shared_ptr<Connection>& connection, const Bytes& wire) {
  // A record that does not parse, open or validate is skipped: the length
  // prefix keeps the stream in step.
  if (auto packet = admitProgramAudioPacket(wire, *protector_, packetValidator_)) {
    switch (sequenceWindow_.record(packet->header.sequence)) {
      case ProgramAudioSequenceOutcome::advanced:
        if (onPacket) onPacket(*packet);
        break;
      case ProgramAudioSequenceOutcome::reordered:
        if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::reordered);
        if (onPacket) onPacket(*packet);
        break;
      case ProgramAudioSequenceOutcome::duplicate:
        if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::duplicate);
        break;
      case ProgramAudioSequenceOutcome::tooOld:
        if (onSequenceDisposition) onSequenceDisposition(ProgramAudioSequenceDisposition::tooOld);
        break;
    }
  }
  readActiveRecord(connection);
}

void FramedProgramAudioReceiver::endActive(const std::shared_ptr<Connection>& connection,
                                           const ProgramAudioTransportFailure& failure) {
  auto ended = activeConnection_.takeIfCurrent(connection);
  if (!ended) return;
  ended->cancel();
  if (onError) onError(failure);
}

void FramedProgramAudioReceiver::clearCandidates() {
  auto candidates = std::exchange(candidates_, {});
  for (auto& [identity, candidate] : candidates) {
    candidate.deadline.cancel();
    candidate.connection->cancel();
  }
}

}  // namespace quorvex
