// The newest packet position a video receiver has seen: a new source may take
// over the stream only with a packet strictly newer than it, so a replayed or
// lagging flow cannot displace the live one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "core/video/video_packet.h"

namespace quorvex {

struct VideoPacketFreshnessGate {
  struct Position {
    std::uint64_t frameSequence = 0;
    std::uint16_t packetIndex = 0;

    static Position of(const VideoPacketHeader& header) { return {header.frameSequence, header.packetIndex}; }

    // Lexicographic: frame first, then the packet within it.
    friend auto operator<=>(const Position&, const Position&) = default;
  };

  // Absent until the first packet.
  std::optional<Position> highestPosition;

  // Whether `position` lies strictly beyond everything seen (always, before
  // the first packet).
  bool isNewer(Position position) const { return !highestPosition || *highestPosition < position; }
  // Moves the gate forward to `position`; never backward.
  void raise(Position position) {
    if (isNewer(position)) highestPosition = position;
  }
};

}  // namespace quorvex
