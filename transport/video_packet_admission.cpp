#include "transport/video_packet_admission.h"

#include <exception>

namespace quorvex {

std::optional<VideoPacket> admitVideoPacket(ByteView wire, const VideoPacketValidator& validator) {
  try {
    VideoPacket packet = VideoPacket::fromSerialized(wire);
    if (validator(packet)) return packet;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool claimTakeover(VideoPacketFreshnessGate& gate, const VideoPacket& packet, bool hasActiveFlow) {
  const auto position = VideoPacketFreshnessGate::Position::of(packet.header);
  if (hasActiveFlow && !gate.isNewer(position)) return false;
  gate.highestPosition = position;
  return true;
}

}  // namespace quorvex
