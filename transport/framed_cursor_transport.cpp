/*
 * Carries cursor packets as fixed-size sealed records on a TCP stream, with no length prefix
 * between them. The sender adds only start handling to LatestCursorPacketSender: it starts the
 * connection on its queue unless the owner already has. The receiver listens through
 * FlowTakeoverReceiver and reads one record of recordByteCount bytes at a time. It opens each
 * record with the protector and passes its sequence through a filter. A candidate connection is
 * promoted on its first accepted record. Each handled record schedules the next read itself, so a
 * connection is no longer read once recordRead drops it.
 */
#include "transport/framed_cursor_transport.h"

#include <string>
#include <utility>
#include <variant>

#include "platform/network_parameters.h"
#include "platform/weak_callback.h"
#include "transport/transport_queues.h"

namespace quorvex {

// Returns the enumerator's own name; a value that matches no case falls through to "unknown".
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
  // A caller-supplied queue is used as given; otherwise a queue with this sender's label is made
  // on `pool`.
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
  // claimStart is consulted only when the owner has not started the connection, and the connection
  // is started only when it returns true.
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
    : Takeover(pool, std::move(queue), std::nullopt), port_(port), protector_(std::move(protector)) {}

void FramedCursorReceiver::start() {
  // Bound to the loopback address only, so nothing but the tunnel's local end
  // can connect; no connection policy applies.
  platform::NetworkParameters parameters;
  parameters.transport = platform::TransportProtocol::tcp;
  parameters.noDelay = true;
  // The required local endpoint pins both the loopback host and port_, where port_ may be 0.
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{std::string(listeningHost), port_};
  startListening(platform::TcpListener::create(pool_, std::move(parameters), 0));
}

void FramedCursorReceiver::stop() { stopListening(); }

// Resets the sequence filter, so earlier sequence history no longer decides which records count as
// stale.
void FramedCursorReceiver::resetFreshness() { sequenceFilter_.reset(); }

void FramedCursorReceiver::receiveNext(const std::shared_ptr<Connection>& connection, Role role) {
  // Every sealed record has the same size, so one exact read of recordByteCount bytes is exactly
  // one record.
  readExactly(connection, role, recordByteCount, {}, &FramedCursorReceiver::recordRead);
}

void FramedCursorReceiver::recordRead(const std::shared_ptr<Connection>& connection, Role role, StreamRead read) {
  // record is non-null only when the read delivered Bytes; any other alternative of StreamRead
  // means the stream failed or ended.
  const auto* record = std::get_if<Bytes>(&read);
  if (record == nullptr) {
    // A stream that fails or ends is this connection's end, not the
    // receiver's: the listener keeps accepting.
    if (onPacketDropped) onPacketDropped();
    dropConnection(connection, role);
    return;
  }
  // Any result other than a CursorPacket means the record did not open, and this ends the
  // connection rather than skipping the record.
  auto opened = protector_.tryOpen(*record);
  const auto* packet = std::get_if<CursorPacket>(&opened);
  if (packet == nullptr) {
    if (onPacketDropped) onPacketDropped();
    dropConnection(connection, role);
    return;
  }
  // A rejected sequence keeps the same role and reads the next record on the same connection.
  if (!sequenceFilter_.accept(packet->sequence)) {
    // A stale record leaves a candidate a candidate, its deadline running.
    if (onPacketDropped) onPacketDropped();
    receiveNext(connection, role);
    return;
  }
  // The first accepted record promotes a candidate; the packet is then delivered with the queue's
  // receive time, and reading goes on as active.
  if (role == Role::candidate) promote(connection);
  if (onPacket) onPacket(*packet, cursorReceiveTime(*queue_));
  receiveNext(connection, Role::active);
}

// The role decides which base method lets the connection go: an active one is released, a
// candidate is dropped.
void FramedCursorReceiver::dropConnection(const std::shared_ptr<Connection>& connection, Role role) {
  if (role == Role::active) {
    releaseActive(connection);
  } else {
    dropCandidate(connection);
  }
}

}  // namespace quorvex
