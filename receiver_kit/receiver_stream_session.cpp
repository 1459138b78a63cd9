// The session's construction, lifecycle, configuration changes, key-frame
// requests and statistics. The per-packet path is in
// receiver_stream_frame_path.cpp.
#include "receiver_kit/receiver_stream_session.h"

#include <cmath>
#include <future>
#include <stdexcept>
#include <utility>

#include "core/video/stream_resource_state.h"
#include "transport/connection_policy.h"
#include "transport/framed_video_transport.h"
#include "transport/video_datagram_receiver.h"

namespace quorvex {

ReceiverStreamSession::ReceiverStreamSession(const platform::SymmetricKey& frameKey,
                                             VideoPacketAuthenticator packetAuthenticator,
                                             std::uint16_t expectedStreamID,
                                             std::shared_ptr<SampleBufferVideoRenderer> renderer,
                                             std::shared_ptr<platform::Executor> queue,
                                             std::shared_ptr<VideoPacketReceiving> packetReceiver,
                                             bool receiverChecksTags)
    : queue_(std::move(queue)),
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
  // The hop holds the queue, not the session, so that the receiver's thread
  // never ends up destroying the session that owns the receiver.
  receiver.onPackets = [weak, queue = session->queue_](std::vector<VideoPacket>& packets) {
    if (weak.expired()) return;
    queue->post([weak, packets = std::move(packets)] {
      const auto strong = weak.lock();
      if (!strong) return;
      for (const VideoPacket& packet : packets) strong->handlePacket(packet);
    });
  };
  return session;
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

void ReceiverStreamSession::prepareForConfiguration(const Uuid& configurationID) {
  if (queue_->isCurrent()) {
    throw std::logic_error("ReceiverStreamSession::prepareForConfiguration called on the session's queue");
  }
  // The caller holds the session for as long as it waits; the task holds the
  // promise, which may still be signalling when the caller has moved on.
  auto applied = std::make_shared<std::promise<void>>();
  std::future<void> done = applied->get_future();
  queue_->post([this, applied, configurationID] {
    applyConfiguration(configurationID);
    applied->set_value();
  });
  done.wait();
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
  if (onStatistics) {
    ReceiverStatistics statistics;
    statistics.roundTripMilliseconds = roundTripMilliseconds_;
    statistics.packetsLost = packetLossCount_;
    statistics.framesDropped = droppedFrameCount_;
    statistics.framesEnqueued = enqueuedFrameCount_;
    statistics.decodeMilliseconds =
        decodedFrameCount_ == 0 ? 0 : decodeMillisecondsTotal_ / static_cast<double>(decodedFrameCount_);
    statistics.renderQueueDepth = (renderGate_.isRendering() ? 1 : 0) + (renderGate_.pendingFrame() ? 1 : 0);
    statistics.resourceState = StreamResourceState::current();
    onStatistics(statistics);
  }
  // Without a listener too: a report must never cover frames of earlier windows.
  statisticsStartedAtNanoseconds_ = now;
  decodedFrameCount_ = 0;
  enqueuedFrameCount_ = 0;
  decodeMillisecondsTotal_ = 0;
  droppedFrameCount_ = 0;
  packetLossCount_ = 0;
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
