// Video over the USB tunnel: a loopback TCP stream carries each packet as a
// record (a 4-byte big-endian length, then the packet), and the receiver
// applies the same candidate and takeover discipline as the datagram one, so
// a new tunnel connection can replace the old one without a restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>

#include "core/video_packet.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/framed_video_error.h"
#include "transport/transport_queues.h"
#include "transport/video_packet_freshness_gate.h"
#include "transport/video_packet_receiving.h"

namespace quorvex {

struct FramedVideoRecord {
  static constexpr std::size_t lengthFieldByteCount = 4;
  // One packet: header and tag around 0 ... 65,535 payload bytes.
  static constexpr std::uint32_t minimumLength = VideoPacket::minimumByteCount;
  static constexpr std::uint32_t maximumLength = VideoPacket::maximumByteCount;

  static bool isValidLength(std::uint32_t length) { return length >= minimumLength && length <= maximumLength; }
  // Appends the packet's record.
  static void append(Bytes& stream, const VideoPacket& packet);
};

class FramedVideoReceiver final : public VideoPacketReceiving,
                                  public std::enable_shared_from_this<FramedVideoReceiver> {
 public:
  static constexpr std::size_t maximumCandidateConnections = 4;
  static constexpr std::uint64_t candidateDeadlineNanoseconds = 3'000'000'000;
  // How long an orderly close of the active stream waits for a new tunnel
  // connection before it is reported: the tunnel reconnects on its own.
  static constexpr std::uint64_t reconnectGraceNanoseconds = 5'000'000'000;

  // Listens on 127.0.0.1:`port` (0: the system chooses, for tests). Without
  // `queue`, the receiver makes its own labelled serial queue on `pool`.
  static std::shared_ptr<FramedVideoReceiver> create(platform::IoContextPool& pool, std::uint16_t port,
                                                     VideoPacketValidator packetValidator,
                                                     std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void stop() override;

 private:
  using Connection = platform::TcpConnection;
  enum class Role { candidate, active };
  using ReadResult = std::variant<Bytes, VideoReceiveError>;
  using ReadContinuation = void (FramedVideoReceiver::*)(const std::shared_ptr<Connection>&, ReadResult);
  struct Candidate {
    std::shared_ptr<Connection> connection;
    platform::TaskHandle deadline;
  };

  FramedVideoReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue, std::uint16_t port,
                      VideoPacketValidator packetValidator);

  void listenerStateChanged(const std::weak_ptr<platform::TcpListener>& weakListener,
                            const platform::ListenerState& state);
  void connectionArrived(const std::shared_ptr<Connection>& connection);
  bool holdsRole(const std::shared_ptr<Connection>& connection, Role role) const;
  // Reads exactly `count` bytes for a connection that keeps `role`; a read
  // whose connection has lost the role ends silently.
  void readExactly(const std::shared_ptr<Connection>& connection, Role role, std::size_t count, Bytes buffer,
                   ReadContinuation continuation);
  void candidateLengthRead(const std::shared_ptr<Connection>& connection, ReadResult result);
  void candidateRecordRead(const std::shared_ptr<Connection>& connection, ReadResult result);
  void dropCandidate(Connection* connection);
  void readActiveRecord(const std::shared_ptr<Connection>& connection);
  void activeLengthRead(const std::shared_ptr<Connection>& connection, ReadResult result);
  void activeRecordRead(const std::shared_ptr<Connection>& connection, ReadResult result);
  void endActive(const std::shared_ptr<Connection>& connection, const VideoReceiveError& error);
  void connectionStateChanged(const std::weak_ptr<Connection>& weakConnection,
                              const platform::ConnectionState& state);
  void scheduleReconnectFailure();
  void reconnectGraceEnded(std::uint64_t generation);
  // Under lifecycleLock_.
  void cancelReconnectFailureLocked();
  std::optional<VideoPacket> acceptedPacket(const Bytes& record) const;

  platform::IoContextPool& pool_;
  const std::shared_ptr<platform::Executor> queue_;
  const std::uint16_t port_;
  const VideoPacketValidator packetValidator_;
  ActiveVideoConnectionSlot<Connection> connectionSlot_;

  // The listener and the deferred report of a closed stream are touched by
  // start() and stop() on the owner's thread and by the queue.
  mutable std::mutex lifecycleLock_;
  std::shared_ptr<platform::TcpListener> listener_;
  platform::TaskHandle reconnectFailureWorkItem_;
  // Identifies the pending report; a report that is no longer the latest
  // one, even if its task has already begun, stays silent.
  std::uint64_t reconnectFailureGeneration_ = 0;

  // On the queue only.
  std::unordered_map<Connection*, Candidate> candidateConnections_;
  VideoPacketFreshnessGate packetFreshness_;
};

}  // namespace quorvex
