// label: media-transports
#include "transport/video_packet_freshness_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Position = VideoPacketFreshnessGate::Position;

// The frame sequence decides first and the packet index only breaks ties, as {0, 0xFFFF} < {1, 0}
// shows. The cases that cross 0x7FFF… to 0x8000… in either field would order the other way if the
// field were read as signed.
TEST(VideoPacketFreshnessGatePosition, OrdersByFrameThenPacketAsUnsigned) {
  struct Case {
    Position lower;
    Position higher;
  };
  const std::vector<Case> cases = {
      {{10, 5}, {10, 6}},
      {{10, 5}, {11, 0}},
      {{9, 900}, {10, 5}},
      {{0, 0xFFFF}, {1, 0}},
      {{0x7FFF'FFFF'FFFF'FFFF, 0}, {0x8000'0000'0000'0000, 0}},
      {{5, 0x7FFF}, {5, 0x8000}},
  };
  for (const auto& c : cases) {
    EXPECT_LT(c.lower, c.higher);
    EXPECT_GT(c.higher, c.lower);
    EXPECT_LE(c.lower, c.higher);
    EXPECT_GE(c.higher, c.lower);
    // Every pair is distinct, so all five operators must agree with one another.
    EXPECT_NE(c.lower, c.higher);
  }
  EXPECT_EQ((Position{10, 5}), (Position{10, 5}));
}

TEST(VideoPacketFreshnessGatePosition, IsTakenFromTheHeader) {
  VideoPacketHeader header;
  header.frameSequence = 77;
  header.packetIndex = 3;
  EXPECT_EQ(Position::of(header), (Position{77, 3}));
}

TEST(VideoPacketFreshnessGate, AdmitsOnlyStrictlyNewerPositions) {
  VideoPacketFreshnessGate gate;
  // With no highest position yet, even {0, 0}, the lowest there is, counts as newer.
  EXPECT_TRUE(gate.isNewer({0, 0})) << "an empty gate admits anything";
  gate.highestPosition = Position{10, 5};
  struct Case {
    Position position;
    bool newer;
  };
  // An equal position, an older frame with a large index and a lower index in the same frame are
  // all refused.
  for (const auto& c : std::vector<Case>{{{10, 5}, false}, {{9, 900}, false}, {{10, 4}, false},
                                         {{10, 6}, true}, {{11, 0}, true}}) {
    EXPECT_EQ(gate.isNewer(c.position), c.newer) << c.position.frameSequence << "/" << c.position.packetIndex;
  }
}

// raise keeps the maximum: an older or equal position leaves it as it is, and only a strictly
// higher one replaces it.
TEST(VideoPacketFreshnessGate, RaisesButNeverLowers) {
  VideoPacketFreshnessGate gate;
  gate.raise({10, 5});
  EXPECT_EQ(gate.highestPosition, (Position{10, 5}));
  gate.raise({9, 900});
  EXPECT_EQ(gate.highestPosition, (Position{10, 5}));
  gate.raise({10, 5});
  EXPECT_EQ(gate.highestPosition, (Position{10, 5}));
  gate.raise({10, 6});
  EXPECT_EQ(gate.highestPosition, (Position{10, 6}));
}

}  // namespace
}  // namespace quorvex
