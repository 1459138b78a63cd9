/*
 * Carries sealed program-audio packets over UDP in both directions. ProgramAudioSequenceWindow is
 * a 64-wide sliding bitmap that classifies each received sequence as advanced, reordered,
 * duplicate or too old. The send guard requires strictly increasing sequences below a reserved
 * maximum. The sender works on its queue: send posts there, an optional delayed redundant copy is
 * scheduled, and packets enter a bounded pending list that a timer drains one datagram per pacing
 * interval. The receiver accepts datagrams through its takeover base, parses, opens and validates
 * each one, and passes on only packets with fresh sequences.
 */
#include "transport/program_audio_datagram_transport.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/failure.h"
#include "platform/monotonic_clock.h"
#include "platform/network_parameters.h"
#include "platform/weak_callback.h"
#include "transport/transport_parameters.h"
#include "transport/transport_queues.h"

namespace quorvex {

namespace {

// One bit per sequence in a 64-bit mask: bit n stands for highestSequence - n.
constexpr std::uint64_t windowSpan = 64;
// 2^64 - 1 never parses as a packet's sequence, so 2^64 - 2 is the last one.
constexpr std::uint64_t highestSendableSequence = std::numeric_limits<std::uint64_t>::max() - 1;

}  // namespace

ProgramAudioSequenceOutcome ProgramAudioSequenceWindow::record(std::uint64_t sequence) {
  // The first packet starts the window with only its own sequence marked, at bit 0.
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
  // A sequence 64 or more behind the highest has fallen out of the mask; it is neither marked nor
  // delivered.
  if (distance >= windowSpan) return ProgramAudioSequenceOutcome::tooOld;
  // Example: with highest 12, sequence 10 maps to bit 2.
  const std::uint64_t bit = std::uint64_t{1} << distance;
  if ((seenMask & bit) != 0) return ProgramAudioSequenceOutcome::duplicate;
  seenMask |= bit;
  return ProgramAudioSequenceOutcome::reordered;
}

std::optional<ProgramAudioTransportError> ProgramAudioSendSequenceGuard::admit(std::uint64_t sequence) {
  // Once the last sendable sequence has gone out, every later send is refused, since no higher
  // sequence remains.
  if (sequence > highestSendableSequence || lastSentSequence == highestSendableSequence) {
    return ProgramAudioTransportError::sequenceExhausted;
  }
  // An equal sequence is refused as well, and a refusal leaves lastSentSequence unchanged.
  if (lastSentSequence && sequence <= *lastSentSequence) return ProgramAudioTransportError::sequenceNotIncreasing;
  lastSentSequence = sequence;
  return std::nullopt;
}

std::optional<ProgramAudioPacket> admitProgramAudioPacket(ByteView wire, const ProgramAudioPacketProtector& protector,
                                                          const ProgramAudioPacketValidator& validator) {
  // A ProgramAudioError failure from parsing or opening becomes no packet; exceptions of other
  // types propagate.
  try {
    ProgramAudioPacket packet = ProgramAudioPacket::fromSerialized(wire);
    protector.open(packet);
    // The validator sees only packets that opened successfully.
    if (!validator(packet)) return std::nullopt;
    return packet;
  } catch (const Failure<ProgramAudioError>&) {
    return std::nullopt;
  }
}

// Sender

std::uint64_t ProgramAudioDatagramSender::pacingIntervalNanoseconds(std::size_t pendingCount,
                                                                    bool sendsRedundantCopies) {
  // More than catchUpPendingCount waiting selects the catch-up interval, with or without
  // redundancy.
  if (pendingCount > catchUpPendingCount) return catchUpIntervalNanoseconds;
  return sendsRedundantCopies ? redundantIntervalNanoseconds : intervalNanoseconds;
}

std::shared_ptr<ProgramAudioDatagramSender> ProgramAudioDatagramSender::create(
    platform::IoContextPool& pool, std::string host, std::uint16_t port, ConnectionPolicy policy,
    const std::optional<platform::NetworkInterface>& requiredInterface,
    std::optional<std::uint64_t> redundantCopyDelayMilliseconds, std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::audioSender, pool);
  // A delay of zero means no redundant copies; any larger delay is clamped to the maximum.
  if (redundantCopyDelayMilliseconds == 0) redundantCopyDelayMilliseconds.reset();
  if (redundantCopyDelayMilliseconds) {
    redundantCopyDelayMilliseconds = std::min(*redundantCopyDelayMilliseconds, maximumRedundantCopyDelayMilliseconds);
  }
  auto connection = platform::UdpConnection::create(pool, platform::HostPortEndpoint{std::move(host), port},
                                                    TransportParameters::realtimeUDP(policy, requiredInterface));
  // Owned by a shared_ptr from the start, which start, transmit and stop need for shared_from_this
  // and weak_from_this.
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
  // The handler holds the sender weakly and reports only a failed state that carries an error,
  // through the same reports_ gate as refusals and drops.
  connection_->setStateHandler(platform::weakCallback(
      shared_from_this(), [](ProgramAudioDatagramSender& self, const platform::ConnectionState& state) {
        if (state.kind != platform::ConnectionState::Kind::failed || !state.error) return;
        self.reports_.pass(platform::CallbackGate::firstRun, [&] {
          if (self.onError) self.onError(*state.error);
        });
      }));
  connection_->start(queue_);
}

void ProgramAudioDatagramSender::send(ProgramAudioPacket packet) {
  // Callable from any thread: the packet is handled on the queue, and dropped if the sender no
  // longer exists.
  queue_->post([weak = weak_from_this(), packet = std::move(packet)]() mutable {
    if (auto self = weak.lock()) self->sendOnQueue(std::move(packet));
  });
}

void ProgramAudioDatagramSender::sendOnQueue(ProgramAudioPacket packet) {
  if (isTerminated()) return;
  // A refused packet is reported and dropped, and no redundant copy is scheduled for it.
  if (auto refusal = sequenceGuard_.admit(packet.header.sequence)) {
    reports_.pass(platform::CallbackGate::firstRun, [&] {
      if (onError) onError(*refusal);
    });
    return;
  }
  if (redundantCopyDelayMilliseconds_) {
    // The copy is taken before the original is moved. After the delay it enters enqueue marked
    // redundant, without passing the sequence guard again.
    queue_->postAfter(*redundantCopyDelayMilliseconds_ * platform::nanosecondsPerMillisecond,
                      [weak = weak_from_this(), copy = packet]() mutable {
                        if (auto self = weak.lock()) self->enqueue(std::move(copy), true);
                      });
  }
  enqueue(std::move(packet), false);
}

void ProgramAudioDatagramSender::enqueue(ProgramAudioPacket packet, bool isRedundantCopy) {
  if (isTerminated()) return;
  // When the list is full, a redundant copy is evicted before any original; only the loss of an
  // original is reported as a drop.
  if (pending_.size() >= maximumPendingCount) {
    auto copy = std::find_if(pending_.begin(), pending_.end(),
                             [](const PendingDatagram& datagram) { return datagram.isRedundantCopy; });
    if (copy != pending_.end()) {
      pending_.erase(copy);
    } else {
      // No copy is waiting, so the oldest original gives way.
      pending_.pop_front();
      reports_.pass(platform::CallbackGate::firstRun, [&] {
        if (onPacketDropped) onPacketDropped();
      });
    }
  }
  pending_.push_back(PendingDatagram{std::move(packet), isRedundantCopy});
  transmit();
}

void ProgramAudioDatagramSender::transmit() {
  // isSending_ stays true for one pacing interval after each send, so at most one datagram leaves
  // per interval.
  if (isTerminated() || isSending_ || pending_.empty()) return;
  PendingDatagram next = std::move(pending_.front());
  pending_.pop_front();
  isSending_ = true;
  // Send errors are not observed: a lost datagram is the jitter buffer's
  // concern, and a dead path shows in the connection's state.
  connection_->send(next.packet.serialized(), [](const std::optional<platform::NetworkError>&) {});
  // The interval is chosen from the number still waiting after this datagram was taken out.
  const auto interval = pacingIntervalNanoseconds(pending_.size(), redundantCopyDelayMilliseconds_.has_value());
  queue_->postAfter(interval, platform::weakCallback(shared_from_this(), [](ProgramAudioDatagramSender& self) {
                      if (self.isTerminated()) return;
                      // Clearing the flag and calling transmit again drains the list at one
                      // datagram per interval until it is empty.
                      self.isSending_ = false;
                      self.transmit();
                    }));
}

void ProgramAudioDatagramSender::stop() {
  {
    std::lock_guard lock(lifecycleLock_);
    // Runs only once; with terminated_ set under the lock, every queued step and pending timer
    // returns early.
    if (terminated_) return;
    terminated_ = true;
  }
  reports_.endRun();
  connection_->cancel();
  // The list is cleared on the queue, the only place where pending_ and isSending_ are touched.
  queue_->post(platform::weakCallback(shared_from_this(), [](ProgramAudioDatagramSender& self) {
    self.pending_.clear();
    self.isSending_ = false;
  }));
}

// Receivers

bool ProgramAudioPacketReceiving::takeSequenceOutcome(ProgramAudioSequenceOutcome outcome,
                                                      bool reportsDuplicates) const {
  // Advanced is fresh and unreported; reordered is fresh but reported; a duplicate is reported
  // only on request; too old is always reported and never fresh.
  std::optional<ProgramAudioSequenceDisposition> disposition;
  bool isFresh = false;
  switch (outcome) {
    case ProgramAudioSequenceOutcome::advanced:
      isFresh = true;
      break;
    case ProgramAudioSequenceOutcome::reordered:
      disposition = ProgramAudioSequenceDisposition::reordered;
      isFresh = true;
      break;
    case ProgramAudioSequenceOutcome::duplicate:
      if (reportsDuplicates) disposition = ProgramAudioSequenceDisposition::duplicate;
      break;
    case ProgramAudioSequenceOutcome::tooOld:
      disposition = ProgramAudioSequenceDisposition::tooOld;
      break;
  }
  if (disposition && onSequenceDisposition) onSequenceDisposition(*disposition);
  return isFresh;
}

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
    : Takeover(pool, std::move(queue), std::move(expectedRemoteHost)),
      policy_(policy),
      protector_(std::move(protector)),
      packetValidator_(std::move(packetValidator)) {}

void ProgramAudioDatagramReceiver::start() {
  // Listens on port 0 with no required interface.
  startListening(platform::UdpListener::create(pool_, TransportParameters::realtimeUDP(policy_, std::nullopt), 0));
}

void ProgramAudioDatagramReceiver::stop() { stopListening(); }

// After a reset, the next sequence counts as advanced however low it is.
void ProgramAudioDatagramReceiver::resetFreshness() { sequenceWindow_ = ProgramAudioSequenceWindow{}; }

void ProgramAudioDatagramReceiver::receiveNext(const std::shared_ptr<Connection>& connection, Role role) {
  receiveDatagram(connection, role);
}

// Duplicates go unreported here: they are the sender's redundant copies.
void ProgramAudioDatagramReceiver::candidateDatagram(const std::shared_ptr<Connection>& connection,
                                                     const Bytes& content,
                                                     const std::optional<platform::NetworkError>& error) {
  std::optional<ProgramAudioPacket> packet;
  // An error or an empty datagram leaves packet empty, so the candidate is dropped.
  if (!error && !content.empty()) packet = admitProgramAudioPacket(content, *protector_, packetValidator_);
  // A candidate must bring a fresh sequence to be promoted; a duplicate or stale one drops it.
  if (!packet || !takeSequenceOutcome(sequenceWindow_.record(packet->header.sequence), false)) {
    dropCandidate(connection);
    return;
  }
  // Promoted first, then the packet is delivered and reading continues as the active connection.
  promote(connection);
  if (onPacket) onPacket(*packet);
  receiveNext(connection, Role::active);
}

void ProgramAudioDatagramReceiver::activeDatagram(const std::shared_ptr<Connection>& connection,
                                                  const Bytes& content,
                                                  const std::optional<platform::NetworkError>& error) {
  if (error) {
    // An error ends the read loop; onError fires only when releaseActive returns true.
    if (releaseActive(connection) && onError) onError(*error);
    return;
  }
  // Empty datagrams and rejected or stale packets are skipped, but reading goes on.
  if (!content.empty()) {
    if (auto packet = admitProgramAudioPacket(content, *protector_, packetValidator_)) {
      if (takeSequenceOutcome(sequenceWindow_.record(packet->header.sequence), false) && onPacket) onPacket(*packet);
    }
  }
  receiveNext(connection, Role::active);
}

}  // namespace quorvex
