// Cursor samples over the USB tunnel: 44-byte sealed records back to back on
// a loopback TCP stream, with the same newest-first sending and takeover
// rules as the datagram transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/cursor_datagram.h"
#include "platform/bytes.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/cursor_datagram_transport.h"
#include "transport/transport_queues.h"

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
class FramedCursorReceiver final : public CursorPacketReceiving,
                                   public std::enable_shared_from_this<FramedCursorReceiver> {
 public:
  static constexpr std::size_t recordByteCount = CursorPacketProtector::sealedByteCount;
  static constexpr std::size_t maximumCandidateCount = 4;
  static constexpr std::uint64_t candidateDeadlineNanoseconds = 3'000'000'000;
  static constexpr std::string_view listeningHost = "127.0.0.1";

  // Port 0 lets the system choose; onReady reports the port listened on.
  // Without `queue` the receiver makes its own labelled serial queue.
  static std::shared_ptr<FramedCursorReceiver> create(platform::IoContextPool& pool, std::uint16_t port,
                                                      CursorPacketProtector protector,
                                                      std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void stop() override;

 private:
  using Connection = platform::TcpConnection;
  enum class Role { candidate, active };
  struct Candidate {
    std::shared_ptr<Connection> connection;
    platform::TaskHandle deadline;
  };
  // A whole record, or why the stream gave none.
  using RecordOutcome = std::variant<Bytes, platform::NetworkError, CursorTransportError>;

  FramedCursorReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue, std::uint16_t port,
                       CursorPacketProtector protector);

  bool isCurrentListener(const std::weak_ptr<platform::TcpListener>& listener);
  void admit(const std::shared_ptr<Connection>& connection);
  bool owns(const std::shared_ptr<Connection>& connection, Role role) const;
  void readRecord(const std::shared_ptr<Connection>& connection, Role role, Bytes buffer);
  void accumulate(const std::shared_ptr<Connection>& connection, Role role, Bytes buffer, const Bytes& received,
                  bool isComplete, const std::optional<platform::NetworkError>& error);
  void handleOutcome(const std::shared_ptr<Connection>& connection, Role role, const RecordOutcome& outcome);
  void dropConnection(const std::shared_ptr<Connection>& connection, Role role);
  double receiveTime() const;

  platform::IoContextPool& pool_;
  const std::shared_ptr<platform::Executor> queue_;
  const std::uint16_t port_;
  const CursorPacketProtector protector_;
  ActiveVideoConnectionSlot<Connection> activeConnection_;

  std::mutex listenerLock_;
  std::shared_ptr<platform::TcpListener> listener_;

  // On the queue only.
  std::unordered_map<Connection*, Candidate> candidates_;
  CursorSequenceFilter sequenceFilter_;
};

}  // namespace quorvex
