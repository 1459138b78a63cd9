#include "transport/video_datagram_receiver.h"

#include <utility>

#include "transport/transport_parameters.h"
#include "transport/transport_queues.h"
#include "transport/video_packet_admission.h"

namespace quorvex {
namespace {

// The largest payload buffer kept for parsing into, as large as the socket
// layer keeps its own datagram buffers: a larger datagram costs an
// allocation there anyway, and a run of outsized ones (a hostile sender's,
// say) does not leave its room held for good.
constexpr std::size_t keptPayloadCapacity = 2048;

}  // namespace

std::shared_ptr<VideoDatagramReceiver> VideoDatagramReceiver::create(platform::IoContextPool& pool,
                                                                     ConnectionPolicy policy,
                                                                     std::optional<std::string> expectedRemoteHost,
                                                                     VideoPacketValidator packetValidator,
                                                                     std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::videoReceiver, pool);
  return std::shared_ptr<VideoDatagramReceiver>(new VideoDatagramReceiver(
      pool, std::move(queue), policy, std::move(expectedRemoteHost), std::move(packetValidator)));
}

VideoDatagramReceiver::VideoDatagramReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                                             ConnectionPolicy policy, std::optional<std::string> expectedRemoteHost,
                                             VideoPacketValidator packetValidator)
    : Takeover(pool, std::move(queue), std::move(expectedRemoteHost)),
      policy_(policy),
      packetValidator_(std::move(packetValidator)) {}

void VideoDatagramReceiver::start() {
  startListening(platform::UdpListener::create(pool_, TransportParameters::udp(policy_, std::nullopt), 0));
}

void VideoDatagramReceiver::stop() { stopListening(); }

void VideoDatagramReceiver::resetFreshness() { packetFreshness_ = {}; }

void VideoDatagramReceiver::candidateStarting(const std::shared_ptr<Connection>& connection) {
  followConnectionState(connection);
}

// A candidate gets exactly one datagram in which to prove itself; the active
// flow takes what has arrived a run at a time.
void VideoDatagramReceiver::receiveNext(const std::shared_ptr<Connection>& connection, Role role) {
  if (role == Role::candidate) {
    receiveDatagram(connection, role);
  } else {
    receiveDatagrams(connection, {});
  }
}

void VideoDatagramReceiver::candidateDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                                              const std::optional<platform::NetworkError>& error) {
  std::optional<VideoPacket> packet;
  if (!error && !content.empty()) packet = admitVideoPacket(content, packetValidator_);
  if (!packet || !claimTakeover(packetFreshness_, *packet, activeConnection_.current() != nullptr)) {
    dropCandidate(connection);
    return;
  }
  promote(connection);
  deliverPacket(std::move(*packet));
  receiveNext(connection, Role::active);
}

void VideoDatagramReceiver::activeDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                                           const std::optional<platform::NetworkError>& error) {
  std::vector<Bytes> one;
  if (!error) one.push_back(content);
  activeDatagrams(connection, one, error);
}

void VideoDatagramReceiver::activeDatagrams(const std::shared_ptr<Connection>& connection,
                                            std::vector<Bytes>& datagrams,
                                            const std::optional<platform::NetworkError>& error) {
  if (error) {
    activeConnectionFailed(connection, *error);
    return;
  }
  // Whatever the owner left of the last run (it may have kept a packet's
  // buffers by swapping, or emptied the vector) is parsed into again.
  for (VideoPacket& packet : run_) {
    if (packet.payload.capacity() <= keptPayloadCapacity) spare_.push_back(std::move(packet));
  }
  run_.clear();
  for (const Bytes& content : datagrams) {
    if (content.empty()) continue;
    if (spare_.empty()) spare_.emplace_back();
    if (admitVideoPacketInto(content, packetValidator_, spare_.back())) {
      packetFreshness_.raise(VideoPacketFreshnessGate::Position::of(spare_.back().header));
      // Late packets of the active flow still help the reassembler.
      run_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
  }
  deliverPackets(run_);
  receiveDatagrams(connection, std::move(datagrams));
}

void VideoDatagramReceiver::activeConnectionFailed(const std::shared_ptr<Connection>& connection,
                                                   const platform::NetworkError& error) {
  if (releaseActive(connection) && onError) onError(error);
}

}  // namespace quorvex
