// Cuts one sealed video frame into tagged packets that each fit a datagram,
// optionally followed by an XOR parity packet from which the receiver can
// rebuild any one lost data packet.
#pragma once

#include <cstdint>
#include <vector>

#include "core/video/stream_configuration.h"
#include "core/video/video_packet.h"
#include "core/video/video_packet_authenticator.h"
#include "platform/bytes.h"

namespace quorvex {

struct VideoPacketizer {
  // Header, tag and at least one payload byte, up to the largest packet.
  static constexpr std::int64_t smallestDatagramSize = VideoPacket::minimumByteCount + 1;
  static constexpr std::int64_t largestDatagramSize = VideoPacket::maximumByteCount;

  // Header and tag included; checked when packetizing.
  std::int64_t maximumDatagramSize = 0;
  bool fecEnabled = false;
  std::int64_t maximumFrameBytes = 0;

  // Clamps the frame limit to 0 ... maximumVideoFrameBytes; never fails.
  VideoPacketizer(std::int64_t maximumDatagramSize, bool fecEnabled, std::int64_t maximumFrameBytes);

  // The packets in sending order: data packets by index, then the parity
  // packet. Throws Failure<VideoPacketError>{frameTooLarge} for a datagram
  // size out of range, a frame above the limit, or more packets than a
  // frame may have. The presentation time is not checked.
  std::vector<VideoPacket> packetize(ByteView frame, std::uint16_t streamID, std::uint64_t frameSequence,
                                     std::uint64_t presentationTimeNanoseconds, VideoCodec codec, bool isKeyFrame,
                                     const VideoPacketAuthenticator& authenticator) const;
};

}  // namespace quorvex
