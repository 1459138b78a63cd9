// The receiver's video path over the network: one UDP port on which every
// remote endpoint is a flow of its own. One flow at a time is active and has
// its packets delivered; another flow takes over only by proving itself with
// one valid packet newer than anything seen, so a host that changes address
// or port continues the stream without a restart.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/video/video_packet.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/udp.h"
#include "transport/connection_policy.h"
#include "transport/flow_takeover_receiver.h"
#include "transport/video_packet_freshness_gate.h"
#include "transport/video_packet_receiving.h"

namespace quorvex {

class VideoDatagramReceiver final
    : public VideoPacketReceiving,
      public FlowTakeoverReceiver<VideoDatagramReceiver, platform::UdpListener, platform::UdpConnection>,
      public std::enable_shared_from_this<VideoDatagramReceiver> {
 public:
  // `expectedRemoteHost`: when set, only flows from this address are
  // admitted (any port). Without `queue`, the receiver makes its own labelled
  // serial queue on `pool`. A serial queue of `pool` is shared with the
  // socket, so that the active flow's packets are checked and delivered as
  // they are read; on any other executor they are checked on the socket's
  // thread and delivered in a task posted to it.
  static std::shared_ptr<VideoDatagramReceiver> create(platform::IoContextPool& pool, ConnectionPolicy policy,
                                                       std::optional<std::string> expectedRemoteHost,
                                                       VideoPacketValidator packetValidator,
                                                       std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void stop() override;
  std::uint64_t droppedDatagramCount() const override;

 private:
  using Takeover = FlowTakeoverReceiver<VideoDatagramReceiver, platform::UdpListener, platform::UdpConnection>;
  friend Takeover;
  using Connection = platform::UdpConnection;

  VideoDatagramReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                        ConnectionPolicy policy, std::optional<std::string> expectedRemoteHost,
                        VideoPacketValidator packetValidator);

  void resetFreshness();
  void candidateStarting(const std::shared_ptr<Connection>& connection);
  void receiveNext(const std::shared_ptr<Connection>& connection, Role role);
  void candidateDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                         const std::optional<platform::NetworkError>& error);
  void activeDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                      const std::optional<platform::NetworkError>& error);
  // On the socket strand: checks a run of the active flow's datagrams.
  void activeRun(const std::shared_ptr<Connection>& connection, std::span<const ByteView> datagrams);
  // On the queue: hands the run on while its flow is still active.
  void deliverRun(const std::shared_ptr<Connection>& connection, std::vector<VideoPacket>& run);
  std::vector<VideoPacket> takeRunStorage();
  void giveBackRunStorage(std::vector<VideoPacket> run);
  void activeConnectionFailed(const std::shared_ptr<Connection>& connection, const platform::NetworkError& error);

  const ConnectionPolicy policy_;
  const VideoPacketValidator packetValidator_;

  // On the queue only.
  VideoPacketFreshnessGate packetFreshness_;
  // Packets whose buffers the next runs parse into, and vectors for runs,
  // as the owner left them (see VideoPacketReceiving::onPackets), so that a
  // warm receiver parses without allocating. Taken on the socket strand and
  // given back on the queue, which are one thread only when the listener
  // shares the queue. Bounded, and only buffers of common datagram sizes are
  // kept.
  std::mutex storageLock_;
  std::vector<VideoPacket> sparePackets_;
  std::vector<std::vector<VideoPacket>> spareRuns_;
};

}  // namespace quorvex
