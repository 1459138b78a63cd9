// The receiver's video path over the network: one UDP port on which every
// remote endpoint is a flow of its own. One flow at a time is active and has
// its packets delivered; another flow takes over only by proving itself with
// one valid packet newer than anything seen, so a host that changes address
// or port continues the stream without a restart.
#pragma once

#include <memory>
#include <optional>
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
  // serial queue on `pool`.
  static std::shared_ptr<VideoDatagramReceiver> create(platform::IoContextPool& pool, ConnectionPolicy policy,
                                                       std::optional<std::string> expectedRemoteHost,
                                                       VideoPacketValidator packetValidator,
                                                       std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void stop() override;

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
  void activeDatagrams(const std::shared_ptr<Connection>& connection, std::vector<Bytes>& datagrams,
                       const std::optional<platform::NetworkError>& error);
  void activeConnectionFailed(const std::shared_ptr<Connection>& connection, const platform::NetworkError& error);

  const ConnectionPolicy policy_;
  const VideoPacketValidator packetValidator_;

  // On the queue only.
  VideoPacketFreshnessGate packetFreshness_;
  // The accepted packets of the run being handed on, and packets whose
  // buffers the next runs parse into, so that a warm receiver parses without
  // allocating. Never more of either than the largest run of datagrams, and
  // only buffers of common datagram sizes are kept.
  std::vector<VideoPacket> run_;
  std::vector<VideoPacket> spare_;
};

}  // namespace quorvex
