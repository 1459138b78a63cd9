// Cursor samples over the USB tunnel: 44-byte sealed records back to back on
// a loopback TCP stream, with the same newest-first sending and takeover
// rules as the datagram transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/devices/cursor_datagram.h"
#include "platform/bytes.h"
#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/cursor_datagram_transport.h"
#include "transport/flow_takeover_receiver.h"

namespace quorvex {

// Why a stream stopped yielding records. The receiver counts these as dropped
// packets and never reports them through onError; malformedRecord is part of
// the family but no transport raises it.
enum class CursorTransportError { connectionClosed, malformedRecord };
std::string_view caseName(CursorTransportError error);

class FramedCursorSender final : public LatestCursorPacketSender<platform::TcpConnection> {
 public:
  // `alreadyStarted`: the owner has started `connection` already (on its own
  // queue). Without `queue` the sender makes its own labelled serial queue.
  static std::shared_ptr<FramedCursorSender> create(platform::IoContextPool& pool,
                                                    std::shared_ptr<platform::TcpConnection> connection,
                                                    CursorPacketProtector protector, bool alreadyStarted,
                                                    std::shared_ptr<platform::Executor> queue = nullptr);

  // Starts the connection unless the owner did. No state handler is
  // installed: failures surface through write completions.
  void start() override;

 private:
  FramedCursorSender(std::shared_ptr<platform::Executor> queue, std::shared_ptr<platform::TcpConnection> connection,
                     CursorPacketProtector protector, bool alreadyStarted);

  const bool alreadyStarted_;
};

// Listens on 127.0.0.1 at a fixed port. Up to 4 candidate connections get 3
// seconds to deliver an accepted record; a stale record does not end a
// candidate, but a stream that ends or fails, or a record that does not open,
// ends its connection (counted as a dropped packet, never an error).
class FramedCursorReceiver final
    : public CursorPacketReceiving,
      public FlowTakeoverReceiver<FramedCursorReceiver, platform::TcpListener, platform::TcpConnection>,
      public std::enable_shared_from_this<FramedCursorReceiver> {
 public:
  static constexpr std::size_t recordByteCount = CursorPacketProtector::sealedByteCount;
  static constexpr std::string_view listeningHost = "127.0.0.1";

  // Port 0 lets the system choose; onReady reports the port listened on.
  // Without `queue` the receiver makes its own labelled serial queue.
  static std::shared_ptr<FramedCursorReceiver> create(platform::IoContextPool& pool, std::uint16_t port,
                                                      CursorPacketProtector protector,
                                                      std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void stop() override;

 private:
  using Takeover = FlowTakeoverReceiver<FramedCursorReceiver, platform::TcpListener, platform::TcpConnection>;
  friend Takeover;
  using Connection = platform::TcpConnection;

  FramedCursorReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue, std::uint16_t port,
                       CursorPacketProtector protector);

  void resetFreshness();
  void receiveNext(const std::shared_ptr<Connection>& connection, Role role);
  void recordRead(const std::shared_ptr<Connection>& connection, Role role, StreamRead read);
  void dropConnection(const std::shared_ptr<Connection>& connection, Role role);

  const std::uint16_t port_;
  const CursorPacketProtector protector_;

  // On the queue only.
  CursorSequenceFilter sequenceFilter_;
};

}  // namespace quorvex
