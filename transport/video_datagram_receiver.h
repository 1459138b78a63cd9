// The receiver's video path over the network: one UDP port on which every
// remote endpoint is a flow of its own. One flow at a time is active and has
// its packets delivered; another flow takes over only by proving itself with
// one valid packet newer than anything seen, so a host that changes address
// or port continues the stream without a restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/video_packet.h"
#include "platform/executor.h"
#include "platform/network_endpoint.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/udp.h"
#include "transport/connection_policy.h"
#include "transport/transport_queues.h"
#include "transport/video_packet_receiving.h"
#include "transport/video_packet_freshness_gate.h"

namespace quorvex {

class VideoDatagramReceiver final : public VideoPacketReceiving,
                                    public std::enable_shared_from_this<VideoDatagramReceiver> {
 public:
  static constexpr std::size_t maximumCandidateConnections = 4;
  static constexpr std::uint64_t candidateDeadlineNanoseconds = 3'000'000'000;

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
  using Connection = platform::UdpConnection;
  struct Candidate {
    std::shared_ptr<Connection> connection;
    platform::TaskHandle deadline;
  };

  VideoDatagramReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                        ConnectionPolicy policy, std::optional<std::string> expectedRemoteHost,
                        VideoPacketValidator packetValidator);

  void listenerStateChanged(const std::weak_ptr<platform::UdpListener>& weakListener,
                            const platform::ListenerState& state);
  bool admitsRemoteEndpoint(const platform::NetworkEndpoint& endpoint) const;
  void connectionArrived(const std::shared_ptr<Connection>& connection);
  void candidateMessage(const std::weak_ptr<Connection>& weakConnection, const Bytes& content,
                        const std::optional<platform::NetworkError>& error);
  void dropCandidate(Connection* connection);
  void receiveActive(const std::shared_ptr<Connection>& connection);
  void activeMessage(const std::weak_ptr<Connection>& weakConnection, const Bytes& content,
                     const std::optional<platform::NetworkError>& error);
  void connectionStateChanged(const std::weak_ptr<Connection>& weakConnection,
                              const platform::ConnectionState& state);
  void failActive(const std::shared_ptr<Connection>& connection, const platform::NetworkError& error);
  // The packet the content carries when it parses and the validator takes it.
  std::optional<VideoPacket> acceptedPacket(const Bytes& content) const;

  platform::IoContextPool& pool_;
  const std::shared_ptr<platform::Executor> queue_;
  const ConnectionPolicy policy_;
  const std::optional<std::string> expectedRemoteHost_;
  const VideoPacketValidator packetValidator_;
  ActiveVideoConnectionSlot<Connection> connectionSlot_;

  std::mutex listenerLock_;
  std::shared_ptr<platform::UdpListener> listener_;

  // On the queue only.
  std::unordered_map<Connection*, Candidate> candidateConnections_;
  VideoPacketFreshnessGate packetFreshness_;
};

}  // namespace quorvex
