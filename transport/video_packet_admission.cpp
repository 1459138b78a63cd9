/*
 * Parses wire bytes into a video packet and runs the owner's validator, treating any exception as
 * a refusal. It also decides from a packet's frame and packet position whether a new flow may take
 * over the freshness gate.
 */
#include "transport/video_packet_admission.h"

#include <exception>

namespace quorvex {

std::optional<VideoPacket> admitVideoPacket(ByteView wire, const VideoPacketValidator& validator) {
  VideoPacket packet;
  if (admitVideoPacketInto(wire, validator, packet)) return packet;
  return std::nullopt;
}

bool admitVideoPacketInto(ByteView wire, const VideoPacketValidator& validator, VideoPacket& packet) {
  try {
    // A parse failure throws and lands in the catch, so the caller only sees false.
    packet.assignSerialized(wire);
    return validator(packet);
  } catch (const std::exception&) {
  }
  return false;
}

bool claimTakeover(VideoPacketFreshnessGate& gate, const VideoPacket& packet, bool hasActiveFlow) {
  const auto position = VideoPacketFreshnessGate::Position::of(packet.header);
  // Equal is not newer: a gate at frame 5, packet 3 refuses a newcomer at frame 5, packet 3.
  if (hasActiveFlow && !gate.isNewer(position)) return false;
  // Assigned directly rather than through raise(), which would refuse the backward move a restart
  // needs.
  gate.highestPosition = position;
  return true;
}

}  // namespace quorvex
