/*
 * Frames program audio packets as length-prefixed records on TCP. The sender moves every send onto
 * its queue and keeps at most one record in flight. While a record is in flight, up to
 * maximumPendingCount packets wait, the oldest giving way, and each write completion starts the
 * next. The receiver reads a 4-byte length and checks its range, then reads that many bytes. It
 * admits the packet through the protector, the validator and the sequence window. A candidate's
 * first good packet promotes it, and any failure drops it. An active stream skips bad packets but
 * ends, with an error, on a bad length or a broken stream. The lifecycle flags sit under
 * lifecycleLock_; the rest is touched only on the queue.
 */
#include "transport/framed_program_audio_transport.h"

#include <utility>
#include <variant>

#include "core/codec/byte_fields.h"
#include "platform/network_endpoint.h"
#include "platform/network_parameters.h"
#include "platform/weak_callback.h"
#include "transport/transport_queues.h"

namespace quorvex {

namespace {

// The tunnel ends on the loopback address only.
constexpr const char* loopbackAddress = "127.0.0.1";

}  // namespace

Bytes FramedProgramAudioRecord::encode(const ProgramAudioPacket& packet) {
  const Bytes wire = packet.serialized();
  Bytes record;
  record.reserve(lengthFieldSize + wire.size());
  // The length counts only the packet's wire bytes, not the field itself: a 100-byte wire form
  // gives a 104-byte record starting 00 00 00 64.
  appendBigEndian(record, static_cast<std::uint32_t>(wire.size()));
  record.insert(record.end(), wire.begin(), wire.end());
  return record;
}

// Sender

std::shared_ptr<FramedProgramAudioSender> FramedProgramAudioSender::create(
    platform::IoContextPool& pool, std::shared_ptr<platform::TcpConnection> connection, bool alreadyStarted,
    std::shared_ptr<platform::Executor> queue) {
  // A caller-supplied queue is used as given; otherwise one with this sender's label is made on
  // `pool`.
  if (!queue) queue = TransportQueues::make(TransportQueues::framedAudioSender, pool);
  return std::shared_ptr<FramedProgramAudioSender>(
      new FramedProgramAudioSender(std::move(queue), std::move(connection), alreadyStarted));
}

FramedProgramAudioSender::FramedProgramAudioSender(std::shared_ptr<platform::Executor> queue,
                                                   std::shared_ptr<platform::TcpConnection> connection,
                                                   bool alreadyStarted)
    : queue_(std::move(queue)), connection_(std::move(connection)), alreadyStarted_(alreadyStarted) {}

// Read under the lock because stop() can set terminated_ from outside the queue.
bool FramedProgramAudioSender::isTerminated() const {
  std::lock_guard lock(lifecycleLock_);
  return terminated_;
}

void FramedProgramAudioSender::start() {
  {
    std::lock_guard lock(lifecycleLock_);
    // The connection is started at most once, and never after stop() or when the creator already
    // started it.
    if (alreadyStarted_ || terminated_ || started_) return;
    started_ = true;
  }
  // No state handler: a broken stream shows in the send completions.
  connection_->start(queue_);
}

void FramedProgramAudioSender::send(ProgramAudioPacket packet) {
  // Capturing weakly means a sender destroyed before the post runs just drops the packet.
  queue_->post([weak = weak_from_this(), packet = std::move(packet)]() mutable {
    if (auto self = weak.lock()) self->sendOnQueue(std::move(packet));
  });
}

void FramedProgramAudioSender::sendOnQueue(ProgramAudioPacket packet) {
  if (isTerminated()) return;
  // A packet the guard refuses is reported through onError and never sent or queued.
  if (auto refusal = sequenceGuard_.admit(packet.header.sequence)) {
    reports_.pass(platform::CallbackGate::firstRun, [&] {
      if (onError) onError(*refusal);
    });
    return;
  }
  // With nothing in flight the packet is written at once and never waits in pending_.
  if (!isSending_) {
    transmit(packet);
    return;
  }
  // At capacity the oldest waiting packet is evicted first: with 8 waiting, a ninth removes the
  // first, leaving 8, and each eviction is reported.
  if (pending_.size() >= maximumPendingCount) {
    pending_.pop_front();
    reports_.pass(platform::CallbackGate::firstRun, [&] {
      if (onPacketDropped) onPacketDropped();
    });
  }
  pending_.push_back(std::move(packet));
}

void FramedProgramAudioSender::transmit(const ProgramAudioPacket& packet) {
  // isSending_ is set before the write, so packets posted meanwhile queue in pending_ instead of
  // starting a second write.
  if (isTerminated()) return;
  isSending_ = true;
  // The completion may run on the creator's queue when the creator started
  // the connection; the sender's state lives on its own. Held weakly, the
  // queue and the connection's pending send never keep each other alive.
  connection_->send(FramedProgramAudioRecord::encode(packet),
                    [weak = weak_from_this(), weakQueue = std::weak_ptr<platform::Executor>(queue_)](
                        std::optional<platform::NetworkError> error) {
                      // If the queue is gone, the completion is discarded.
                      auto queue = weakQueue.lock();
                      if (!queue) return;
                      // Hops to the sender's queue, since the completion may run elsewhere and
                      // pending_ and isSending_ are queue-only.
                      queue->post([weak, error = std::move(error)] {
                        if (auto self = weak.lock()) self->handleSendCompletion(error);
                      });
                    });
}

void FramedProgramAudioSender::handleSendCompletion(const std::optional<platform::NetworkError>& error) {
  if (isTerminated()) return;
  // A write error is reported but does not stop the sender; the next waiting packet is still
  // written.
  if (error) {
    reports_.pass(platform::CallbackGate::firstRun, [&] {
      if (onError) onError(*error);
    });
  }
  // With nothing waiting, clearing isSending_ lets the next send() write directly.
  if (pending_.empty()) {
    isSending_ = false;
    return;
  }
  // Moved out before pop_front so the packet survives the removal of the deque slot.
  ProgramAudioPacket next = std::move(pending_.front());
  pending_.pop_front();
  transmit(next);
}

void FramedProgramAudioSender::stop() {
  {
    std::lock_guard lock(lifecycleLock_);
    // A second stop() returns here and does nothing more.
    if (terminated_) return;
    terminated_ = true;
  }
  // Ends the report run, so no onError or onPacketDropped follows stop(), as reports_ promises.
  reports_.endRun();
  connection_->cancel();
  // The queue-only state is cleared on the queue itself; the weak callback skips this if the
  // sender is already gone.
  queue_->post(platform::weakCallback(shared_from_this(), [](FramedProgramAudioSender& self) {
    self.pending_.clear();
    self.isSending_ = false;
  }));
}

// Receiver

std::shared_ptr<FramedProgramAudioReceiver> FramedProgramAudioReceiver::create(
    platform::IoContextPool& pool, std::uint16_t port, std::shared_ptr<const ProgramAudioPacketProtector> protector,
    ProgramAudioPacketValidator packetValidator, std::shared_ptr<platform::Executor> queue) {
  // A caller-supplied queue is used as given; otherwise one with this receiver's label is made on
  // `pool`.
  if (!queue) queue = TransportQueues::make(TransportQueues::framedAudioReceiver, pool);
  return std::shared_ptr<FramedProgramAudioReceiver>(
      new FramedProgramAudioReceiver(pool, std::move(queue), port, std::move(protector), std::move(packetValidator)));
}

FramedProgramAudioReceiver::FramedProgramAudioReceiver(platform::IoContextPool& pool,
                                                       std::shared_ptr<platform::Executor> queue, std::uint16_t port,
                                                       std::shared_ptr<const ProgramAudioPacketProtector> protector,
                                                       ProgramAudioPacketValidator packetValidator)
    : Takeover(pool, std::move(queue), std::nullopt),
      port_(port),
      protector_(std::move(protector)),
      packetValidator_(std::move(packetValidator)) {}

void FramedProgramAudioReceiver::start() {
  platform::NetworkParameters parameters;
  parameters.transport = platform::TransportProtocol::tcp;
  parameters.noDelay = true;
  // The listener is bound to the loopback address at port_.
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{loopbackAddress, port_};
  startListening(platform::TcpListener::create(pool_, parameters, port_));
}

void FramedProgramAudioReceiver::stop() { stopListening(); }

// Replacing the window with a fresh one forgets every sequence seen so far.
void FramedProgramAudioReceiver::resetFreshness() { sequenceWindow_ = ProgramAudioSequenceWindow{}; }

void FramedProgramAudioReceiver::receiveNext(const std::shared_ptr<Connection>& connection, Role role) {
  // Every record begins with its 4-byte length, so each read cycle starts here.
  readExactly(connection, role, FramedProgramAudioRecord::lengthFieldSize, {}, &FramedProgramAudioReceiver::lengthRead);
}

void FramedProgramAudioReceiver::lengthRead(const std::shared_ptr<Connection>& connection, Role role,
                                            StreamRead read) {
  const auto* field = std::get_if<Bytes>(&read);
  // A failed read and an out-of-range length are both invalid; for example, a length below
  // minimumLength, or one above maximumLength, fails isValidLength.
  const bool isValid = field != nullptr && FramedProgramAudioRecord::isValidLength(readBigEndianUInt32(*field, 0));
  if (!isValid) {
    // A candidate is dropped without a report, while an active stream is ended and reported.
    if (role == Role::candidate) {
      dropCandidate(connection);
    } else {
      // An orderly close between records ends the stream here too: the
      // length is what could not be read.
      endActive(connection, ProgramAudioTransportError::invalidRecordLength);
    }
    return;
  }
  // Reads exactly the declared number of bytes, taken again from the same field.
  readExactly(connection, role, readBigEndianUInt32(*field, 0), {}, &FramedProgramAudioReceiver::recordRead);
}

void FramedProgramAudioReceiver::recordRead(const std::shared_ptr<Connection>& connection, Role role,
                                            StreamRead read) {
  // A complete body is handed to the handler for the connection's role.
  if (const auto* wire = std::get_if<Bytes>(&read)) {
    if (role == Role::candidate) {
      candidatePacket(connection, *wire);
    } else {
      activePacket(connection, *wire);
    }
  } else if (role == Role::candidate) {
    // A candidate that fails mid-record is dropped silently. An active stream reports the network
    // error as is, or connectionClosed when the stream simply ended.
    dropCandidate(connection);
  } else if (const auto* error = std::get_if<platform::NetworkError>(&read)) {
    endActive(connection, *error);
  } else {
    endActive(connection, ProgramAudioTransportError::connectionClosed);
  }
}

// Duplicates are reported: a stream never carries redundant copies.
void FramedProgramAudioReceiver::candidatePacket(const std::shared_ptr<Connection>& connection, const Bytes& wire) {
  // The packet must open, pass the validator and be accepted by the sequence window, or the
  // candidate is dropped.
  auto packet = admitProgramAudioPacket(wire, *protector_, packetValidator_);
  if (!packet || !takeSequenceOutcome(sequenceWindow_.record(packet->header.sequence), true)) {
    dropCandidate(connection);
    return;
  }
  // Promotes first, then delivers, then keeps reading the same connection as active.
  promote(connection);
  if (onPacket) onPacket(*packet);
  receiveNext(connection, Role::active);
}

void FramedProgramAudioReceiver::activePacket(const std::shared_ptr<Connection>& connection, const Bytes& wire) {
  // A record that does not parse, open or validate is skipped: the length
  // prefix keeps the stream in step.
  if (auto packet = admitProgramAudioPacket(wire, *protector_, packetValidator_)) {
    // A packet the window rejects is skipped like a bad one; reading continues either way.
    if (takeSequenceOutcome(sequenceWindow_.record(packet->header.sequence), true) && onPacket) onPacket(*packet);
  }
  receiveNext(connection, Role::active);
}

void FramedProgramAudioReceiver::endActive(const std::shared_ptr<Connection>& connection,
                                           const ProgramAudioTransportFailure& failure) {
  // onError runs only when releaseActive returns true for this connection.
  if (releaseActive(connection) && onError) onError(failure);
}

}  // namespace quorvex
