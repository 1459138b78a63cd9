// The receiving side of the video path as the stream kit sees it, whichever
// transport carries the packets.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "core/video/video_packet.h"
#include "platform/network_error.h"
#include "transport/framed_video_error.h"

namespace quorvex {

// The owner's acceptance test of a parsed packet: the stream identifier and
// the tag. Called where the receiver reads its packets: its queue, or the
// thread of its socket (a network receiver's active flow, when its queue is
// not a serial queue it can share), one call at a time. It should only read
// what it was made with.
using VideoPacketValidator = std::function<bool(const VideoPacket&)>;

// A network error, or why the USB tunnel's framed stream was given up.
using VideoReceiveError = std::variant<platform::NetworkError, FramedVideoError>;

// How the stream kit uses a video receiver, on the network or the USB tunnel
// alike. Callbacks are set before start() and run on the receiver's queue.
// start() throws Failure<platform::NetworkError> when the listener cannot be
// made; a repeated start() replaces (and cancels) the listener. stop() never
// fails and leaves the callbacks in place.
class VideoPacketReceiving {
 public:
  virtual ~VideoPacketReceiving() = default;

  // Every accepted packet, as it arrives; no reassembly here.
  std::function<void(VideoPacket)> onPacket;
  // When set, takes the accepted packets in place of onPacket, a run of
  // arrivals at a time (in order, never empty): one hop per run instead of
  // one per packet. The vector may be emptied or kept, and its packets
  // exchanged for spent ones: a receiver parses its next runs into whatever
  // packets the vector holds afterwards, reusing their buffers.
  std::function<void(std::vector<VideoPacket>& packets)> onPackets;
  // The listener or the active flow failed.
  std::function<void(const VideoReceiveError&)> onError;
  // The local port listened on, once known.
  std::function<void(std::uint16_t port)> onReady;

  virtual void start() = 0;
  virtual void stop() = 0;

  // Datagrams the system dropped at the socket of the current listener
  // before the receiver could read them: a count that only grows while a
  // listener lasts. Any thread. A stream transport loses none.
  virtual std::uint64_t droppedDatagramCount() const { return 0; }

 protected:
  // To whichever of onPackets and onPacket is set.
  void deliverPacket(VideoPacket packet) {
    if (onPackets) {
      std::vector<VideoPacket> run;
      run.push_back(std::move(packet));
      onPackets(run);
    } else if (onPacket) {
      onPacket(std::move(packet));
    }
  }
  void deliverPackets(std::vector<VideoPacket>& packets) {
    if (packets.empty()) return;
    if (onPackets) {
      onPackets(packets);
    } else if (onPacket) {
      for (VideoPacket& packet : packets) onPacket(std::move(packet));
    }
  }
};

}  // namespace quorvex
