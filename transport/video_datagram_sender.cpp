/*
 * Sends video packets as UDP datagrams, one whole frame at a time. send() posts each packet to the
 * queue, where gather() collects a frame's packets by frame sequence. A complete frame goes to
 * dispatch(), which either sends it at once or puts it in the backlog. sendBatch() hands up to 12
 * datagrams to the connection, and only the last datagram's completion calls batchCompleted().
 * That method works out the pacing delay and schedules the next batch, or starts the next waiting
 * frame once the frame is done. stop() sets the terminated flag under the lock, and every later
 * queue step then finds it and calls reset().
 */
#include "transport/video_datagram_sender.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/weak_callback.h"
#include "transport/transport_parameters.h"
#include "transport/transport_queues.h"

namespace quorvex {

// Keeps any rate within 500,000 to 100,000,000 bit/s.
std::int64_t VideoDatagramSender::clampedTargetBitrate(std::int64_t bitsPerSecond) {
  return std::clamp(bitsPerSecond, minimumTargetBitrate, maximumTargetBitrate);
}

// For example, a 10 Mbit/s target doubles to 20 Mbit/s and is raised to 40 Mbit/s. An 80 Mbit/s
// target doubles to 160 Mbit/s and is capped at 100 Mbit/s.
std::int64_t VideoDatagramSender::pacingRate(std::int64_t targetBitrate) {
  return std::max(minimumPacingRate, std::min(maximumTargetBitrate, 2 * clampedTargetBitrate(targetBitrate)));
}

// Because the rate is clamped again, it is never below 500,000 and the divisions cannot be by
// zero. Example at 40,000,000 bit/s: 1,500 bytes gives quotient 0, remainder 1,500, and
// remainderTime 300,000 ns. With 100,000 ns elapsed, the delay is 200,000 ns.
std::uint64_t VideoDatagramSender::pacingDelayNanoseconds(std::int64_t byteCount, std::int64_t bitsPerSecond,
                                                    std::uint64_t elapsedNanoseconds) {
  if (byteCount < 1) return 0;
  constexpr std::uint64_t bitNanoseconds = 8'000'000'000;
  const auto rate = static_cast<std::uint64_t>(clampedTargetBitrate(bitsPerSecond));
  const auto bytes = static_cast<std::uint64_t>(byteCount);
  // Each whole multiple of `rate` bytes takes exactly 8 s. Splitting the byte count this way keeps
  // every product within 64 bits.
  const std::uint64_t quotient = bytes / rate;
  const std::uint64_t remainder = bytes % rate;
  // remainder < rate <= 10^8, so remainder × 8·10^9 < 8·10^17 fits.
  const std::uint64_t remainderTime = (remainder * bitNanoseconds + rate - 1) / rate;
  std::uint64_t transmission = std::numeric_limits<std::uint64_t>::max();
  // If quotient × 8·10^9 + remainderTime would pass the maximum, transmission stays saturated at
  // the maximum.
  if (quotient <= (transmission - remainderTime) / bitNanoseconds) {
    transmission = quotient * bitNanoseconds + remainderTime;
  }
  return transmission > elapsedNanoseconds ? transmission - elapsedNanoseconds : 0;
}

std::shared_ptr<VideoDatagramSender> VideoDatagramSender::create(
    platform::IoContextPool& pool, std::string host, std::uint16_t port, ConnectionPolicy policy,
    const std::optional<platform::NetworkInterface>& requiredInterface, std::int64_t targetBitrate,
    std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::videoSender, pool);
  auto connection = platform::UdpConnection::create(pool, platform::HostPortEndpoint{std::move(host), port},
                                                    TransportParameters::udp(policy, requiredInterface));
  return std::shared_ptr<VideoDatagramSender>(
      new VideoDatagramSender(std::move(queue), std::move(connection), targetBitrate));
}

VideoDatagramSender::VideoDatagramSender(std::shared_ptr<platform::Executor> queue,
                                         std::shared_ptr<platform::UdpConnection> connection,
                                         std::int64_t targetBitrate)
    : queue_(std::move(queue)),
      connection_(std::move(connection)),
      targetBitrate_(std::max(targetBitrate, minimumTargetBitrate)) {
  frameBacklog_.maximumCount = maximumBacklogFrames;
}

bool VideoDatagramSender::isTerminated() const {
  std::lock_guard lock(terminationLock_);
  return isTerminated_;
}

void VideoDatagramSender::start() {
  // After stop() the connection is never started. Its callbacks run on queue_.
  if (!isTerminated()) connection_->start(queue_);
}

void VideoDatagramSender::send(VideoPacket packet) {
  // The weak capture drops the packet if the sender is gone. Posting keeps gather() on the queue
  // with the rest of the queue-only state.
  queue_->post([weak = weak_from_this(), packet = std::move(packet)]() mutable {
    if (auto self = weak.lock()) self->gather(std::move(packet));
  });
}

void VideoDatagramSender::stop() {
  {
    std::lock_guard lock(terminationLock_);
    // A second stop() does nothing.
    if (isTerminated_) return;
    isTerminated_ = true;
  }
  // Ending the run first means no onError or onFrameDropped runs after stop() returns. The
  // assembly state belongs to the queue, so it is cleared there by the posted reset().
  reports_.endRun();
  connection_->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), &VideoDatagramSender::reset));
}

void VideoDatagramSender::updateTargetBitrate(std::int64_t bitsPerSecond) {
  queue_->post(platform::weakCallback(shared_from_this(), [bitsPerSecond](VideoDatagramSender& self) {
    self.targetBitrate_ = clampedTargetBitrate(bitsPerSecond);
  }));
}

void VideoDatagramSender::gather(VideoPacket packet) {
  if (isTerminated()) return;
  const VideoPacketHeader& header = packet.header;
  if (assemblingSequence_ != header.frameSequence) {
    // An unfinished earlier frame is useless to the receiver: let it go.
    assemblingSequence_ = header.frameSequence;
    assemblingPackets_.clear();
    assemblingIsKeyFrame_ = header.flags.contains(VideoPacketFlags::keyFrame);
    assemblingIsOversized_ = false;
  }
  if (VideoPacket::minimumByteCount + packet.payload.size() > platform::UdpLimits::maximumDatagramBytes) {
    assemblingIsOversized_ = true;
  }
  // A frame counts as complete when the packet with index packetCount − 1 arrives, so packets are
  // taken to come in order.
  const bool isLast = header.packetIndex + 1 == header.packetCount;
  assemblingPackets_.push_back(std::move(packet));
  if (!isLast) return;

  PendingDatagramFrame frame{std::move(assemblingPackets_), assemblingIsKeyFrame_};
  const bool isOversized = assemblingIsOversized_;
  assemblingSequence_.reset();
  // Assigning an empty vector after the move leaves a known empty state for the next frame.
  assemblingPackets_ = {};
  assemblingIsKeyFrame_ = false;
  assemblingIsOversized_ = false;
  // One oversized packet taints the whole frame, which is collected and then dropped whole.
  if (isOversized) {
    // Every send of it would fail; the packetizer was set up for the tunnel's
    // larger records rather than for datagrams.
    reports_.pass(platform::CallbackGate::firstRun, [&] {
      if (onError) onError(platform::NetworkError::posix(EMSGSIZE));
    });
    return;
  }
  dispatch(std::move(frame));
}

void VideoDatagramSender::dispatch(PendingDatagramFrame frame) {
  // After a drop, later frames refer to one the receiver never gets: only a
  // key frame is worth sending, even when the link has gone idle meanwhile.
  if (!isSending_ && !frameBacklog_.isAwaitingKeyFrame) {
    sendFrame(std::move(frame));
    return;
  }
  const bool isKeyFrame = frame.isKeyFrame;
  // Only the drop that starts waiting for a key frame is reported. Frames dropped while already
  // waiting are silent, so each episode reports once.
  if (frameBacklog_.enqueue(std::move(frame), isKeyFrame) == DatagramFrameBacklogOutcome::droppedAndAwaitingKeyFrame) {
    reports_.pass(platform::CallbackGate::firstRun, [&] {
      if (onFrameDropped) onFrameDropped();
    });
  }
  // If the link is idle while awaiting a key frame, and this key frame resumed the backlog, it
  // goes out now.
  if (!isSending_) sendNextWaitingFrame();
}

void VideoDatagramSender::sendFrame(PendingDatagramFrame frame) {
  isSending_ = true;
  sendingFrame_ = std::move(frame);
  sendBatch(0);
}

void VideoDatagramSender::sendBatch(std::size_t start) {
  if (isTerminated()) {
    reset();
    return;
  }
  const std::vector<VideoPacket>& packets = sendingFrame_.packets;
  if (start >= packets.size()) {
    isSending_ = false;
    sendingFrame_ = {};
    sendNextWaitingFrame();
    return;
  }
  // For example, 30 packets go out as batches 0–12, 12–24 and 24–30.
  const std::size_t end = start + std::min(packets.size() - start, batchSize);
  std::vector<Bytes> datagrams;
  datagrams.reserve(end - start);
  std::int64_t byteCount = 0;
  for (std::size_t i = start; i < end; ++i) {
    datagrams.push_back(packets[i].serialized());
    const auto size = static_cast<std::int64_t>(datagrams.back().size());
    // The sum saturates at the int64 maximum instead of overflowing.
    byteCount = byteCount > std::numeric_limits<std::int64_t>::max() - size ? std::numeric_limits<std::int64_t>::max()
                                                                             : byteCount + size;
  }
  // The time is taken before the handover, so the elapsed time measured later includes the sending
  // itself.
  const std::uint64_t startNanoseconds = queue_->clock().nowNanoseconds();
  auto completion = platform::weakCallback(
      shared_from_this(), [end, byteCount, startNanoseconds](VideoDatagramSender& self,
                                                             const std::optional<platform::NetworkError>& error) {
        self.batchCompleted(end, byteCount, startNanoseconds, error);
      });
  connection_->batch([&] {
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      // Only the last datagram's completion says the batch has been processed.
      if (i + 1 < datagrams.size()) {
        connection_->send(std::move(datagrams[i]), [](const std::optional<platform::NetworkError>&) {});
      } else {
        connection_->send(std::move(datagrams[i]), completion);
      }
    }
  });
}

void VideoDatagramSender::batchCompleted(std::size_t next, std::int64_t byteCount, std::uint64_t startNanoseconds,
                                         const std::optional<platform::NetworkError>& error) {
  if (isTerminated()) {
    reset();
    return;
  }
  // A failed batch abandons the rest of its frame, and the sender moves on to the next waiting
  // frame.
  if (error) {
    reports_.pass(platform::CallbackGate::firstRun, [&] {
      if (onError) onError(*error);
    });
    isSending_ = false;
    sendingFrame_ = {};
    sendNextWaitingFrame();
    return;
  }
  std::uint64_t delay = 0;
  // Key frames wait for no pacing.
  if (!sendingFrame_.isKeyFrame) {
    const std::uint64_t now = queue_->clock().nowNanoseconds();
    // For example, 12 datagrams totalling 14,400 bytes at 40 Mbit/s take 2,880,000 ns. With
    // 500,000 ns elapsed, that leaves 2,380,000 ns, which the cap below cuts to 2,000,000 ns.
    delay = pacingDelayNanoseconds(byteCount, pacingRate(targetBitrate_),
                                   now > startNanoseconds ? now - startNanoseconds : 0);
  }
  if (delay == 0) {
    sendBatch(next);
    return;
  }
  queue_->postAfter(std::min(delay, maximumWaitNanoseconds),
                    platform::weakCallback(shared_from_this(),
                                           [next](VideoDatagramSender& self) { self.sendBatch(next); }));
}

void VideoDatagramSender::sendNextWaitingFrame() {
  if (auto frame = frameBacklog_.takeFirst()) sendFrame(std::move(*frame));
}

// targetBitrate_ and the terminated flag are left as they are.
void VideoDatagramSender::reset() {
  assemblingSequence_.reset();
  assemblingPackets_.clear();
  assemblingIsKeyFrame_ = false;
  assemblingIsOversized_ = false;
  isSending_ = false;
  sendingFrame_ = {};
  frameBacklog_.clear();
}

}  // namespace quorvex
