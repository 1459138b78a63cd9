// The host's video path over the network: the packets of each frame go out as
// UDP datagrams in paced batches, whole frames at a time; frames that find the
// link busy wait in a small backlog, and when it overflows the sender skips
// ahead to the next key frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/codec/json_record.h"
#include "core/video/video_packet.h"
#include "platform/callback_gate.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/network_interfaces.h"
#include "platform/serial_queue.h"
#include "platform/udp.h"
#include "transport/connection_policy.h"
#include "transport/video_packet_sending.h"

namespace quorvex {

struct PendingDatagramFrame {
  // In the order they were handed in.
  std::vector<VideoPacket> packets;
  bool isKeyFrame = false;
};

enum class DatagramFrameBacklogOutcome {
  queued,
  droppedWhileAwaitingKeyFrame,
  resumedWithKeyFrame,
  replacedByKeyFrame,
  droppedAndAwaitingKeyFrame,
};
QV_STRING_ENUM(DatagramFrameBacklogOutcome, queued, droppedWhileAwaitingKeyFrame, resumedWithKeyFrame,
               replacedByKeyFrame, droppedAndAwaitingKeyFrame)

// Complete frames waiting behind the one on its way out. A frame that does not
// fit is dropped, and since later frames refer to it, everything up to the
// next key frame goes with it.
template <class Frame>
struct DatagramFrameBacklog {
  std::int64_t maximumCount = 6;
  // Oldest first.
  std::deque<Frame> frames;
  bool isAwaitingKeyFrame = false;

  DatagramFrameBacklogOutcome enqueue(Frame frame, bool isKeyFrame) {
    if (isAwaitingKeyFrame) {
      if (!isKeyFrame) return DatagramFrameBacklogOutcome::droppedWhileAwaitingKeyFrame;
      replaceWith(std::move(frame));
      isAwaitingKeyFrame = false;
      return DatagramFrameBacklogOutcome::resumedWithKeyFrame;
    }
    if (static_cast<std::int64_t>(frames.size()) < maximumCount) {
      frames.push_back(std::move(frame));
      return DatagramFrameBacklogOutcome::queued;
    }
    if (isKeyFrame) {
      replaceWith(std::move(frame));
      return DatagramFrameBacklogOutcome::replacedByKeyFrame;
    }
    isAwaitingKeyFrame = true;
    return DatagramFrameBacklogOutcome::droppedAndAwaitingKeyFrame;
  }

  // The oldest waiting frame, removed.
  std::optional<Frame> takeFirst() {
    if (frames.empty()) return std::nullopt;
    Frame first = std::move(frames.front());
    frames.pop_front();
    return first;
  }

  void clear() {
    frames.clear();
    isAwaitingKeyFrame = false;
  }

 private:
  void replaceWith(Frame frame) {
    frames.clear();
    frames.push_back(std::move(frame));
  }
};

// One UDP datagram per packet, in batches of at most 12 with one completion
// each. Non-key frames are paced so that a frame does not leave as one burst
// that overruns the receiver's socket buffer; key frames, which the picture
// waits for, are never held back. A failed batch abandons its frame and the
// sender carries on with the next one.
class VideoDatagramSender final : public VideoPacketSending,
                                  public std::enable_shared_from_this<VideoDatagramSender> {
 public:
  static constexpr std::int64_t maximumBacklogFrames = 6;
  static constexpr std::int64_t minimumTargetBitrate = 500'000;
  static constexpr std::int64_t maximumTargetBitrate = 100'000'000;
  static constexpr std::int64_t minimumPacingRate = 40'000'000;
  // Datagrams per platform batch, and the longest wait after one.
  static constexpr std::size_t batchSize = 12;
  static constexpr std::uint64_t maximumWaitNanoseconds = 2'000'000;

  static std::int64_t clampedTargetBitrate(std::int64_t bitsPerSecond);
  // Twice the target, at least 40 Mbit/s and at most 100 Mbit/s: pacing only
  // smooths bursts, it never holds a frame back to the encoder's rate.
  static std::int64_t pacingRate(std::int64_t targetBitrate);
  // How much longer to wait so that `byteCount` bytes sent `elapsedNanoseconds`
  // ago leave at `bitsPerSecond` (clamped to the target range); 0 when they
  // already took that long. Exact in 64 bits: no product can overflow, and
  // the transmission time saturates.
  static std::uint64_t pacingDelayNanoseconds(std::int64_t byteCount, std::int64_t bitsPerSecond,
                                              std::uint64_t elapsedNanoseconds);

  // A target below 500 kbit/s is raised to it. Without `queue`, the sender
  // makes its own labelled serial queue on `pool`.
  static std::shared_ptr<VideoDatagramSender> create(platform::IoContextPool& pool, std::string host,
                                                     std::uint16_t port, ConnectionPolicy policy,
                                                     const std::optional<platform::NetworkInterface>& requiredInterface,
                                                     std::int64_t targetBitrate,
                                                     std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  // A frame with a packet larger than one UDP datagram can carry is never
  // sent: it is reported through onError (EMSGSIZE) once it is complete.
  void send(VideoPacket packet) override;
  void stop() override;
  void updateTargetBitrate(std::int64_t bitsPerSecond) override;

 private:
  VideoDatagramSender(std::shared_ptr<platform::Executor> queue, std::shared_ptr<platform::UdpConnection> connection,
                      std::int64_t targetBitrate);

  bool isTerminated() const;
  void gather(VideoPacket packet);
  void dispatch(PendingDatagramFrame frame);
  void sendFrame(PendingDatagramFrame frame);
  void sendBatch(std::size_t start);
  void batchCompleted(std::size_t next, std::int64_t byteCount, std::uint64_t startNanoseconds,
                      const std::optional<platform::NetworkError>& error);
  void sendNextWaitingFrame();
  void reset();

  const std::shared_ptr<platform::Executor> queue_;
  const std::shared_ptr<platform::UdpConnection> connection_;

  mutable std::mutex terminationLock_;
  bool isTerminated_ = false;
  // onError and onFrameDropped run through it: none once stop() has returned.
  platform::CallbackGate reports_;

  // On the queue only.
  std::optional<std::uint64_t> assemblingSequence_;
  std::vector<VideoPacket> assemblingPackets_;
  bool assemblingIsKeyFrame_ = false;
  bool assemblingIsOversized_ = false;
  bool isSending_ = false;
  PendingDatagramFrame sendingFrame_;
  DatagramFrameBacklog<PendingDatagramFrame> frameBacklog_;
  std::int64_t targetBitrate_;
};

}  // namespace quorvex
