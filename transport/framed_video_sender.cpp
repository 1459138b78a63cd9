/*
 * Reassembles video packets into whole frames and writes each frame as one send on a framed
 * connection. Packets arrive through send(), hop to the queue and are appended to the frame being
 * built. The frame's last packet hands it to dispatch, which writes it or queues it behind the
 * write in flight. At most maximumPendingFrames frames wait; a non-key frame that finds the queue
 * full is discarded, and so is every later frame until a key frame. A write error ends the sender
 * through fail() and is reported once. The lifecycle flag sits under a lock; all other state lives
 * on the queue.
 */
#include "transport/framed_video_sender.h"

#include <algorithm>
#include <utility>

#include "platform/weak_callback.h"
#include "transport/framed_video_transport.h"
#include "transport/transport_queues.h"

namespace quorvex {

std::shared_ptr<FramedVideoSender> FramedVideoSender::create(platform::IoContextPool& pool,
                                                             std::shared_ptr<platform::TcpConnection> connection,
                                                             bool alreadyStarted, std::int64_t targetBitrate,
                                                             std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = TransportQueues::make(TransportQueues::framedVideoSender, pool);
  // Wraps the TCP connection in NetworkFramedVideoConnection and goes through the same path as a
  // caller-supplied connection.
  return create(std::make_shared<NetworkFramedVideoConnection>(std::move(connection)), alreadyStarted,
                targetBitrate, std::move(queue));
}

std::shared_ptr<FramedVideoSender> FramedVideoSender::create(std::shared_ptr<FramedVideoConnection> connection,
                                                             bool alreadyStarted, std::int64_t targetBitrate,
                                                             std::shared_ptr<platform::Executor> queue) {
  return std::shared_ptr<FramedVideoSender>(
      new FramedVideoSender(std::move(connection), std::move(queue), alreadyStarted, targetBitrate));
}

FramedVideoSender::FramedVideoSender(std::shared_ptr<FramedVideoConnection> connection,
                                     std::shared_ptr<platform::Executor> queue, bool alreadyStarted,
                                     std::int64_t targetBitrate)
    : connection_(std::move(connection)),
      queue_(std::move(queue)),
      alreadyStarted_(alreadyStarted),
      targetBitrate_(std::clamp(targetBitrate, minimumTargetBitrate, maximumTargetBitrate)) {}

bool FramedVideoSender::isTerminated() const {
  std::lock_guard lock(lifecycleLock_);
  return isTerminated_;
}

void FramedVideoSender::start() {
  if (alreadyStarted_ || isTerminated()) return;
  // Start runs on the queue and checks termination again there, so a stop() in between keeps the
  // connection unstarted.
  queue_->post(platform::weakCallback(shared_from_this(), [](FramedVideoSender& self) {
    if (!self.isTerminated()) self.connection_->start(self.queue_);
  }));
}

void FramedVideoSender::send(VideoPacket packet) {
  if (isTerminated()) return;
  queue_->post([weak = weak_from_this(), packet = std::move(packet)] {
    if (auto self = weak.lock(); self && !self->isTerminated()) self->gather(packet);
  });
}

void FramedVideoSender::stop() {
  bool wasTerminated = false;
  {
    std::lock_guard lock(lifecycleLock_);
    // exchange yields the previous value, so only the first stop() or fail() sees false.
    wasTerminated = std::exchange(isTerminated_, true);
  }
  // Also after a failure, whose report may still be on its way.
  reports_.endRun();
  if (wasTerminated) return;
  connection_->cancel();
  queue_->post(platform::weakCallback(shared_from_this(), &FramedVideoSender::reset));
}

void FramedVideoSender::updateTargetBitrate(std::int64_t bitsPerSecond) {
  const std::int64_t clamped = std::clamp(bitsPerSecond, minimumTargetBitrate, maximumTargetBitrate);
  queue_->post(platform::weakCallback(shared_from_this(), [clamped](FramedVideoSender& self) {
    if (!self.isTerminated()) self.targetBitrate_ = clamped;
  }));
}

void FramedVideoSender::gather(const VideoPacket& packet) {
  const VideoPacketHeader& header = packet.header;
  // A new frameSequence discards the partial frame; the key-frame flag comes from the first packet
  // seen for the frame.
  if (assemblingSequence_ != header.frameSequence) {
    // An unfinished earlier frame is useless to the receiver: let it go.
    assemblingSequence_ = header.frameSequence;
    assemblingFrame_.clear();
    assemblingIsKeyFrame_ = header.flags.contains(VideoPacketFlags::keyFrame);
  }
  FramedVideoRecord::append(assemblingFrame_, packet);
  // A frame is complete only at its last index: with packetCount 3, the packet with packetIndex 2
  // finishes it.
  if (header.packetIndex + 1 != header.packetCount) return;

  PendingFramedVideoFrame frame{header.frameSequence, std::move(assemblingFrame_), assemblingIsKeyFrame_};
  // Clearing the assembly state makes the next packet begin a new frame.
  assemblingSequence_.reset();
  assemblingFrame_ = {};
  assemblingIsKeyFrame_ = false;
  dispatch(std::move(frame));
}

void FramedVideoSender::dispatch(PendingFramedVideoFrame frame) {
  if (awaitingKeyFrameAfterDrop_) {
    // Later frames refer to the dropped one; only a key frame starts afresh.
    if (!frame.isKeyFrame) return;
    awaitingKeyFrameAfterDrop_ = false;
    // A key frame that arrives after a drop replaces whatever is waiting, because the waiting
    // frames are no longer needed.
    if (isSending_) {
      pendingFrames_.clear();
      pendingFrames_.push_back(std::move(frame));
    } else {
      write(std::move(frame));
    }
    return;
  }
  if (!isSending_) {
    write(std::move(frame));
  } else if (pendingFrames_.size() < maximumPendingFrames) {
    pendingFrames_.push_back(std::move(frame));
  } else if (frame.isKeyFrame) {
    pendingFrames_.clear();
    pendingFrames_.push_back(std::move(frame));
  } else {
    awaitingKeyFrameAfterDrop_ = true;
    reports_.pass(platform::CallbackGate::firstRun, [&] {
      if (onFrameDropped) onFrameDropped();
    });
  }
}

void FramedVideoSender::write(PendingFramedVideoFrame frame) {
  // Once terminated, state is cleared instead of written.
  if (isTerminated()) {
    reset();
    return;
  }
  isSending_ = true;
  connection_->send(std::move(frame.data), platform::weakCallback(shared_from_this(), &FramedVideoSender::written));
}

void FramedVideoSender::written(const std::optional<platform::NetworkError>& error) {
  if (isTerminated()) {
    reset();
    return;
  }
  // Unlike the audio sender, a write error ends the sender.
  if (error) {
    fail(*error);
    return;
  }
  // Waiting frames are written one at a time in arrival order.
  isSending_ = false;
  if (pendingFrames_.empty()) return;
  PendingFramedVideoFrame next = std::move(pendingFrames_.front());
  pendingFrames_.pop_front();
  write(std::move(next));
}

void FramedVideoSender::fail(const platform::NetworkError& error) {
  {
    std::lock_guard lock(lifecycleLock_);
    if (isTerminated_) return;
    // Only the first failure terminates and reports; a later stop() still ends the report run.
    isTerminated_ = true;
  }
  reset();
  connection_->cancel();
  reports_.pass(platform::CallbackGate::firstRun, [&] {
    if (onError) onError(error);
  });
}

// Clears all queue-side state, used after stop() and on every path that finds the sender
// terminated.
void FramedVideoSender::reset() {
  assemblingSequence_.reset();
  assemblingFrame_.clear();
  assemblingIsKeyFrame_ = false;
  isSending_ = false;
  pendingFrames_.clear();
  awaitingKeyFrameAfterDrop_ = false;
}

}  // namespace quorvex
