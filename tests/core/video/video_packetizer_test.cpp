// label: media-packets
// How a frame is cut into packets: sizes, counts, final fragment length,
// parity bytes, tags, and the refusals at the datagram and packet bounds.
#include "core/video/video_packetizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/video/video_frame_reassembler.h"
#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Returns the VideoPacketError of a thrown Failure, or nullopt when the action completes.
std::optional<VideoPacketError> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<VideoPacketError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// One authenticator is built on first use from a fixed key and a fixed 16-byte value. Packets
// tagged in one place verify against this same instance in the round-trip test.
const VideoPacketAuthenticator& authenticator() {
  static const VideoPacketAuthenticator instance(platform::SymmetricKey(std::array<std::uint8_t, 32>{9}),
                                                 Bytes(16, 4));
  return instance;
}

// Byte i is (i * 31 + 7) mod 256, for example byte 1 is 38, so neighbouring fragments differ and a
// misplaced slice shows in the comparisons.
Bytes frameOf(std::size_t size) {
  Bytes frame(size);
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return frame;
}

// Fixes every packetize argument except the frame, the key-frame flag and the codec, which
// defaults to hevc.
std::vector<VideoPacket> packetize(const VideoPacketizer& packetizer, ByteView frame, bool isKeyFrame = false,
                                   VideoCodec codec = VideoCodec::hevc) {
  return packetizer.packetize(frame, 77, 5, 1000, codec, isKeyFrame, authenticator());
}

// The fragment size is the datagram size minus 48 for the header and tag. A datagram of 48 leaves
// 0 and one of 65584 leaves 65536, more than a 16-bit length can hold, so both are refused. The
// packet limit of 16384 includes the parity packet. With 1048, fragments are 1000 bytes, and the
// frame limit of 100000 admits exactly 100000 bytes, or 100 packets.
TEST(VideoPacketizerBounds, DatagramSizeAndPacketCount) {
  using enum VideoPacketError;
  const struct {
    const char* name;
    std::int64_t datagramSize;
    bool fec;
    std::size_t frameBytes;
    std::optional<VideoPacketError> expected;
    std::size_t packetCount;
    std::size_t firstPayload;
  } cases[] = {
      {"datagram 48", 48, false, 10, frameTooLarge, 0, 0},
      {"datagram 65584", 65584, false, 10, frameTooLarge, 0, 0},
      {"datagram 49: 1-byte fragments", 49, false, 3, std::nullopt, 3, 1},
      {"datagram 65583: 65535-byte fragments", 65583, false, 70000, std::nullopt, 2, 65535},
      {"16384 data packets without parity", 49, false, 16384, std::nullopt, 16384, 1},
      {"16384 data packets and a parity", 49, true, 16384, frameTooLarge, 0, 0},
      {"16383 data packets and a parity", 49, true, 16383, std::nullopt, 16384, 1},
      {"frame above the limit", 1048, false, 100001, frameTooLarge, 0, 0},
      {"frame at the limit", 1048, false, 100000, std::nullopt, 100, 1000},
  };
  for (const auto& c : cases) {
    const VideoPacketizer packetizer(c.datagramSize, c.fec, 100000);
    std::vector<VideoPacket> packets;
    // On a refusal the assignment never happens, so packets stays empty and the expected count of
    // 0 checks that nothing was returned.
    EXPECT_EQ(failureOf([&] { packets = packetize(packetizer, frameOf(c.frameBytes)); }), c.expected) << c.name;
    ASSERT_EQ(packets.size(), c.packetCount) << c.name;
    if (!packets.empty()) {
      EXPECT_EQ(packets.front().payload.size(), c.firstPayload) << c.name;
      // The first packet is a full fragment, so it is the largest, and it must fit in one
      // datagram.
      EXPECT_LE(packets.front().serialized().size(), static_cast<std::size_t>(c.datagramSize)) << c.name;
    }
  }
}

// 2500 bytes in 1000-byte fragments gives 1000, 1000 and 500. Plain frames leave the final
// fragment length at 0, and the flags carry exactly the key-frame and codec arguments.
TEST(VideoPacketizerLayout, PlainFrameOf2500BytesInThreePackets) {
  const Bytes frame = frameOf(2500);
  const auto packets = packetize(VideoPacketizer(1048, false, maximumVideoFrameBytes), frame, true, VideoCodec::h264);
  ASSERT_EQ(packets.size(), 3u);
  const std::size_t sizes[] = {1000, 1000, 500};
  for (std::size_t i = 0; i < 3; ++i) {
    const VideoPacketHeader& h = packets[i].header;
    EXPECT_EQ(h.flags, VideoPacketFlags::of({VideoPacketFlags::keyFrame, VideoPacketFlags::h264}));
    EXPECT_EQ(h.packetIndex, i);
    EXPECT_EQ(h.packetCount, 3);
    EXPECT_EQ(h.finalFragmentPayloadLength, 0);
    EXPECT_EQ(h.payloadLength, sizes[i]);
    EXPECT_EQ(packets[i].payload, Bytes(frame.begin() + static_cast<std::ptrdiff_t>(i * 1000),
                                        frame.begin() + static_cast<std::ptrdiff_t>(i * 1000 + sizes[i])));
  }
}

TEST(VideoPacketizerLayout, CorrectedFrameEndsWithTheXorOfPaddedFragments) {
  const Bytes frame = frameOf(2500);
  const auto packets = packetize(VideoPacketizer(1048, true, maximumVideoFrameBytes), frame);
  ASSERT_EQ(packets.size(), 4u);
  Bytes expectedParity(1000, 0);
  // The last fragment is zero-padded to the fragment size, so frame byte i is folded into parity
  // byte i % 1000. Bytes 2000..2499 touch only parity bytes 0..499.
  for (std::size_t i = 0; i < 2500; ++i) expectedParity[i % 1000] ^= frame[i];
  for (std::size_t i = 0; i < 4; ++i) {
    const VideoPacketHeader& h = packets[i].header;
    EXPECT_EQ(h.packetCount, 4);
    EXPECT_EQ(h.packetIndex, i);
    EXPECT_EQ(h.finalFragmentPayloadLength, 500);
    EXPECT_EQ(h.flags.contains(VideoPacketFlags::parity), i == 3);
    EXPECT_TRUE(h.flags.contains(VideoPacketFlags::forwardErrorCorrection));
  }
  EXPECT_EQ(packets[3].payload, expectedParity);
}

// In the rows, 2000 bytes gives two full fragments plus parity. 0 bytes gives an empty data packet
// and an empty parity with count 2, the empty corrected frame that validate() allows. 1001 bytes
// leaves a 1-byte final fragment beside a 1000-byte parity.
TEST(VideoPacketizerLayout, FinalFragmentLengths) {
  const struct {
    const char* name;
    std::size_t frameBytes;
    std::size_t packetCount;
    std::uint16_t finalLength;
    std::size_t parityBytes;
  } cases[] = {
      {"multiple of the fragment size", 2000, 3, 1000, 1000},
      {"shorter than one fragment", 500, 2, 500, 500},
      {"empty frame", 0, 2, 0, 0},
      {"one byte over", 1001, 3, 1, 1000},
  };
  for (const auto& c : cases) {
    const Bytes frame = frameOf(c.frameBytes);
    const auto packets = packetize(VideoPacketizer(1048, true, maximumVideoFrameBytes), frame);
    ASSERT_EQ(packets.size(), c.packetCount) << c.name;
    for (const VideoPacket& p : packets) EXPECT_EQ(p.header.finalFragmentPayloadLength, c.finalLength) << c.name;
    EXPECT_EQ(packets.back().payload.size(), c.parityBytes) << c.name;
  }
  // A frame within one fragment is its own parity.
  const auto single = packetize(VideoPacketizer(1048, true, maximumVideoFrameBytes), frameOf(500));
  EXPECT_EQ(single[0].payload, single[1].payload);
}

// Without error correction an empty frame still yields a packet, the single-packet frame that is
// the only kind allowed an empty payload.
TEST(VideoPacketizerLayout, EmptyFrameWithoutParityIsOneEmptyPacket) {
  const auto packets = packetize(VideoPacketizer(1048, false, maximumVideoFrameBytes), {});
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].header.packetCount, 1);
  EXPECT_TRUE(packets[0].payload.empty());
}

TEST(VideoPacketizerLimits, NegativeFrameLimitAllowsOnlyEmptyFrames) {
  // The frame limit is clamped: a negative value becomes 0, and 2^40 becomes
  // maximumVideoFrameBytes.
  const VideoPacketizer packetizer(1048, false, -1);
  EXPECT_EQ(packetizer.maximumFrameBytes, 0);
  EXPECT_EQ(failureOf([&] { packetize(packetizer, {}); }), std::nullopt);
  EXPECT_EQ(failureOf([&] { packetize(packetizer, frameOf(1)); }), VideoPacketError::frameTooLarge);
  EXPECT_EQ(VideoPacketizer(1048, false, 1ll << 40).maximumFrameBytes, maximumVideoFrameBytes);
}

// Every packet is valid and verifies, and the reassembler rebuilds the frame
// from every subset that lacks at most one packet.
TEST(VideoPacketizerRoundTrip, PacketsVerifyAndReassembleWithAnyOneMissing) {
  for (const std::size_t frameBytes : {0, 1, 999, 1000, 1001, 2500, 6000}) {
    const Bytes frame = frameOf(frameBytes);
    const auto packets = packetize(VideoPacketizer(1048, true, maximumVideoFrameBytes), frame);
    for (const VideoPacket& packet : packets) {
      EXPECT_EQ(failureOf([&] { packet.validate(); }), std::nullopt) << frameBytes;
      EXPECT_TRUE(authenticator().verify(packet)) << frameBytes;
    }
    // skipped runs one past the last index, so the final pass drops no packet at all.
    for (std::size_t skipped = 0; skipped <= packets.size(); ++skipped) {
      VideoFrameReassembler reassembler(4, maximumVideoFrameBytes);
      std::optional<ReassembledVideoFrame> delivered;
      for (std::size_t i = 0; i < packets.size(); ++i) {
        if (i == skipped) continue;
        if (auto frameOut = reassembler.ingest(packets[i])) {
          // A frame must be delivered only once, even though packets keep arriving after it is
          // complete.
          EXPECT_FALSE(delivered) << frameBytes;
          delivered = std::move(frameOut);
        }
      }
      ASSERT_TRUE(delivered) << frameBytes << " without " << skipped;
      EXPECT_EQ(delivered->data, frame) << frameBytes << " without " << skipped;
      // Only a missing data packet needs rebuilding from the parity. Skipping the parity, at index
      // size-1, or skipping nothing, at index size, recovers none.
      const bool rebuilt = skipped < packets.size() - 1;
      EXPECT_EQ(delivered->recoveredPacketCount, rebuilt ? 1u : 0u) << frameBytes << " without " << skipped;
    }
  }
}

}  // namespace
}  // namespace quorvex
