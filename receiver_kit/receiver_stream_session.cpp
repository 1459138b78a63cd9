// The session's construction, lifecycle, configuration changes, key-frame
// requests and statistics. The per-packet path is in
// receiver_stream_frame_path.cpp.
#include "receiver_kit/receiver_stream_session.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <span>
#include <utility>
#include <variant>

#include "core/video/stream_resource_state.h"
#include "platform/log.h"
#include "transport/connection_policy.h"
#include "transport/framed_video_transport.h"
#include "transport/video_datagram_receiver.h"

namespace quorvex {

namespace {

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::string_view describe(ReceiverStreamError error) {
  if (error == ReceiverStreamError::framePathFailed) return "영상 처리 중 내부 오류가 발생했습니다.";
  return caseName(error);
}

std::size_t ReceiverStreamSessionLimits::queuedPacketBytes(std::int64_t targetBitrate) {
  constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;
  // Bounded before multiplying, so that no bitrate overflows.
  constexpr std::uint64_t bitrateFillingTheMaximum =
      std::uint64_t{maximumQueuedPacketBytes} * 8 * nanosecondsPerSecond / queuedStreamNanoseconds;
  const std::uint64_t bitrate =
      targetBitrate <= 0 ? 0 : std::min(static_cast<std::uint64_t>(targetBitrate), bitrateFillingTheMaximum);
  const std::uint64_t bytes = bitrate / 8 * queuedStreamNanoseconds / nanosecondsPerSecond;
  return std::clamp(static_cast<std::size_t>(bytes), minimumQueuedPacketBytes, maximumQueuedPacketBytes);
}

// Packets on their way from the receiver's queue to the frame path, and the
// configuration changes among them, in order. The receiver's queue pushes, the
// session's queue takes everything at once; a push that finds the hop full
// drops the oldest packets, never a configuration change. Full is a number of
// bytes, about two seconds of the stream at its configured bitrate.
//
// Packets change places rather than being moved out, so that their buffers
// go round: a push leaves the pusher the buffers of a packet the frame path
// is done with, and a take leaves the hop those of the batch before. Once
// warm, handing a packet over allocates nothing on either side.
class ReceiverStreamSession::PacketHop {
 public:
  using Item = std::variant<VideoPacket, Uuid>;

  PacketHop() : ring_(initialSlots) {}

  // Packets already held stay until taken or pushed out.
  void setCapacity(std::size_t bytes) {
    const std::lock_guard guard(lock_);
    capacityBytes_ = bytes;
  }

  // Each returns whether the session's queue must be asked to drain.
  // Takes `packet` and leaves in it a spent packet (or an empty one).
  bool pushPacket(VideoPacket& packet) {
    const std::size_t bytes = chargeOf(packet);
    const std::lock_guard guard(lock_);
    while (packetCount_ > 0 && byteCount_ + bytes > capacityBytes_) dropOldestPacket();
    Item& slot = nextSlot();
    if (auto* spent = std::get_if<VideoPacket>(&slot)) {
      std::swap(*spent, packet);
    } else {
      slot = std::move(packet);
    }
    packetCount_ += 1;
    byteCount_ += bytes;
    return !std::exchange(drainScheduled_, true);
  }
  bool pushConfiguration(const Uuid& configurationID) {
    const std::lock_guard guard(lock_);
    nextSlot() = configurationID;
    return !std::exchange(drainScheduled_, true);
  }

  // Everything held, in order, and the packets dropped since the last take.
  // The items stay valid until the next take, which only the session's
  // queue calls.
  std::span<Item> take(std::uint64_t& droppedPackets) {
    const std::lock_guard guard(lock_);
    drainScheduled_ = false;
    droppedPackets = std::exchange(droppedPackets_, 0);
    if (taken_.size() < count_) taken_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) {
      Item& held = at(i);
      std::swap(taken_[i], held);
      // A spent buffer larger than a queue's fair share is let go, so
      // that what the hop keeps stays within its byte bound.
      if (auto* spent = std::get_if<VideoPacket>(&held); spent && spent->payload.capacity() > keptPayloadCapacity) {
        *spent = VideoPacket{};
      }
    }
    const std::size_t taken = std::exchange(count_, 0);
    head_ = 0;
    packetCount_ = 0;
    byteCount_ = 0;
    return std::span<Item>(taken_).first(taken);
  }

  // Frames a whole reassembly window or more behind the last decoded one are
  // retired: the reassembler drops their packets unread (its newest frame is
  // at least the last decoded one), so the receiver's queue drops them before
  // they take room from live ones. Nearer frames may still settle a packet
  // of a delivered frame, such as its late parity.
  void retireBehind(std::uint64_t lastDecodedSequence, std::uint64_t window) {
    const std::uint64_t below = lastDecodedSequence >= window ? lastDecodedSequence - window + 1 : 0;
    retiredBelow_.store(below, std::memory_order_relaxed);
  }
  bool isRetired(std::uint64_t frameSequence) const {
    return frameSequence < retiredBelow_.load(std::memory_order_relaxed);
  }

 private:
  // A datagram of the common sizes, as the datagram receiver keeps its own
  // spare buffers: a slot keeps a spent buffer up to this large, twice a
  // packet's least charge. The ring at most doubles past the most packets
  // held, so the buffers it keeps stay within about four times its bytes.
  static constexpr std::size_t keptPayloadCapacity = 2'048;
  static constexpr std::size_t initialSlots = 1'025;

  static std::size_t chargeOf(const VideoPacket& packet) {
    return std::max(VideoPacket::minimumByteCount + packet.payload.size(),
                    ReceiverStreamSessionLimits::minimumChargedPacketBytes);
  }
  // The held items form a ring in `ring_`, oldest first from `head_`.
  Item& at(std::size_t position) { return ring_[(head_ + position) % ring_.size()]; }
  // The slot after the newest item. The ring grows to the most packets the
  // hop has held at once (its bytes over the smallest charge, at most), and
  // by the configuration changes among them, which are local and rare.
  Item& nextSlot() {
    if (count_ == ring_.size()) {
      std::vector<Item> grown(2 * ring_.size());
      for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(at(i));
      ring_ = std::move(grown);
      head_ = 0;
    }
    count_ += 1;
    return at(count_ - 1);
  }
  void dropOldestPacket() {
    // Configuration changes ahead of the oldest packet keep their order and
    // move up one place; the packet's slot then leaves the ring.
    std::size_t oldest = 0;
    while (!std::holds_alternative<VideoPacket>(at(oldest))) ++oldest;
    for (std::size_t i = oldest; i > 0; --i) std::swap(at(i), at(i - 1));
    byteCount_ -= chargeOf(std::get<VideoPacket>(at(0)));
    packetCount_ -= 1;
    droppedPackets_ += 1;
    head_ = (head_ + 1) % ring_.size();
    count_ -= 1;
  }

  std::mutex lock_;
  std::vector<Item> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  // The last batch taken, on the session's queue only.
  std::vector<Item> taken_;
  std::size_t packetCount_ = 0;
  std::size_t byteCount_ = 0;
  std::size_t capacityBytes_ = ReceiverStreamSessionLimits::defaultQueuedPacketBytes;
  std::uint64_t droppedPackets_ = 0;
  bool drainScheduled_ = false;
  // Packets of lower frame sequences are dropped; 0 while none is.
  std::atomic<std::uint64_t> retiredBelow_{0};
};

ReceiverStreamSession::ReceiverStreamSession(const platform::SymmetricKey& frameKey,
                                             VideoPacketAuthenticator packetAuthenticator,
                                             std::uint16_t expectedStreamID,
                                             std::shared_ptr<SampleBufferVideoRenderer> renderer,
                                             std::shared_ptr<platform::Executor> queue,
                                             std::shared_ptr<VideoPacketReceiving> packetReceiver,
                                             bool receiverChecksTags)
    : queue_(std::move(queue)),
      hop_(std::make_shared<PacketHop>()),
      packetReceiver_(std::move(packetReceiver)),
      reassembler_(ReceiverStreamSessionLimits::maximumPendingFrames, ReceiverStreamSessionLimits::maximumFrameBytes),
      protector_(frameKey, expectedStreamID),
      packetAuthenticator_(std::move(packetAuthenticator)),
      renderer_(std::move(renderer)),
      expectedStreamID_(expectedStreamID),
      receiverChecksTags_(receiverChecksTags),
      statisticsStartedAtNanoseconds_(queue_->clock().nowNanoseconds()) {}

std::shared_ptr<ReceiverStreamSession> ReceiverStreamSession::create(
    const platform::SymmetricKey& frameKey, VideoPacketAuthenticator packetAuthenticator,
    std::uint16_t expectedStreamID, std::shared_ptr<SampleBufferVideoRenderer> renderer,
    std::shared_ptr<platform::Executor> queue, std::shared_ptr<VideoPacketReceiving> packetReceiver) {
  return installed(std::shared_ptr<ReceiverStreamSession>(
      new ReceiverStreamSession(frameKey, std::move(packetAuthenticator), expectedStreamID, std::move(renderer),
                                std::move(queue), std::move(packetReceiver), false)));
}

VideoPacketValidator ReceiverStreamSession::packetFilter(std::uint16_t expectedStreamID,
                                                         const VideoPacketAuthenticator& packetAuthenticator) {
  // Checked on the receiver's queue, so that a foreign flow cannot take the
  // receiver over with packets the session would drop anyway; the session
  // then trusts what this filter let through and does not check the tag again.
  return [expectedStreamID, authenticator = packetAuthenticator](const VideoPacket& packet) {
    return packet.header.streamID == expectedStreamID && authenticator.verify(packet);
  };
}

std::shared_ptr<ReceiverStreamSession> ReceiverStreamSession::createOnNetwork(
    const platform::SymmetricKey& frameKey, VideoPacketAuthenticator packetAuthenticator,
    std::uint16_t expectedStreamID, std::shared_ptr<SampleBufferVideoRenderer> renderer,
    std::shared_ptr<platform::Executor> queue, platform::IoContextPool& pool, ConnectionPolicy policy,
    std::optional<std::string> expectedRemoteHost) {
  auto receiver = VideoDatagramReceiver::create(pool, policy, std::move(expectedRemoteHost),
                                                packetFilter(expectedStreamID, packetAuthenticator));
  return installed(std::shared_ptr<ReceiverStreamSession>(
      new ReceiverStreamSession(frameKey, std::move(packetAuthenticator), expectedStreamID, std::move(renderer),
                                std::move(queue), std::move(receiver), true)));
}

std::shared_ptr<ReceiverStreamSession> ReceiverStreamSession::createOnTunnel(
    const platform::SymmetricKey& frameKey, VideoPacketAuthenticator packetAuthenticator,
    std::uint16_t expectedStreamID, std::shared_ptr<SampleBufferVideoRenderer> renderer,
    std::shared_ptr<platform::Executor> queue, platform::IoContextPool& pool, std::uint16_t port) {
  auto receiver = FramedVideoReceiver::create(pool, port, packetFilter(expectedStreamID, packetAuthenticator));
  return installed(std::shared_ptr<ReceiverStreamSession>(
      new ReceiverStreamSession(frameKey, std::move(packetAuthenticator), expectedStreamID, std::move(renderer),
                                std::move(queue), std::move(receiver), true)));
}

std::shared_ptr<ReceiverStreamSession> ReceiverStreamSession::installed(std::shared_ptr<ReceiverStreamSession> session) {
  const std::weak_ptr<ReceiverStreamSession> weak = session;
  VideoPacketReceiving& receiver = *session->packetReceiver_;
  receiver.onReady = [weak](std::uint16_t port) {
    if (const auto strong = weak.lock(); strong && strong->onReady) strong->onReady(port);
  };
  receiver.onError = [weak](const VideoReceiveError& error) {
    const auto strong = weak.lock();
    if (!strong || !strong->onError) return;
    strong->onError(std::visit([](const auto& cause) -> ReceiverStreamSessionError { return cause; }, error));
  };
  // The handler holds the hop and the queue, not the session, so that the
  // receiver's thread never ends up destroying the session that owns the
  // receiver. Packets of another stream or of a retired frame would be
  // dropped on the queue anyway; here they cannot take the place of live ones.
  // A run of packets asks the session's queue to drain at most once.
  receiver.onPackets = [weak, queue = session->queue_, hop = session->hop_,
                        streamID = session->expectedStreamID_](std::vector<VideoPacket>& packets) {
    if (weak.expired()) return;
    bool drain = false;
    for (VideoPacket& packet : packets) {
      if (packet.header.streamID != streamID || hop->isRetired(packet.header.frameSequence)) continue;
      drain = hop->pushPacket(packet) || drain;
    }
    if (drain) scheduleDrain(weak, hop, *queue);
  };
  return session;
}

void ReceiverStreamSession::scheduleDrain(const std::weak_ptr<ReceiverStreamSession>& weak,
                                          const std::shared_ptr<PacketHop>& hop, platform::Executor& queue) {
  queue.post([weak, hop] {
    if (const auto strong = weak.lock()) {
      strong->drainHop();
    } else {
      std::uint64_t dropped = 0;
      hop->take(dropped);
    }
  });
}

void ReceiverStreamSession::drainHop() {
  std::uint64_t dropped = 0;
  const std::span<PacketHop::Item> items = hop_->take(dropped);
  hopLossCount_ = saturatingSum(hopLossCount_, dropped);
  for (PacketHop::Item& item : items) {
    try {
      if (const auto* packet = std::get_if<VideoPacket>(&item)) {
        handlePacket(*packet);
      } else {
        applyConfiguration(std::get<Uuid>(item));
      }
    } catch (const std::exception& error) {
      failFramePath(error.what());
      return;
    } catch (...) {
      failFramePath("unknown exception");
      return;
    }
  }
}

void ReceiverStreamSession::failFramePath(std::string_view details) {
  // Whatever the frame path was doing is in no known state: the owner ends
  // the session, and the rest of the batch goes with it.
  platform::logTaskFailure(queueLabel, details);
  handleFramePathError(ReceiverStreamError::framePathFailed);
}

void ReceiverStreamSession::frameDecoded(std::uint64_t frameSequence) {
  hop_->retireBehind(frameSequence, static_cast<std::uint64_t>(reassembler_.maximumPendingFrames));
}

bool ReceiverStreamSession::isActive() const {
  std::lock_guard guard(lifecycleLock_);
  return active_;
}

void ReceiverStreamSession::start() {
  {
    std::lock_guard guard(lifecycleLock_);
    active_ = true;
  }
  try {
    packetReceiver_->start();
  } catch (...) {
    std::lock_guard guard(lifecycleLock_);
    active_ = false;
    throw;
  }
  queue_->post([weak = weak_from_this()] {
    if (const auto strong = weak.lock()) strong->startStatisticsTimer();
  });
}

void ReceiverStreamSession::stop() {
  {
    std::lock_guard guard(lifecycleLock_);
    active_ = false;
  }
  packetReceiver_->stop();
  queue_->post([weak = weak_from_this()] {
    if (const auto strong = weak.lock()) strong->cleanUpAfterStop();
  });
}

void ReceiverStreamSession::cleanUpAfterStop() {
  cancelStatisticsTimer();
  completedFrameReorderBuffer_.reset();
  renderGate_.dropPendingFrame();
  renderer_->flush();
}

void ReceiverStreamSession::updateRoundTripMilliseconds(double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds < 0 ||
      milliseconds > ReceiverStreamSessionLimits::maximumRoundTripMilliseconds) {
    return;
  }
  queue_->post([weak = weak_from_this(), milliseconds] {
    if (const auto strong = weak.lock()) strong->roundTripMilliseconds_ = milliseconds;
  });
}

void ReceiverStreamSession::prepareForConfiguration(const Uuid& configurationID, std::int64_t targetBitrate) {
  // The new stream's packets may already be on their way.
  hop_->setCapacity(ReceiverStreamSessionLimits::queuedPacketBytes(targetBitrate));
  // Through the hop, so that packets handed over before the change are
  // handled before it, as the host sent them.
  if (hop_->pushConfiguration(configurationID)) scheduleDrain(weak_from_this(), hop_, *queue_);
}

void ReceiverStreamSession::applyConfiguration(const Uuid& configurationID) {
  activeConfigurationID_ = configurationID;
  firstFrameReadiness_.awaitedConfigurationID = configurationID;
  awaitingKeyFrame_ = true;
  // The new configuration's first request goes out at once.
  lastKeyFrameRequestNanoseconds_.reset();
  completedFrameReorderBuffer_.reset();
  renderGate_.dropPendingFrame();
}

void ReceiverStreamSession::requestKeyFrame() {
  const std::uint64_t now = uptime();
  if (lastKeyFrameRequestNanoseconds_ && now >= *lastKeyFrameRequestNanoseconds_ &&
      now - *lastKeyFrameRequestNanoseconds_ < ReceiverStreamSessionLimits::keyFrameRequestIntervalNanoseconds) {
    return;
  }
  lastKeyFrameRequestNanoseconds_ = now;
  if (onFrameDropped) onFrameDropped();
}

void ReceiverStreamSession::emitStatisticsIfDue() {
  if (!isActive()) return;
  const std::uint64_t now = uptime();
  if (now < statisticsStartedAtNanoseconds_ ||
      now - statisticsStartedAtNanoseconds_ < ReceiverStreamSessionLimits::statisticsIntervalNanoseconds) {
    return;
  }
  const std::uint64_t socketDrops = packetReceiver_->droppedDatagramCount();
  if (onStatistics) {
    ReceiverStatistics statistics;
    statistics.roundTripMilliseconds = roundTripMilliseconds_;
    statistics.packetsLost = saturatingSum(hopLossCount_, reassemblyLossCount_);
    statistics.framesDropped = droppedFrameCount_;
    statistics.framesEnqueued = enqueuedFrameCount_;
    statistics.decodeMilliseconds =
        decodedFrameCount_ == 0 ? 0 : decodeMillisecondsTotal_ / static_cast<double>(decodedFrameCount_);
    statistics.renderQueueDepth = (renderGate_.isRendering() ? 1 : 0) + (renderGate_.pendingFrame() ? 1 : 0);
    statistics.resourceState = StreamResourceState::current();
    onStatistics(statistics);
  }
  if (onLosses) {
    // A count below the last one is a new listener's, counting from 0.
    const std::uint64_t socketDatagrams =
        socketDrops >= socketDropsBefore_ ? socketDrops - socketDropsBefore_ : socketDrops;
    onLosses(ReceiverStreamLosses{socketDatagrams, hopLossCount_, reassemblyLossCount_, droppedFrameCount_});
  }
  // Without a listener too: a report must never cover frames of earlier windows.
  statisticsStartedAtNanoseconds_ = now;
  decodedFrameCount_ = 0;
  enqueuedFrameCount_ = 0;
  decodeMillisecondsTotal_ = 0;
  droppedFrameCount_ = 0;
  hopLossCount_ = 0;
  reassemblyLossCount_ = 0;
  socketDropsBefore_ = socketDrops;
}

void ReceiverStreamSession::startStatisticsTimer() {
  cancelStatisticsTimer();
  statisticsStartedAtNanoseconds_ = uptime();
  statisticsTimer_ = std::make_unique<RepeatingTimer>(
      *queue_, ReceiverStreamSessionLimits::statisticsIntervalNanoseconds,
      ReceiverStreamSessionLimits::statisticsIntervalNanoseconds, [weak = weak_from_this()] {
        if (const auto strong = weak.lock()) strong->emitStatisticsIfDue();
      });
}

void ReceiverStreamSession::cancelStatisticsTimer() {
  if (!statisticsTimer_) return;
  statisticsTimer_->cancel();
  statisticsTimer_.reset();
}

}  // namespace quorvex
