// The host's video path over the USB tunnel: each frame's packets become one
// buffer of framed records, written with a single send. Up to 6 frames wait
// behind the one being written; an overflow drops frames up to the next key
// frame. A failed write ends the sender: the tunnel stream is gone.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/video/video_packet.h"
#include "platform/callback_gate.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/video_packet_sending.h"

namespace quorvex {

// The stream the framed sender writes to.
class FramedVideoConnection {
 public:
  using SendCompletion = std::function<void(std::optional<platform::NetworkError>)>;

  virtual ~FramedVideoConnection() = default;
  virtual void start(std::shared_ptr<platform::Executor> queue) = 0;
  // Writes all of `content`; the completion runs once the stream has taken it.
  virtual void send(Bytes content, SendCompletion completion) = 0;
  virtual void cancel() = 0;
};

class NetworkFramedVideoConnection final : public FramedVideoConnection {
 public:
  explicit NetworkFramedVideoConnection(std::shared_ptr<platform::TcpConnection> connection)
      : connection_(std::move(connection)) {}

  void start(std::shared_ptr<platform::Executor> queue) override { connection_->start(std::move(queue)); }
  void send(Bytes content, SendCompletion completion) override {
    connection_->send(std::move(content), std::move(completion));
  }
  void cancel() override { connection_->cancel(); }

 private:
  std::shared_ptr<platform::TcpConnection> connection_;
};

struct PendingFramedVideoFrame {
  std::uint64_t sequence = 0;
  // The frame's records back to back.
  Bytes data;
  bool isKeyFrame = false;
};

class FramedVideoSender final : public VideoPacketSending, public std::enable_shared_from_this<FramedVideoSender> {
 public:
  static constexpr std::size_t maximumPendingFrames = 6;
  static constexpr std::int64_t minimumTargetBitrate = 500'000;
  static constexpr std::int64_t maximumTargetBitrate = 100'000'000;

  // `alreadyStarted`: the connection's creator has started it, and start()
  // leaves it alone. The bitrate is kept for the host's statistics only; the
  // tunnel is not paced. Without `queue`, the sender makes its own labelled
  // serial queue on `pool`.
  static std::shared_ptr<FramedVideoSender> create(platform::IoContextPool& pool,
                                                   std::shared_ptr<platform::TcpConnection> connection,
                                                   bool alreadyStarted, std::int64_t targetBitrate,
                                                   std::shared_ptr<platform::Executor> queue = nullptr);
  static std::shared_ptr<FramedVideoSender> create(std::shared_ptr<FramedVideoConnection> connection,
                                                   bool alreadyStarted, std::int64_t targetBitrate,
                                                   std::shared_ptr<platform::Executor> queue);

  void start() override;
  void send(VideoPacket packet) override;
  void stop() override;
  void updateTargetBitrate(std::int64_t bitsPerSecond) override;

  // The stored target; on the queue.
  std::int64_t targetBitrate() const { return targetBitrate_; }

 private:
  FramedVideoSender(std::shared_ptr<FramedVideoConnection> connection, std::shared_ptr<platform::Executor> queue,
                    bool alreadyStarted, std::int64_t targetBitrate);

  bool isTerminated() const;
  void gather(const VideoPacket& packet);
  void dispatch(PendingFramedVideoFrame frame);
  void write(PendingFramedVideoFrame frame);
  void written(const std::optional<platform::NetworkError>& error);
  void fail(const platform::NetworkError& error);
  void reset();

  const std::shared_ptr<FramedVideoConnection> connection_;
  const std::shared_ptr<platform::Executor> queue_;
  const bool alreadyStarted_;

  mutable std::mutex lifecycleLock_;
  bool isTerminated_ = false;
  // onError and onFrameDropped run through it: none once stop() has returned.
  platform::CallbackGate reports_;

  // On the queue only.
  std::optional<std::uint64_t> assemblingSequence_;
  Bytes assemblingFrame_;
  bool assemblingIsKeyFrame_ = false;
  bool isSending_ = false;
  std::deque<PendingFramedVideoFrame> pendingFrames_;
  bool awaitingKeyFrameAfterDrop_ = false;
  std::int64_t targetBitrate_;
};

}  // namespace quorvex
