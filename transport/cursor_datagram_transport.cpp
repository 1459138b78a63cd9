/*
 * Implements the cursor sending core, the UDP sender built on it, and the UDP cursor receiver. A
 * sample goes send() → a task posted to the queue → enqueue(), which transmits at once when idle
 * or else keeps it as the one waiting sample. The send completion is posted back to the queue as
 * complete(), which sends the waiting sample or marks the sender idle. stop() sets terminated_
 * under lifecycleLock_, closes the report run and cancels the connection. The receiver passes each
 * datagram through protector_.tryOpen and the shared sequenceFilter_ before it proves a candidate
 * or reaches onPacket.
 */
#include "transport/cursor_datagram_transport.h"

#include <system_error>
#include <utility>


#include "platform/failure.h"
#include "platform/weak_callback.h"
#include "transport/transport_parameters.h"
#include "transport/transport_queues.h"

namespace quorvex {

namespace {

// Turns the clock's integer nanoseconds into seconds: 2,500,000,000 ns becomes 2.5.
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
  // terminated_ is written by stop() from any thread while the queue reads it, hence the lock.
  std::lock_guard lock(lifecycleLock_);
  return terminated_;
}

template <class Connection>
bool LatestCursorPacketSender<Connection>::claimStart() {
  std::lock_guard lock(lifecycleLock_);
  // Both flags are checked under one lock, so a start() racing stop() cannot begin after
  // termination.
  if (terminated_ || started_) return false;
  started_ = true;
  return true;
}

template <class Connection>
void LatestCursorPacketSender<Connection>::send(CursorPacket packet) {
  // The packet is captured by value, so the caller's copy need not outlive the post; isSending_
  // and pendingLatest_ are only touched on the queue.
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
  // Replacing a waiting sample counts one drop: with A in flight and B waiting, C's arrival drops
  // B and C waits.
  if (pendingLatest_) {
    reportToOwner([&] {
      if (onPacketDropped) onPacketDropped();
    });
  }
  pendingLatest_ = packet;
}

template <class Connection>
void LatestCursorPacketSender<Connection>::transmit(const CursorPacket& packet) {
  // Checked again because complete() also calls transmit().
  if (isTerminated()) return;
  std::optional<CursorTransportFailure> sealingFailure;
  CursorPacketProtector::Sealed sealed{};
  // Both failure kinds land in one optional, so the report happens outside the catch blocks.
  try {
    sealed = protector_.seal(packet);
  } catch (const Failure<CursorPacketError>& failure) {
    sealingFailure = failure.error();
  } catch (const Failure<platform::CryptoError>& failure) {
    sealingFailure = failure.error();
  }
  if (sealingFailure) {
    // Left idle after a sealing failure, so the next sample is transmitted at once rather than
    // waiting on a completion that will never come.
    isSending_ = false;
    reportToOwner([&] {
      if (onError) onError(*sealingFailure);
    });
    return;
  }
  // Set before sending, so samples arriving before the completion wait in pendingLatest_.
  isSending_ = true;
  connection_->send(
      Bytes(sealed.begin(), sealed.end()),
      [weak = this->weak_from_this(), weakQueue = std::weak_ptr(queue_)](std::optional<platform::NetworkError> error) {
        // The connection may run its completions on its owner's queue (a
        // framed connection started by the owner): step over to ours. The
        // queue is held weakly, since this completion may wait on it.
        if (auto queue = weakQueue.lock()) {
          // The sender is looked up weakly, so a completion for a destroyed sender does nothing.
          queue->post([weak, error = std::move(error)] {
            if (auto self = weak.lock()) self->complete(error);
          });
        }
      });
}

template <class Connection>
void LatestCursorPacketSender<Connection>::complete(const std::optional<platform::NetworkError>& error) {
  if (isTerminated()) return;
  // A send error is reported but does not stop the flow: the waiting sample is still sent.
  if (error) {
    reportToOwner([&] {
      if (onError) onError(*error);
    });
  }
  if (pendingLatest_) {
    // std::exchange takes the waiting sample and empties the slot in one step, so it is sent once.
    const CursorPacket next = *std::exchange(pendingLatest_, std::nullopt);
    transmit(next);
    return;
  }
  // The sender goes idle only when nothing is waiting.
  isSending_ = false;
}

template <class Connection>
void LatestCursorPacketSender<Connection>::stop() {
  {
    std::lock_guard lock(lifecycleLock_);
    // A second stop() returns here, which is what makes stop() final.
    if (terminated_) return;
    terminated_ = true;
  }
  // Ending the run before cancelling keeps errors caused by the cancel itself from reaching
  // onError.
  reports_.endRun();
  connection_->cancel();
  // The queue-only fields are cleared on the queue, since they have no lock.
  queue_->post(platform::weakCallback(this->shared_from_this(), [](LatestCursorPacketSender& self) {
    self.pendingLatest_.reset();
    self.isSending_ = false;
  }));
}

// Explicit instantiations matching the header's extern declarations; a third connection type would
// need its own line here.
template class LatestCursorPacketSender<platform::UdpConnection>;
template class LatestCursorPacketSender<platform::TcpConnection>;

// ---------------------------------------------------------------------------
// Datagram sender

std::shared_ptr<CursorDatagramSender> CursorDatagramSender::create(
    platform::IoContextPool& pool, std::string host, std::uint16_t port, CursorPacketProtector protector,
    ConnectionPolicy policy, const std::optional<platform::NetworkInterface>& requiredInterface,
    std::shared_ptr<platform::Executor> queue) {
  // Without a caller's queue, the sender makes its own labelled one.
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
      std::static_pointer_cast<CursorDatagramSender>(shared_from_this()),
      [](CursorDatagramSender& self, const platform::ConnectionState& state) {
        // Only a failure that carries an error is reported; every other state change is ignored.
        if (state.kind != platform::ConnectionState::Kind::failed || !state.error) return;
        self.reportToOwner([&] {
          if (self.onError) self.onError(*state.error);
        });
      }));
  // The connection's completions and state changes run on queue_.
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
    : Takeover(pool, std::move(queue), std::move(expectedRemoteHost)),
      policy_(policy),
      protector_(std::move(protector)) {}

void CursorDatagramReceiver::start() {
  // Port 0 lets the system choose; the listener's ready state delivers it through onReady.
  startListening(platform::UdpListener::create(pool_, TransportParameters::udp(policy_, std::nullopt), 0));
}

void CursorDatagramReceiver::stop() { stopListening(); }

// Clears the filter, so a new run accepts sequences from the start.
void CursorDatagramReceiver::resetFreshness() { sequenceFilter_.reset(); }

void CursorDatagramReceiver::receiveNext(const std::shared_ptr<Connection>& connection, Role role) {
  // Cursor flows are read one datagram at a time, in either role.
  receiveDatagram(connection, role);
}

void CursorDatagramReceiver::candidateDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                                               const std::optional<platform::NetworkError>& error) {
  std::optional<CursorPacket> packet;
  // An error or an empty datagram fails the candidate's proof.
  if (!error && !content.empty()) {
    auto opened = protector_.tryOpen(content);
    // The filter is shared across flows, so a candidate carrying only older samples cannot
    // displace the active flow.
    if (auto* accepted = std::get_if<CursorPacket>(&opened); accepted && sequenceFilter_.accept(accepted->sequence)) {
      packet = *accepted;
    }
  }
  if (!packet) {
    // A failed candidate is cancelled at once rather than left to its three-second deadline.
    dropCandidate(connection);
    if (onPacketDropped) onPacketDropped();
    return;
  }
  // Promoted before delivery, so the next read below runs in the active role.
  promote(connection);
  if (onPacket) onPacket(*packet, cursorReceiveTime(*queue_));
  receiveNext(connection, Role::active);
}

void CursorDatagramReceiver::activeDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                                            const std::optional<platform::NetworkError>& error) {
  if (error) {
    // The listener keeps running: the host's next flow becomes a candidate.
    if (releaseActive(connection) && onError) onError(*error);
    return;
  }
  // Empty datagrams are skipped without counting a drop.
  if (!content.empty()) {
    auto opened = protector_.tryOpen(content);
    const auto* packet = std::get_if<CursorPacket>(&opened);
    if (packet && sequenceFilter_.accept(packet->sequence)) {
      if (onPacket) onPacket(*packet, cursorReceiveTime(*queue_));
    } else if (onPacketDropped) {
      onPacketDropped();
    }
  }
  // A datagram that fails to open or is stale is only counted as dropped; the flow keeps reading.
  receiveNext(connection, Role::active);
}

double cursorReceiveTime(const platform::Executor& queue) {
  // The receive time shares the queue's clock, so samples from different flows compare on one
  // scale.
  return static_cast<double>(queue.clock().nowNanoseconds()) / nanosecondsPerSecond;
}

}  // namespace quorvex
