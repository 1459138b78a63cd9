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
// Spare packets and run vectors kept: a run is at most the socket layer's
// batch of reads (16) or the datagrams that waited for a new flow.
constexpr std::size_t keptSparePackets = 64;
constexpr std::size_t keptSpareRuns = 4;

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
  // The listener works on the receiver's queue, so that the active flow's
  // runs are checked and handed on where they are read, without a hop.
  startListening(platform::UdpListener::create(pool_, TransportParameters::udp(policy_, std::nullopt), 0,
                                               platform::NetworkInterfaces(), queue_));
}

void VideoDatagramReceiver::stop() { stopListening(); }

std::uint64_t VideoDatagramReceiver::droppedDatagramCount() const {
  std::shared_ptr<platform::UdpListener> listener;
  {
    std::lock_guard lock(listenerLock_);
    listener = listener_;
  }
  return listener ? listener->droppedDatagramCount() : 0;
}

void VideoDatagramReceiver::resetFreshness() { packetFreshness_ = {}; }

void VideoDatagramReceiver::candidateStarting(const std::shared_ptr<Connection>& connection) {
  followConnectionState(connection);
}

// A candidate gets exactly one datagram in which to prove itself; the active
// flow has every run of datagrams handed over as it is read.
void VideoDatagramReceiver::receiveNext(const std::shared_ptr<Connection>& connection, Role role) {
  if (role == Role::candidate) {
    receiveDatagram(connection, role);
  } else {
    receiveRuns(connection);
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

// The active flow takes runs (receiveNext); a single datagram asked for it
// would be a run of one.
void VideoDatagramReceiver::activeDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                                           const std::optional<platform::NetworkError>& error) {
  if (error) {
    activeConnectionFailed(connection, *error);
    return;
  }
  const ByteView datagram = content;
  activeRun(connection, {&datagram, 1});
}

std::vector<VideoPacket> VideoDatagramReceiver::takeRunStorage() {
  if (spareRuns_.empty()) return {};
  std::vector<VideoPacket> run = std::move(spareRuns_.back());
  spareRuns_.pop_back();
  return run;
}

void VideoDatagramReceiver::activeRun(const std::shared_ptr<Connection>& connection,
                                      std::span<const ByteView> datagrams) {
  std::vector<VideoPacket> run;
  {
    const std::lock_guard guard(storageLock_);
    run = takeRunStorage();
    // Room for the whole run at once: when every kept vector is still out
    // with runs that wait on another executor, a new one costs one
    // allocation, not one for each time it would grow.
    run.reserve(datagrams.size());
    for (const ByteView content : datagrams) {
      if (content.empty()) continue;
      if (sparePackets_.empty()) {
        // Room for any datagram of a common size at once, so that a packet
        // that first held a short one does not grow when it is used again.
        sparePackets_.emplace_back().payload.reserve(keptPayloadCapacity);
      }
      if (admitVideoPacketInto(content, packetValidator_, sparePackets_.back())) {
        run.push_back(std::move(sparePackets_.back()));
        sparePackets_.pop_back();
      }
    }
  }
  if (run.empty()) {
    giveBackRunStorage(std::move(run));
  } else if (queue_->isCurrent()) {
    deliverRun(connection, run);
    giveBackRunStorage(std::move(run));
  } else {
    // Within the run of the handler that read it: a stop() between the read
    // and the delivery silences it.
    queue_->post([weak = weak_from_this(), connection, run = std::move(run),
                  reportRun = connectionReports_.currentRun()]() mutable {
      if (const auto self = weak.lock()) {
        self->connectionReports_.pass(reportRun, [&] { self->deliverRun(connection, run); });
        self->giveBackRunStorage(std::move(run));
      }
    });
  }
}

// Late packets of the active flow still help the reassembler; a run whose
// flow lost its place meanwhile goes nowhere.
void VideoDatagramReceiver::deliverRun(const std::shared_ptr<Connection>& connection,
                                       std::vector<VideoPacket>& run) {
  if (!holdsRole(connection, Role::active)) return;
  for (const VideoPacket& packet : run) {
    packetFreshness_.raise(VideoPacketFreshnessGate::Position::of(packet.header));
  }
  deliverPackets(run);
}

// Whatever the owner left in the run (it may have kept a packet's buffers
// by swapping, or emptied the vector) is parsed into again.
void VideoDatagramReceiver::giveBackRunStorage(std::vector<VideoPacket> run) {
  const std::lock_guard guard(storageLock_);
  for (VideoPacket& packet : run) {
    if (sparePackets_.size() < keptSparePackets && packet.payload.capacity() <= keptPayloadCapacity) {
      sparePackets_.push_back(std::move(packet));
    }
  }
  run.clear();
  if (spareRuns_.size() < keptSpareRuns && run.capacity() <= keptSparePackets) spareRuns_.push_back(std::move(run));
}

void VideoDatagramReceiver::activeConnectionFailed(const std::shared_ptr<Connection>& connection,
                                                   const platform::NetworkError& error) {
  if (releaseActive(connection) && onError) onError(error);
}

}  // namespace quorvex
