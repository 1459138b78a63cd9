// What a video receiver asks of a packet, whichever transport carried it:
// that it parses and is accepted, and for a new flow, that it is fresh.
#pragma once

#include <optional>

#include "core/video/video_packet.h"
#include "platform/bytes.h"
#include "transport/video_packet_freshness_gate.h"
#include "transport/video_packet_receiving.h"

namespace quorvex {

// The packet `wire` carries when it parses and the validator takes it. Outside
// bytes: a parse failure, or anything the validator throws, is a packet not
// taken and never leaves the receiver's queue.
std::optional<VideoPacket> admitVideoPacket(ByteView wire, const VideoPacketValidator& validator);
// The same, parsed into `packet` so that its buffers are reused: true when
// `packet` now holds the accepted packet. Otherwise its contents are not to
// be used (they may be a parsed packet the validator refused).
bool admitVideoPacketInto(ByteView wire, const VideoPacketValidator& validator, VideoPacket& packet);

// Whether a candidate whose first accepted packet is `packet` takes over, and
// if so the gate moves to that packet, even backward: without an active flow
// any packet does, and the stream starts again from it. While a flow is
// active, a newcomer must be strictly newer than anything seen, so a replay
// or a lagging path cannot displace the live stream.
bool claimTakeover(VideoPacketFreshnessGate& gate, const VideoPacket& packet, bool hasActiveFlow);

}  // namespace quorvex
