// The sending side of the video path as the host sees it, whichever
// transport carries the packets.
#pragma once

#include <cstdint>
#include <functional>

#include "core/video/video_packet.h"
#include "platform/network_error.h"

namespace quorvex {

// How the host drives a video sender, over the network or the USB tunnel
// alike. Callbacks are set before start() and run on the sender's queue; the
// operations may be called from any thread and never fail.
class VideoPacketSending {
 public:
  virtual ~VideoPacketSending() = default;

  std::function<void(const platform::NetworkError&)> onError;
  // Once each time the sender starts dropping frames up to the next key frame.
  std::function<void()> onFrameDropped;

  virtual void start() = 0;
  // Packets of a frame in order, frame after frame.
  virtual void send(VideoPacket packet) = 0;
  // Final: afterwards packets are ignored and start() does nothing.
  virtual void stop() = 0;
  virtual void updateTargetBitrate(std::int64_t bitsPerSecond) = 0;
};

}  // namespace quorvex
