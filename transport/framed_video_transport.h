// Video over the USB tunnel: a loopback TCP stream carries each packet as a
// record (a 4-byte big-endian length, then the packet), and the receiver
// applies the same candidate and takeover discipline as the datagram one, so
// a new tunnel connection can replace the old one without a restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/video/video_packet.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/flow_takeover_receiver.h"
#include "transport/framed_video_error.h"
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

class FramedVideoReceiver final
    : public VideoPacketReceiving,
      public FlowTakeoverReceiver<FramedVideoReceiver, platform::TcpListener, platform::TcpConnection>,
      public std::enable_shared_from_this<FramedVideoReceiver> {
 public:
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
  using Takeover = FlowTakeoverReceiver<FramedVideoReceiver, platform::TcpListener, platform::TcpConnection>;
  friend Takeover;
  using Connection = platform::TcpConnection;

  FramedVideoReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue, std::uint16_t port,
                      VideoPacketValidator packetValidator);

  void resetFreshness();
  void candidateStarting(const std::shared_ptr<Connection>& connection);
  void receiveNext(const std::shared_ptr<Connection>& connection, Role role);
  void lengthRead(const std::shared_ptr<Connection>& connection, Role role, StreamRead read);
  void recordRead(const std::shared_ptr<Connection>& connection, Role role, StreamRead read);
  void candidateRecord(const std::shared_ptr<Connection>& connection, const Bytes* record);
  void activeRecord(const std::shared_ptr<Connection>& connection, const Bytes& record);
  void endActive(const std::shared_ptr<Connection>& connection, const VideoReceiveError& error);
  void activeConnectionFailed(const std::shared_ptr<Connection>& connection, const platform::NetworkError& error);
  void scheduleReconnectFailure();
  void reconnectGraceEnded(std::uint64_t generation);
  // Under listenerLock_.
  void listenerReleasedLocked();
  void cancelReconnectFailureLocked();

  const std::uint16_t port_;
  const VideoPacketValidator packetValidator_;

  // The deferred report of a closed stream, under listenerLock_ with the
  // listener it depends on.
  platform::TaskHandle reconnectFailureWorkItem_;
  // Identifies the pending report; a report that is no longer the latest
  // one, even if its task has already begun, stays silent.
  std::uint64_t reconnectFailureGeneration_ = 0;

  // On the queue only.
  VideoPacketFreshnessGate packetFreshness_;
};

}  // namespace quorvex
