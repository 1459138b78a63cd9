// label: media-transports
#include "transport/video_packet_admission.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/transport/video_transport_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace video_transport_test;
using Position = VideoPacketFreshnessGate::Position;

// Each case checks that admitVideoPacket yields a packet only when the bytes parse and the
// validator returns true. A validator that throws must count as a refusal, so the exception must
// not escape the call.
TEST(VideoPacketAdmission, TakesOnlyWhatParsesAndPassesTheValidator) {
  const VideoStream stream;
  // A second stream built from seed 9. Its packets, though well formed, must be refused by the
  // first stream's validator.
  const VideoStream other(9);
  const Bytes wire = stream.packet(4, 2).serialized();
  Bytes truncated = wire;
  // Losing just the last byte must be enough to make the parse fail.
  truncated.pop_back();
  const VideoPacketValidator throwing = [](const VideoPacket&) -> bool { throw std::runtime_error("validator"); };
  struct Case {
    std::string name;
    Bytes wire;
    VideoPacketValidator validator;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"genuine", wire, stream.validator(), true},
      {"other stream", other.packet(4, 2).serialized(), stream.validator(), false},
      {"truncated", truncated, stream.validator(), false},
      {"empty", Bytes{}, stream.validator(), false},
      {"garbage", Bytes(100, 0x51), stream.validator(), false},
      {"validator throws", wire, throwing, false},
  };
  for (const auto& c : cases) {
    const auto packet = admitVideoPacket(c.wire, c.validator);
    EXPECT_EQ(packet.has_value(), c.admitted) << c.name;
    // Only the genuine case is admitted here, so any packet that comes out must be the one at
    // frame 4, packet 2.
    if (packet) {
      EXPECT_EQ(Position::of(packet->header), (Position{4, 2})) << c.name;
    }
  }
}

// With no active flow, any candidate takes over, even one older than the gate's highest. With an
// active flow, only a strictly newer position does, so a replay of {10, 5} and {9, 900} are both
// refused.
TEST(VideoPacketTakeoverClaim, NeedsAStrictlyNewerPacketOnlyWhileAFlowIsActive) {
  const VideoStream stream;
  struct Case {
    std::string name;
    std::optional<Position> highest;
    bool hasActiveFlow;
    Position candidate;
    bool takesOver;
  };
  const std::vector<Case> cases = {
      {"first packet of a run", std::nullopt, false, {5, 0}, true},
      {"no active flow: an older packet starts the stream again", Position{10, 5}, false, {3, 0}, true},
      {"replay of the newest", Position{10, 5}, true, {10, 5}, false},
      {"older frame, later packet", Position{10, 5}, true, {9, 900}, false},
      {"next packet", Position{10, 5}, true, {10, 6}, true},
      {"next frame", Position{10, 5}, true, {11, 0}, true},
  };
  for (const auto& c : cases) {
    // A fresh gate per case, so no case inherits another's highest position.
    VideoPacketFreshnessGate gate;
    gate.highestPosition = c.highest;
    const bool tookOver =
        claimTakeover(gate, stream.packet(c.candidate.frameSequence, c.candidate.packetIndex), c.hasActiveFlow);
    EXPECT_EQ(tookOver, c.takesOver) << c.name;
    // A takeover sets the highest to exactly the candidate, which may be lower, as {3, 0} after
    // {10, 5} shows. A refusal leaves it unchanged.
    EXPECT_EQ(gate.highestPosition, c.takesOver ? std::optional(c.candidate) : c.highest) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
