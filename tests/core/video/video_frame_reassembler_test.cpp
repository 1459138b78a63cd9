// label: media-packets
// Frame reassembly under loss, reordering and duplication: the table limits,
// one scenario table per behaviour, a randomised run through a lossy channel
// checked against a model of what each frame received in time, and
// concurrent ingest and loss reporting.
#include "core/video/video_frame_reassembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "core/video/video_packetizer.h"
#include "fuzz/allocation_meter.h"
#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

constexpr std::uint8_t key = 1, fec = 4, parity = 8;

// One static authenticator shared by every packetized frame. The reassembler never checks tags;
// only prepareRun verifies them.
const VideoPacketAuthenticator& authenticator() {
  static const VideoPacketAuthenticator instance(platform::SymmetricKey(std::array<std::uint8_t, 32>{1, 2, 3}),
                                                 Bytes(16, 0x5C));
  return instance;
}

// The same seed always gives the same bytes, so a sent frame can be rebuilt for comparison.
Bytes frameBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// The packets of one frame as the host cuts them.
std::vector<VideoPacket> framePackets(std::uint64_t sequence, const Bytes& frame, bool withParity,
                                      std::int64_t datagramSize = 1048, std::uint16_t stream = 1) {
  // Presentation time is sequence × 1000, and even sequences are key frames. With 1048-byte
  // datagrams, a 2500-byte frame with parity makes 4 packets: 3 data fragments and the parity.
  return VideoPacketizer(datagramSize, withParity, maximumVideoFrameBytes)
      .packetize(frame, stream, sequence, sequence * 1000, VideoCodec::h264, sequence % 2 == 0, authenticator());
}

// A hand-made packet; the reassembler never looks at the tag.
VideoPacket packet(std::uint64_t sequence, std::uint16_t index, std::uint16_t count, std::uint8_t flags,
                   Bytes payload, std::uint16_t finalLength = 0, std::uint16_t stream = 1,
                   std::uint64_t presentationTime = 500) {
  // The payload length comes from the payload itself. finalLength defaults to 0 for frames without
  // fec. The 16 zero bytes give the tag its required length, so it is not refused as
  // invalidAuthenticationTag.
  const VideoPacketHeader header{VideoPacketFlags{flags}, stream,         sequence,
                                 index,                   count,          presentationTime,
                                 static_cast<std::uint16_t>(payload.size()), finalLength};
  return VideoPacket{header, std::move(payload), Bytes(16, 0)};
}

// A reassembler with a record of what it delivered and refused.
struct Receiver {
  explicit Receiver(std::int64_t pending = 4, std::int64_t frameLimit = maximumVideoFrameBytes)
      : reassembler(pending, frameLimit) {}

  // The error the packet raised, if any.
  std::optional<VideoPacketError> push(const VideoPacket& p) {
    try {
      // ingest returns a frame only when this packet completes one. A thrown error is caught and
      // returned, so the receiver stays usable for later packets.
      if (auto frame = reassembler.ingest(p)) delivered.push_back(std::move(*frame));
    } catch (const Failure<VideoPacketError>& failure) {
      return failure.error();
    }
    return std::nullopt;
  }
  void pushAll(const std::vector<VideoPacket>& packets) {
    for (const VideoPacket& p : packets) EXPECT_EQ(push(p), std::nullopt);
  }
  // Moves the stream's window past every frame before `sequence` + 1 - window.
  void advanceTo(std::uint64_t sequence, std::uint16_t stream = 1) {
    // A one-packet frame completes at once. This both delivers it and raises the stream's highest
    // sequence.
    EXPECT_EQ(push(packet(sequence, 0, 1, 0, {1}, 0, stream)), std::nullopt);
  }

  VideoFrameReassembler reassembler;
  std::vector<ReassembledVideoFrame> delivered;
};

TEST(VideoFrameReassemblerLimits, ClampAndDeriveTheTables) {
  const struct {
    std::int64_t requested;
    std::int64_t pending, observations, retired, streams;
  } cases[] = {
      {0, 1, 8, 16, 8},   {-5, 1, 8, 16, 8},   {3, 3, 8, 16, 8},     {4, 4, 8, 16, 8},
      {6, 6, 12, 24, 12}, {20, 8, 16, 32, 16}, {INT64_MIN, 1, 8, 16, 8},
  };
  for (const auto& c : cases) {
    const VideoFrameReassembler r(c.requested, 0);
    EXPECT_EQ(r.maximumPendingFrames, c.pending) << c.requested;
    EXPECT_EQ(r.maximumRecentObservations, c.observations) << c.requested;
    EXPECT_EQ(r.maximumRetiredFrames, c.retired) << c.requested;
    EXPECT_EQ(r.maximumTrackedStreams, c.streams) << c.requested;
  }
  // The frame byte limit clamps into 0 to maximumVideoFrameBytes.
  EXPECT_EQ(VideoFrameReassembler(4, -1).maximumFrameBytes, 0);
  EXPECT_EQ(VideoFrameReassembler(4, 1ll << 40).maximumFrameBytes, maximumVideoFrameBytes);
  EXPECT_EQ(VideoFrameReassembler(4, 100).maximumFrameBytes, 100);
}

TEST(VideoFrameReassemblerDelivery, SinglePacketFrameIsDeliveredOnceAndRetired) {
  Receiver receiver;
  // Stream 5, presentation time 777, with key and h264 flags set.
  const VideoPacket only = packet(3, 0, 1, key | 2, {9, 8, 7}, 0, 5, 777);
  EXPECT_EQ(receiver.push(only), std::nullopt);
  ASSERT_EQ(receiver.delivered.size(), 1u);
  EXPECT_EQ(receiver.delivered[0], (ReassembledVideoFrame{5, 3, 777, VideoCodec::h264, true, 0, {9, 8, 7}}));
  // A repeat of a delivered frame hits the retired table. It is ignored without error and without
  // a second delivery.
  EXPECT_EQ(receiver.push(only), std::nullopt);
  EXPECT_EQ(receiver.delivered.size(), 1u);
  EXPECT_EQ(receiver.reassembler.occupancy().retiredFrames, 1);
  // A frame delivered complete leaves no loss.
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 0u);
}

// A frame of three data packets and a parity packet with one packet lost:
// delivered on the third packet received, with exactly the bytes sent.
TEST(VideoFrameReassemblerDelivery, AnyOneLostPacketOfACorrectedFrame) {
  const Bytes frame = frameBytes(2500, 1);
  for (std::size_t lost = 0; lost < 4; ++lost) {
    for (const bool lateCopyArrives : {false, true}) {
      Receiver receiver;
      const auto packets = framePackets(10, frame, true);
      // Three data fragments and one parity. Any single loss still leaves enough to deliver on the
      // third packet received.
      ASSERT_EQ(packets.size(), 4u);
      std::size_t received = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        if (i == lost) continue;
        EXPECT_EQ(receiver.push(packets[i]), std::nullopt);
        EXPECT_EQ(receiver.delivered.size(), ++received == 3 ? 1u : 0u) << lost;
      }
      ASSERT_EQ(receiver.delivered.size(), 1u);
      EXPECT_EQ(receiver.delivered[0].data, frame) << lost;
      // One packet is rebuilt when a data fragment was lost. None is rebuilt when the lost packet
      // was the parity, index 3.
      EXPECT_EQ(receiver.delivered[0].recoveredPacketCount, lost == 3 ? 0u : 1u) << lost;
      // After delivery, the frame keeps an observation of the packet it still lacks. A late copy
      // of that packet clears it.
      EXPECT_EQ(receiver.reassembler.occupancy().recentObservations, 1);
      if (lateCopyArrives) {
        EXPECT_EQ(receiver.push(packets[lost]), std::nullopt);
        EXPECT_EQ(receiver.reassembler.occupancy().recentObservations, 0);
      }
      // The window is 4. At highest sequence 13, frame 10 is within it (13 - 10 = 3). At 14 it
      // falls behind, and the packet that never came counts as one loss.
      receiver.advanceTo(13);
      EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 0u) << "window not yet past";
      receiver.advanceTo(14);
      EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), lateCopyArrives ? 0u : 1u) << lost;
      // Frame 10 plus the two single-packet frames sent by advanceTo.
      EXPECT_EQ(receiver.delivered.size(), 3u);
    }
  }
}

TEST(VideoFrameReassemblerDelivery, TwoLostPacketsAreCountedWhenTheWindowPasses) {
  Receiver receiver;
  const auto packets = framePackets(10, frameBytes(2500, 2), true);
  EXPECT_EQ(receiver.push(packets[0]), std::nullopt);
  // Two of the four packets are missing, more than parity can rebuild, so the frame stays pending
  // until the window passes it.
  EXPECT_EQ(receiver.push(packets[3]), std::nullopt);
  EXPECT_TRUE(receiver.delivered.empty());
  receiver.advanceTo(13);
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 0u);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 1);
  receiver.advanceTo(14);
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 2u);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 0);
  // Retired: even the missing packets cannot bring it back.
  EXPECT_EQ(receiver.push(packets[1]), std::nullopt);
  EXPECT_EQ(receiver.push(packets[2]), std::nullopt);
  // Only the two frames sent by advanceTo were delivered.
  EXPECT_EQ(receiver.delivered.size(), 2u);
}

TEST(VideoFrameReassemblerDelivery, DataFragmentsOfAnyLengthWithoutParity) {
  Receiver receiver;
  // Arrival order does not matter, and fragments need not be equal in length.
  EXPECT_EQ(receiver.push(packet(1, 2, 3, 0, {7, 8, 9, 10})), std::nullopt);
  EXPECT_EQ(receiver.push(packet(1, 0, 3, 0, {1})), std::nullopt);
  EXPECT_TRUE(receiver.delivered.empty());
  // The third fragment completes the frame. Data is joined in index order, not arrival order.
  EXPECT_EQ(receiver.push(packet(1, 1, 3, 0, {2, 3})), std::nullopt);
  ASSERT_EQ(receiver.delivered.size(), 1u);
  EXPECT_EQ(receiver.delivered[0].data, (Bytes{1, 2, 3, 7, 8, 9, 10}));
  // Flags 0 means neither h264 nor key frame.
  EXPECT_EQ(receiver.delivered[0].codec, VideoCodec::hevc);
  EXPECT_FALSE(receiver.delivered[0].isKeyFrame);
}

TEST(VideoFrameReassemblerDelivery, ParityAloneRebuildsAOnePacketFrame) {
  // Each frame becomes one data packet plus parity. Even empty and 1-byte frames are rebuilt from
  // the parity alone, counting one recovered packet.
  for (const std::size_t size : {0, 1, 700}) {
    Receiver receiver;
    const Bytes frame = frameBytes(size, 3);
    const auto packets = framePackets(2, frame, true);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(receiver.push(packets[1]), std::nullopt);
    ASSERT_EQ(receiver.delivered.size(), 1u) << size;
    EXPECT_EQ(receiver.delivered[0].data, frame) << size;
    EXPECT_EQ(receiver.delivered[0].recoveredPacketCount, 1u);
  }
}

TEST(VideoFrameReassemblerRefusal, ContradictionsDiscardThePendingFrame) {
  using enum VideoPacketError;
  const struct {
    const char* name;
    std::vector<VideoPacket> before;
    VideoPacket offending;
    std::optional<VideoPacketError> expected;
    // Packets counted lost once the window passes the frame: refused frames
    // are neither kept nor counted.
    std::uint64_t lossWhenLeftBehind;
  } cases[] = {
      {"presentation time differs", {packet(1, 0, 3, 0, {1})}, packet(1, 1, 3, 0, {2}, 0, 1, 501),
       inconsistentFrameMetadata, 0},
      {"packet count differs", {packet(1, 0, 3, 0, {1})}, packet(1, 1, 4, 0, {2}), inconsistentFrameMetadata, 0},
      {"key flag differs", {packet(1, 0, 3, 0, {1})}, packet(1, 1, 3, key, {2}), inconsistentFrameMetadata, 0},
      {"error correction differs", {packet(1, 0, 3, 0, {1})}, packet(1, 0, 3, fec, {2}, 1),
       inconsistentFrameMetadata, 0},
      {"final fragment length differs", {packet(1, 0, 3, fec, {1, 2}, 1)}, packet(1, 1, 3, fec, {3, 4}, 2),
       inconsistentFrameMetadata, 0},
      {"same data index, same bytes", {packet(1, 0, 3, 0, {1})}, packet(1, 0, 3, 0, {1}), std::nullopt, 2},
      {"same data index, other bytes", {packet(1, 0, 3, 0, {1})}, packet(1, 0, 3, 0, {2}),
       conflictingDuplicatePacket, 0},
      {"same data index, longer", {packet(1, 0, 3, 0, {1})}, packet(1, 0, 3, 0, {1, 1}),
       conflictingDuplicatePacket, 0},
      {"same parity, same bytes", {packet(1, 3, 4, fec | parity, {5, 5}, 1)},
       packet(1, 3, 4, fec | parity, {5, 5}, 1), std::nullopt, 3},
      {"same parity, other bytes", {packet(1, 3, 4, fec | parity, {5, 5}, 1)},
       packet(1, 3, 4, fec | parity, {5, 6}, 1), conflictingDuplicatePacket, 0},
      {"fragment unlike the held parity", {packet(1, 3, 4, fec | parity, {5, 5}, 1)},
       packet(1, 0, 4, fec, {1, 2, 3}, 1), invalidFECMetadata, 0},
      {"parity unlike a held fragment", {packet(1, 0, 4, fec, {1, 2, 3}, 1)},
       packet(1, 3, 4, fec | parity, {5, 5}, 1), invalidFECMetadata, 0},
      {"complete without parity, fragments unlike fragment 0",
       {packet(1, 0, 4, fec, {1, 2, 3}, 1), packet(1, 2, 4, fec, {9}, 1)}, packet(1, 1, 4, fec, {4, 5}, 1),
       invalidFECMetadata, 0},
      {"fragments unlike each other accepted while incomplete", {packet(1, 0, 4, fec, {1, 2, 3}, 1)},
       packet(1, 1, 4, fec, {4, 5}, 1), std::nullopt, 2},
  };
  for (const auto& c : cases) {
    Receiver receiver;
    for (const VideoPacket& p : c.before) ASSERT_EQ(receiver.push(p), std::nullopt) << c.name;
    EXPECT_EQ(receiver.push(c.offending), c.expected) << c.name;
    // An error leaves no pending frame, while an accepted duplicate leaves one.
    EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, c.expected ? 0 : 1) << c.name;
    EXPECT_TRUE(receiver.delivered.empty()) << c.name;
    // Highest sequence 5 puts frame 1 behind the window (5 - 1 = 4), so its remaining gaps are
    // counted.
    receiver.advanceTo(5);
    EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), c.lossWhenLeftBehind) << c.name;
  }
}

TEST(VideoFrameReassemblerRefusal, RefusedFrameStartsAfreshWithItsNextPacket) {
  Receiver receiver;
  const Bytes frame = frameBytes(2500, 4);
  // Without parity, 2500 bytes give three data packets.
  const auto packets = framePackets(7, frame, false);
  EXPECT_EQ(receiver.push(packets[0]), std::nullopt);
  VideoPacket wrongTime = packets[1];
  wrongTime.header.presentationTimeNanoseconds += 1;
  EXPECT_EQ(receiver.push(wrongTime), VideoPacketError::inconsistentFrameMetadata);
  // Refusing did not retire the frame. Resending every packet, including packet 0 again, starts a
  // fresh frame that delivers intact.
  receiver.pushAll(packets);
  ASSERT_EQ(receiver.delivered.size(), 1u);
  EXPECT_EQ(receiver.delivered[0].data, frame);
}

TEST(VideoFrameReassemblerRefusal, MalformedPacketChangesNothing) {
  Receiver receiver;
  EXPECT_EQ(receiver.push(packet(1, 0, 2, 0, {1})), std::nullopt);
  VideoPacket shortTag = packet(9, 0, 1, 0, {1});
  shortTag.authenticationTag.pop_back();
  // Both refusals come before any table changes. The tag is one byte short, and 16 is not a known
  // flag.
  EXPECT_EQ(receiver.push(shortTag), VideoPacketError::invalidAuthenticationTag);
  EXPECT_EQ(receiver.push(packet(1, 1, 2, 16, {2})), VideoPacketError::invalidFlags);
  const auto occupancy = receiver.reassembler.occupancy();
  EXPECT_EQ(occupancy.pendingFrames, 1);
  EXPECT_EQ(occupancy.trackedStreams, 1);
  // Frame 9 never moved the window: frame 1 still completes.
  EXPECT_EQ(receiver.push(packet(1, 1, 2, 0, {2})), std::nullopt);
  EXPECT_EQ(receiver.delivered.size(), 1u);
}

TEST(VideoFrameReassemblerLimits, FrameLimitBoundsPayloadsAndTheirSum) {
  using enum VideoPacketError;
  // Four pending frames with a 100-byte frame limit.
  Receiver receiver(4, 100);
  EXPECT_EQ(receiver.push(packet(10, 0, 2, 0, Bytes(101, 1))), frameTooLarge);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 0);
  // The refused packet still moved its stream on: frame 6 is stale now.
  EXPECT_EQ(receiver.push(packet(6, 0, 1, 0, {1})), std::nullopt);
  EXPECT_TRUE(receiver.delivered.empty());

  EXPECT_EQ(receiver.push(packet(11, 0, 2, 0, Bytes(60, 1))), std::nullopt);
  // 60 + 60 = 120 exceeds 100, so the frame is refused and dropped. Frame 12 below totals exactly
  // 100 and is accepted.
  EXPECT_EQ(receiver.push(packet(11, 1, 2, 0, Bytes(60, 2))), frameTooLarge);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 0);
  EXPECT_EQ(receiver.push(packet(12, 0, 2, 0, Bytes(60, 1))), std::nullopt);
  EXPECT_EQ(receiver.push(packet(12, 1, 2, 0, Bytes(40, 2))), std::nullopt);
  EXPECT_EQ(receiver.delivered.size(), 1u);

  // A fragment rebuilt from the parity counts against the limit too.
  EXPECT_EQ(receiver.push(packet(13, 0, 3, fec, Bytes(60, 1), 50)), std::nullopt);
  // Frame 13 has two data fragments and parity at index 2. Rebuilding fragment 1, with final
  // length 50, would make 60 + 50 = 110 bytes, over 100.
  EXPECT_EQ(receiver.push(packet(13, 2, 3, fec | parity, Bytes(60, 3), 50)), frameTooLarge);
  // Refused frames add no loss.
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 0u);
}

TEST(VideoFrameReassemblerWindow, StaleFramesAreIgnoredAndOldOnesAbandoned) {
  Receiver receiver;
  EXPECT_EQ(receiver.push(packet(6, 0, 3, 0, {1})), std::nullopt);
  EXPECT_EQ(receiver.push(packet(9, 0, 2, 0, {1})), std::nullopt);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 2);
  // Highest sequence 10 leaves frame 6 behind (10 - 6 = 4), while frame 9 is still within the
  // window.
  receiver.advanceTo(10);
  // Frame 6 was left behind with 2 of its 3 packets missing.
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 2u);
  // Taking the loss resets the counter, so a second call returns 0.
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 0u);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 1);
  // Frame 6 is stale now (retired, and behind the window anyway); frame 7
  // still starts a pending frame.
  EXPECT_EQ(receiver.push(packet(6, 1, 3, 0, {2})), std::nullopt);
  // Frame 5 is behind the window and silently ignored. Frame 7 is within it, since 10 - 7 = 3.
  EXPECT_EQ(receiver.push(packet(5, 0, 2, 0, {2})), std::nullopt);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 1);
  EXPECT_EQ(receiver.push(packet(7, 0, 2, 0, {2})), std::nullopt);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 2);
  // Other streams are untouched by this stream's window.
  EXPECT_EQ(receiver.push(packet(1, 0, 2, 0, {2}, 0, 2)), std::nullopt);
  // This abandons frames 7 and 9 of stream 1, each one packet short, for a loss of 2. Stream 2's
  // frame 1 stays pending.
  receiver.advanceTo(100);
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 1);
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 2u);
}

TEST(VideoFrameReassemblerLimits, FifthPendingFrameEvictsTheEarliestStarted) {
  Receiver receiver;
  // Started in the order 3, 1, 4, 2, each lacking one of its two packets.
  for (const std::uint64_t sequence : {3, 1, 4, 2}) {
    // With the default limit of 4, these four pending frames fill the table.
    EXPECT_EQ(receiver.push(packet(sequence, 0, 2, 0, {1})), std::nullopt);
  }
  EXPECT_EQ(receiver.push(packet(1, 1, 2, 0, {1})), std::nullopt);  // frame 1 completes
  EXPECT_EQ(receiver.push(packet(1, 0, 2, 0, {1}, 0, 7)), std::nullopt);
  // The fifth pending frame evicts frame 3, which started earliest. Eviction counts its missing
  // packet at once, even though the window has not passed it.
  EXPECT_EQ(receiver.push(packet(2, 0, 2, 0, {1}, 0, 7)), std::nullopt);
  // Frame 3 of stream 1 came first and was evicted with its missing packet.
  EXPECT_EQ(receiver.reassembler.occupancy().pendingFrames, 4);
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 1u);
  EXPECT_EQ(receiver.push(packet(3, 1, 2, 0, {1})), std::nullopt);
  EXPECT_EQ(receiver.push(packet(4, 1, 2, 0, {1})), std::nullopt);
  // Frame 3 is retired, so its second packet is ignored. Deliveries are frame 1 and frame 4.
  EXPECT_EQ(receiver.delivered.size(), 2u) << "frame 3 is retired, frame 4 completes";
  EXPECT_EQ(receiver.delivered.back().frameSequence, 4u);
}

TEST(VideoFrameReassemblerLimits, ObservationsBeyondTheTableExpireTheOldest) {
  Receiver receiver;
  // Nine streams, each with a frame delivered without its parity packet.
  for (std::uint16_t stream = 1; stream <= 9; ++stream) {
    const auto packets = framePackets(1, frameBytes(1500, stream), true, 1048, stream);
    // Every packet except the last, the parity, is sent. Each frame delivers from data alone and
    // leaves an observation waiting for its parity.
    for (std::size_t i = 0; i + 1 < packets.size(); ++i) EXPECT_EQ(receiver.push(packets[i]), std::nullopt);
    // The table holds 8 observations. The ninth expires the oldest, whose missing parity is then
    // counted as one loss; the other eight are not yet counted.
    EXPECT_LE(receiver.reassembler.occupancy().recentObservations, 8);
  }
  EXPECT_EQ(receiver.delivered.size(), 9u);
  EXPECT_EQ(receiver.reassembler.takeUnreportedPacketLoss(), 1u);
}

TEST(VideoFrameReassemblerLimits, ForgottenStreamsAndRetiredKeysStartAfresh) {
  Receiver receiver;
  // Stream 1 reaches sequence 10, then eight more streams arrive. With a limit of 8 tracked
  // streams, stream 1 is the one forgotten.
  receiver.advanceTo(10, 1);
  for (std::uint16_t stream = 2; stream <= 9; ++stream) receiver.advanceTo(1, stream);
  EXPECT_EQ(receiver.reassembler.occupancy().trackedStreams, 8);
  // Stream 1's progress was dropped, so frame 2 of it is no longer stale.
  EXPECT_EQ(receiver.push(packet(2, 0, 1, 0, {1}, 0, 1)), std::nullopt);
  // Nine frames from advanceTo plus frame 2 of stream 1.
  EXPECT_EQ(receiver.delivered.size(), 10u);

  // Sixteen more retirements push the first frame out of the retired table,
  // so its packet counts as a new frame again.
  Receiver second;
  const VideoPacket first = packet(100, 0, 1, 0, {1}, 0, 50);
  EXPECT_EQ(second.push(first), std::nullopt);
  EXPECT_EQ(second.push(first), std::nullopt);
  EXPECT_EQ(second.delivered.size(), 1u);
  // Sixteen retirements on streams 51 to 66 fill the 16-entry retired table and push out frame 100
  // of stream 50.
  for (std::uint16_t stream = 51; stream < 67; ++stream) second.advanceTo(1, stream);
  EXPECT_EQ(second.reassembler.occupancy().retiredFrames, 16);
  EXPECT_EQ(second.push(first), std::nullopt);
  // The first delivery, the 16 advanceTo frames, and the second delivery of frame 100.
  EXPECT_EQ(second.delivered.size(), 18u);
}

TEST(VideoFrameReassemblerObservation, ContradictingLatePacketIsIgnored) {
  Receiver receiver;
  const auto packets = framePackets(4, frameBytes(2500, 5), true);
  // Three of four packets deliver the frame. An observation then waits for the parity, index 3.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(receiver.push(packets[i]), std::nullopt);
  ASSERT_EQ(receiver.delivered.size(), 1u);
  VideoPacket other = packets[3];
  other.header.presentationTimeNanoseconds += 1;
  // After delivery, a packet that contradicts the frame is ignored without error, and the
  // observation is kept.
  EXPECT_EQ(receiver.push(other), std::nullopt);
  EXPECT_EQ(receiver.reassembler.occupancy().recentObservations, 1);
  EXPECT_EQ(receiver.push(packets[0]), std::nullopt);  // held already
  EXPECT_EQ(receiver.reassembler.occupancy().recentObservations, 1);
  EXPECT_EQ(receiver.push(packets[3]), std::nullopt);
  // The genuine parity clears the observation, and the frame stays retired.
  EXPECT_EQ(receiver.reassembler.occupancy().recentObservations, 0);
  EXPECT_EQ(receiver.reassembler.occupancy().retiredFrames, 1);
}

TEST(VideoFrameReassemblerMemory, StaysBoundedWhateverThePacketsClaim) {
  // Streams claiming the largest frames, filled with the largest payloads.
  Receiver receiver(8, 4 * 65535);
  const auto limit = receiver.reassembler.reservedBytesLimit();
  std::mt19937_64 random(7);
  for (int i = 0; i < 400; ++i) {
    const auto stream = static_cast<std::uint16_t>(random() % 20);
    const std::uint64_t sequence = random() % 12;
    const auto index = static_cast<std::uint16_t>(random() % 16383);
    // Every packet claims 16384 packets and carries a 65535-byte payload, so frames overflow the
    // limit and are refused. Errors are ignored here; only the bounds are checked.
    receiver.push(packet(sequence, index, 16384, 0, Bytes(65535, static_cast<std::uint8_t>(i)), 0, stream));
    const auto occupancy = receiver.reassembler.occupancy();
    ASSERT_LE(occupancy.reservedBytes, limit) << i;
    ASSERT_LE(occupancy.pendingFrames, 8);
  }
  // The expression allows each of 8 pending frames the frame limit, one maximum payload and 8
  // bytes for each of 16384 claimed packets.
  EXPECT_LE(limit, 8 * (4 * 65535 + 65535 + 16384 * 8));
}

// Once its buffers are warm, a steady stream costs one allocation per
// frame: the delivered frame's own bytes, reserved at their final size.
TEST(VideoFrameReassemblerMemory, SteadyStreamAllocatesOnlyEachFramesBuffer) {
  constexpr std::size_t frameSize = 30000;
  std::vector<std::vector<VideoPacket>> frames;
  for (std::uint64_t sequence = 0; sequence < 40; ++sequence) {
    // Every third frame (sequence % 3 == 0) has no parity. Datagrams are 1448 bytes.
    frames.push_back(framePackets(sequence, frameBytes(frameSize, sequence), sequence % 3 != 0, 1448));
  }
  VideoFrameReassembler reassembler(4, maximumVideoFrameBytes);
  std::vector<ReassembledVideoFrame> delivered;
  delivered.reserve(frames.size());
  const auto ingestFrames = [&](std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f) {
      const auto& packets = frames[f];
      const bool corrected = f % 3 != 0;
      for (std::size_t i = 0; i < packets.size(); ++i) {
        // Every other frame sends its last packet first; some corrected
        // frames lose a packet and are rebuilt.
        const VideoPacket& p = packets[(i + packets.size() - (f % 2)) % packets.size()];
        // The fourth packet sent is dropped in corrected frames with f % 4 == 1. Those frames must
        // be rebuilt from parity.
        if (corrected && f % 4 == 1 && i == 3) continue;
        if (auto frame = reassembler.ingest(p)) delivered.push_back(std::move(*frame));
      }
    }
  };
  // The first 20 frames warm the buffers before counting starts.
  ingestFrames(0, 20);
  const fuzzing::AllocationMeter meter;
  if (!meter.measures()) GTEST_SKIP() << "allocations are counted only under a sanitizer";
  ingestFrames(20, 40);
  const std::int64_t allocations = meter.allocationCount();
  const std::int64_t peak = meter.peakBytes();
  ASSERT_EQ(delivered.size(), 40u);
  // One allocation per measured frame. The peak equals all 20 frames' bytes together, since
  // delivered keeps every frame and its space was reserved beforehand.
  EXPECT_EQ(allocations, 20);
  EXPECT_EQ(peak, static_cast<std::int64_t>(20 * frameSize));
  EXPECT_GT(std::count_if(delivered.begin(), delivered.end(),
                          [](const ReassembledVideoFrame& f) { return f.recoveredPacketCount == 1; }),
            0);
}

// ---------------------------------------------------------------------------
// A randomised stream through a lossy channel.

struct ChannelModel {
  // Probabilities per sent packet. A corrupt duplicate is an extra bit-flipped copy and never
  // replaces the original.
  double dropRate = 0;
  double duplicateRate = 0;
  double corruptDuplicateRate = 0;
  // A packet may arrive after packets sent up to this many places later.
  double reorderDepth = 0;
};

struct Transmission {
  std::vector<Bytes> arrivals;
  std::size_t corruptedCopies = 0;
};

Transmission transmit(const std::vector<Bytes>& sent, const ChannelModel& channel, std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::pair<double, Bytes>> inFlight;
  Transmission out;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Each copy departs at its send index plus a uniform share of reorderDepth. With a depth of 0,
    // send order is kept.
    const auto departure = [&] { return static_cast<double>(i) + unit(random) * channel.reorderDepth; };
    if (unit(random) >= channel.dropRate) inFlight.emplace_back(departure(), sent[i]);
    if (unit(random) < channel.duplicateRate) inFlight.emplace_back(departure(), sent[i]);
    if (unit(random) < channel.corruptDuplicateRate) {
      Bytes copy = sent[i];
      // Flips one random bit of one random byte.
      copy[random() % copy.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      inFlight.emplace_back(departure(), std::move(copy));
      ++out.corruptedCopies;
    }
  }
  // The stable sort keeps send order for equal departure times, and the sorted order becomes the
  // arrival order.
  std::stable_sort(inFlight.begin(), inFlight.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [time, bytes] : inFlight) out.arrivals.push_back(std::move(bytes));
  return out;
}

// What the model expects of one frame, from the packets that reached the
// reassembler while the frame was still within the stream's window.
struct FrameRecord {
  Bytes data;
  std::int64_t packetCount = 0;
  std::int64_t dataPacketCount = 0;
  bool corrected = false;
  std::set<std::uint16_t> dataInTime;
  bool parityInTime = false;
  std::optional<std::uint64_t> expectedRecovered;  // set when the model completes the frame
  int deliveries = 0;
};

struct RunOutcome {
  std::uint64_t reportedLoss = 0;
  std::uint64_t expectedLoss = 0;
};

// Checks one packet against the model and the reassembler's answer.
class StreamModel {
 public:
  // The window matches the reassembler's pending-frame limit of 4 used in these runs.
  explicit StreamModel(std::uint64_t window) : window_(window) {}

  void addFrame(std::uint64_t sequence, FrameRecord record) { frames_[sequence] = std::move(record); }

  void arrived(const VideoPacket& p) {
    const std::uint64_t q = p.header.frameSequence;
    // The same window rule as the reassembler. With highest sequence 10, frame 7 is in time (10 -
    // 7 = 3) and frame 6 is not.
    const bool inTime = !highest_ || q > *highest_ || *highest_ - q < window_;
    if (!highest_ || q > *highest_) highest_ = q;
    if (!inTime) return;
    FrameRecord& frame = frames_.at(q);
    if (p.header.flags.contains(VideoPacketFlags::parity)) {
      frame.parityInTime = true;
    } else {
      frame.dataInTime.insert(p.header.packetIndex);
    }
    // Once the model has completed a frame, later packets leave its expected recovery unchanged,
    // matching a single delivery.
    if (frame.expectedRecovered) return;
    const auto held = static_cast<std::int64_t>(frame.dataInTime.size());
    // All data fragments means 0 recovered. With parity, all but one data fragment means 1
    // recovered.
    if (held == frame.dataPacketCount) {
      frame.expectedRecovered = 0;
    } else if (frame.corrected && frame.parityInTime && held == frame.dataPacketCount - 1) {
      frame.expectedRecovered = 1;
    }
  }

  void delivered(const ReassembledVideoFrame& out) {
    FrameRecord& frame = frames_.at(out.frameSequence);
    ++frame.deliveries;
    EXPECT_EQ(frame.deliveries, 1) << "frame " << out.frameSequence << " delivered twice";
    ASSERT_TRUE(frame.expectedRecovered) << "frame " << out.frameSequence << " delivered without enough packets";
    EXPECT_EQ(out.recoveredPacketCount, *frame.expectedRecovered) << out.frameSequence;
    EXPECT_TRUE(out.data == frame.data) << "frame " << out.frameSequence << " differs from what was sent";
  }

  // Every frame that the model completes is delivered, and no other.
  // Returns how many were rebuilt from parity and how many never completed.
  std::pair<int, int> checkDeliveries() const {
    int rebuilt = 0, incomplete = 0;
    for (const auto& [sequence, frame] : frames_) {
      EXPECT_EQ(frame.deliveries, frame.expectedRecovered ? 1 : 0) << "frame " << sequence;
      rebuilt += frame.expectedRecovered == 1u ? 1 : 0;
      incomplete += frame.expectedRecovered ? 0 : 1;
    }
    return {rebuilt, incomplete};
  }

  // What the frames that reached the reassembler lacked. A frame of which
  // nothing arrived is unknown to it, so it cannot count that loss.
  std::uint64_t expectedLoss() const {
    std::uint64_t lost = 0;
    for (const auto& [sequence, frame] : frames_) {
      // Late copies of a delivered frame's packets are counted as held. A frame with nothing held
      // contributes no loss.
      const std::size_t held = frame.dataInTime.size() + (frame.parityInTime ? 1 : 0);
      if (held > 0) lost += static_cast<std::uint64_t>(frame.packetCount) - held;
    }
    return lost;
  }

 private:
  std::uint64_t window_;
  std::optional<std::uint64_t> highest_;
  std::map<std::uint64_t, FrameRecord> frames_;
};

struct PreparedRun {
  std::vector<VideoPacket> arrivals;  // verified, in arrival order
  StreamModel model{4};
};

// Cuts random frames, sends them through the channel, and drops what the
// receiver's parse and tag check drop. The last frames are sent clean, so
// the window passes every impaired frame.
PreparedRun prepareRun(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  // Three runs in four use parity.
  const bool corrected = random() % 4 != 0;
  // One run in five uses small datagrams of 49 to 248 bytes; the rest use 1000 to 1448.
  const std::int64_t datagramSize = random() % 5 == 0 ? 49 + static_cast<std::int64_t>(random() % 200)
                                                      : 1000 + static_cast<std::int64_t>(random() % 449);
  ChannelModel channel;
  channel.dropRate = static_cast<double>(random() % 8) / 100;
  channel.duplicateRate = static_cast<double>(random() % 6) / 100;
  channel.corruptDuplicateRate = static_cast<double>(random() % 6) / 100;
  channel.reorderDepth = static_cast<double>(random() % 10);
  // Stream identifiers run from 1 to 65535, never 0.
  const std::uint16_t stream = static_cast<std::uint16_t>(1 + random() % 65535);
  const std::uint64_t firstSequence = random() % 1000;
  const int frameCount = 120;

  PreparedRun run;
  std::vector<Bytes> impaired, clean;
  for (int f = 0; f < frameCount + 4; ++f) {
    const std::uint64_t sequence = firstSequence + static_cast<std::uint64_t>(f);
    const std::uint64_t sizeClass = random() % 20;
    const std::size_t size = sizeClass < 12   ? random() % 4000
                             : sizeClass < 19 ? 4000 + random() % 40000
                                              : 40000 + random() % 200000;
    FrameRecord record;
    // Caps the size at (datagramSize - 48) × 4000 bytes. For example, 49-byte datagrams allow at
    // most 4000 bytes.
    record.data = frameBytes(std::min<std::size_t>(size, static_cast<std::size_t>(datagramSize - 48) * 4000),
                             random());
    record.corrected = corrected;
    const auto packets = VideoPacketizer(datagramSize, corrected, maximumVideoFrameBytes)
                             .packetize(record.data, stream, sequence, sequence * 16'666'667, VideoCodec::hevc,
                                        f % 30 == 0, authenticator());
    record.packetCount = static_cast<std::int64_t>(packets.size());
    record.dataPacketCount = record.packetCount - (corrected ? 1 : 0);
    // The last four frames skip the channel and are appended after every impaired arrival. The
    // highest sequence then ends 4 past the last impaired frame, putting each one behind the
    // window.
    for (const VideoPacket& p : packets) (f < frameCount ? impaired : clean).push_back(p.serialized());
    run.model.addFrame(sequence, std::move(record));
  }
  Transmission transmission = transmit(impaired, channel, random);
  for (Bytes& bytes : clean) transmission.arrivals.push_back(std::move(bytes));

  std::size_t refused = 0;
  // Parses and verifies as the receiver would. Intact duplicates pass both steps, and each
  // corrupted copy must fail one of them.
  for (const Bytes& bytes : transmission.arrivals) {
    try {
      VideoPacket p = VideoPacket::fromSerialized(bytes);
      if (!authenticator().verify(p)) {
        ++refused;
        continue;
      }
      run.arrivals.push_back(std::move(p));
    } catch (const Failure<VideoPacketError>&) {
      ++refused;
    }
  }
  EXPECT_EQ(refused, transmission.corruptedCopies) << "every corrupted copy, and only those, is refused";
  return run;
}

TEST(VideoFrameReassemblerChannel, DeliversExactlyWhatTheChannelLeftRecoverable) {
  std::uint64_t totalLoss = 0;
  int rebuiltFrames = 0, incompleteFrames = 0;
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    PreparedRun run = prepareRun(seed);
    VideoFrameReassembler reassembler(4, maximumVideoFrameBytes);
    const auto limit = reassembler.reservedBytesLimit();
    std::uint64_t reported = 0;
    // The model is updated before ingest, and loss is taken after each packet, so both stay in
    // step.
    for (const VideoPacket& p : run.arrivals) {
      run.model.arrived(p);
      std::optional<ReassembledVideoFrame> frame;
      ASSERT_NO_THROW(frame = reassembler.ingest(p)) << "seed " << seed;
      reported += reassembler.takeUnreportedPacketLoss();
      if (frame) run.model.delivered(*frame);
      const auto occupancy = reassembler.occupancy();
      ASSERT_LE(occupancy.pendingFrames, reassembler.maximumPendingFrames);
      ASSERT_LE(occupancy.recentObservations, reassembler.maximumRecentObservations);
      ASSERT_LE(occupancy.retiredFrames, reassembler.maximumRetiredFrames);
      ASSERT_LE(occupancy.trackedStreams, reassembler.maximumTrackedStreams);
      ASSERT_LE(occupancy.reservedBytes, limit);
    }
    const auto [rebuilt, incomplete] = run.model.checkDeliveries();
    rebuiltFrames += rebuilt;
    incompleteFrames += incomplete;
    const std::uint64_t expected = run.model.expectedLoss();
    // The loss reported must equal, exactly, what the model says the reassembler saw missing.
    EXPECT_EQ(reported, expected) << "seed " << seed;
    totalLoss += expected;
  }
  // The runs must have exercised every outcome.
  EXPECT_GT(totalLoss, 0u);
  EXPECT_GT(rebuiltFrames, 20);
  EXPECT_GT(incompleteFrames, 20);
  std::cout << "lost " << totalLoss << " packets, rebuilt " << rebuiltFrames << " frames, " << incompleteFrames
            << " frames never complete\n";
}

// Ingest on one thread while others take the loss and read the tables; the
// total loss is the same as in a single-threaded run.
TEST(VideoFrameReassemblerConcurrency, IngestAndLossReportingInParallel) {
  PreparedRun run = prepareRun(99);
  // The whole run is fed to the model first, to get the expected total loss.
  for (const VideoPacket& p : run.arrivals) run.model.arrived(p);
  const std::uint64_t expected = run.model.expectedLoss();

  VideoFrameReassembler reassembler(4, maximumVideoFrameBytes);
  std::atomic<bool> done = false;
  std::atomic<std::uint64_t> reported = 0;
  // Repeatedly drains the loss into an atomic sum while ingest runs on this thread.
  std::thread reporter([&] {
    while (!done.load()) reported += reassembler.takeUnreportedPacketLoss();
  });
  std::thread observer([&] {
    while (!done.load()) EXPECT_LE(reassembler.occupancy().pendingFrames, reassembler.maximumPendingFrames);
  });
  std::size_t delivered = 0;
  for (const VideoPacket& p : run.arrivals) {
    if (reassembler.ingest(p)) ++delivered;
  }
  done = true;
  reporter.join();
  observer.join();
  // Collects any loss added after the reporter's last call, so the sum covers the whole run.
  reported += reassembler.takeUnreportedPacketLoss();
  EXPECT_EQ(reported.load(), expected);
  EXPECT_GT(delivered, 0u);
}

}  // namespace
}  // namespace quorvex
