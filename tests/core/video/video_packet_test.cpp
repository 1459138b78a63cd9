// label: media-packets
// The video packet's byte layout and its single-packet rules, checked in the
// order that decides which error a header with several faults gets.
#include "core/video/video_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>

#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Runs the action and returns the VideoPacketError carried by a thrown Failure<VideoPacketError>,
// or nullopt when the action returns normally. Any other exception leaves the helper and fails the
// test as an error rather than as a mismatch.
std::optional<VideoPacketError> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<VideoPacketError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Writes two lowercase digits per byte, high nibble first: 0xAB gives 10 -> 'a' and 11 -> 'b', so
// "ab". An empty view gives an empty string.
std::string hexOf(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// These are the flag bits the cases combine. 15 is all four of them, and 16 is the first value
// outside them. topBit is 2^63, the first presentation time that validation refuses, so topBit - 1
// is the latest one it accepts.
constexpr std::uint8_t key = 1, h264 = 2, fec = 4, parity = 8;
constexpr std::uint64_t topBit = 1ull << 63;

// Stream 7 and frame sequence 42 stay fixed in every case, so only flags, index, count, time and
// the two lengths vary. The argument order follows the wire order checked in the layout test
// below.
VideoPacketHeader header(std::uint8_t flags, std::uint16_t index, std::uint16_t count, std::uint16_t payloadLength,
                         std::uint16_t finalLength, std::uint64_t presentationTime = 0) {
  return VideoPacketHeader{VideoPacketFlags{flags}, 7, 42, index, count, presentationTime, payloadLength,
                           finalLength};
}

// The table also fixes the order of the checks. Flags come first, then packet count, then
// presentation time, then the error-correction rules. Those require parity to come with fec, a
// corrected frame to have at least 2 packets, data at an index below count-1 and parity at exactly
// count-1. Next come the final-fragment lengths, and last the plain-frame index, metadata and
// payload rules. A header with several faults, such as flags 16 with count 0 and time 2^63,
// reports only the first.
TEST(VideoPacketHeaderValidation, ChecksRulesInOrder) {
  using enum VideoPacketError;
  const struct {
    const char* name;
    VideoPacketHeader header;
    std::optional<VideoPacketError> expected;
  } cases[] = {
      {"all four flags on a parity packet", header(15, 2, 3, 10, 5), std::nullopt},
      {"flags 16 before any other rule", header(16, 9, 0, 0, 9, topBit), invalidFlags},
      {"flags 255", header(255, 0, 1, 1, 0), invalidFlags},
      {"count 0", header(0, 0, 0, 1, 0), invalidPacketCount},
      {"count 0 before the presentation time", header(0, 0, 0, 1, 0, topBit), invalidPacketCount},
      {"count 16385", header(0, 0, 16385, 1, 0), invalidPacketCount},
      {"count 16384", header(0, 16383, 16384, 1, 0), std::nullopt},
      {"latest presentation time", header(key | h264, 0, 1, 1, 0, topBit - 1), std::nullopt},
      {"presentation time 2^63", header(0, 0, 1, 1, 0, topBit), invalidPresentationTime},
      {"presentation time before the kind's rules", header(parity, 5, 1, 1, 0, topBit), invalidPresentationTime},
      {"parity without error correction (8)", header(parity, 1, 2, 4, 4), invalidFECMetadata},
      {"parity without error correction (9)", header(parity | key, 1, 2, 4, 4), invalidFECMetadata},
      {"parity without error correction (10)", header(parity | h264, 1, 2, 4, 4), invalidFECMetadata},
      {"parity without error correction (11), count 1", header(parity | h264 | key, 0, 1, 4, 4),
       invalidFECMetadata},
      {"parity packet of a 1-packet frame", header(fec | parity, 0, 1, 4, 4), invalidPacketCount},
      {"data packet of a 1-packet corrected frame", header(fec, 0, 1, 4, 4), invalidPacketCount},
      {"data packet at the parity's index", header(fec, 2, 3, 4, 4), invalidPacketIndex},
      {"data packet beyond the parity's index", header(fec, 7, 3, 4, 4), invalidPacketIndex},
      {"parity packet at index 0 of 3", header(fec | parity, 0, 3, 4, 4), invalidPacketIndex},
      {"empty corrected frame, data packet", header(fec, 0, 2, 0, 0), std::nullopt},
      {"empty corrected frame, parity packet", header(fec | parity, 1, 2, 0, 0), std::nullopt},
      {"empty fragments in a 3-packet corrected frame, data", header(fec, 0, 3, 0, 0), invalidFECMetadata},
      {"empty fragments in a 3-packet corrected frame, parity", header(fec | parity, 2, 3, 0, 0),
       invalidFECMetadata},
      {"final length 0 with a non-empty payload", header(fec, 0, 3, 5, 0), invalidFECMetadata},
      {"payload shorter than the final fragment", header(fec, 0, 3, 4, 5), invalidFECMetadata},
      {"parity shorter than the final fragment", header(fec | parity, 2, 3, 4, 5), invalidFECMetadata},
      {"last data packet longer than the final fragment", header(fec, 1, 3, 9, 5), invalidFECMetadata},
      {"earlier data packet longer than the final fragment", header(fec, 0, 3, 9, 5), std::nullopt},
      {"last data packet of exactly the final length", header(fec, 1, 3, 5, 5), std::nullopt},
      {"parity longer than the final fragment", header(fec | parity, 2, 3, 9, 5), std::nullopt},
      {"plain packet at index count", header(0, 3, 3, 5, 5), invalidPacketIndex},
      {"plain packet with a final fragment length", header(0, 0, 3, 5, 5), invalidFECMetadata},
      {"empty payload in a 2-packet plain frame", header(0, 1, 2, 0, 0), invalidPayloadLength},
      {"empty single-packet frame", header(0, 0, 1, 0, 0), std::nullopt},
  };
  // Each case runs validate() and compares the error it caught, and the case name labels any
  // mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { c.header.validate(); }), c.expected) << c.name;
  }
}

// Each field holds distinct consecutive byte values, so a field written at the wrong offset or in
// the wrong byte order shows up in the hex. The 32 bytes are magic 4, version 1, flags 1, stream
// 2, sequence 8, index 2, count 2, time 8, payload length 2 and final length 2. The payload length
// 0x1718 lies below the final length 0x191A, which validate() refuses, yet serialized() still
// writes it.
TEST(VideoPacketHeaderLayout, WritesEveryFieldBigEndianAtItsOffset) {
  const VideoPacketHeader h{VideoPacketFlags{5}, 0x0102, 0x030405060708090A, 0x0B0C, 0x0D0E, 0x0F10111213141516,
                            0x1718, 0x191A};
  EXPECT_EQ(hexOf(h.serialized()),
            "51565631"          // QVV1
            "03" "05" "0102"    // version, flags, stream
            "030405060708090a"  // frame sequence
            "0b0c" "0d0e"       // index, count
            "0f10111213141516"  // presentation time
            "1718" "191a");     // payload length, final fragment length
}

// Appends payloadAndTagBytes filler bytes after the serialized header without changing the
// header's payload length. The count alone decides whether the buffer matches: wire(five, 21) is
// 32 + 5 + 16 = 53 bytes, the exact size.
Bytes wire(const VideoPacketHeader& h, std::size_t payloadAndTagBytes) {
  const auto head = h.serialized();
  Bytes out(head.begin(), head.end());
  out.resize(out.size() + payloadAndTagBytes, 0xAB);
  return out;
}

// Parsing checks, in order, that there are at least 32 bytes, then the magic, the version, the
// flags, and finally that the total is exactly 32 + payloadLength + 16. Offsets 3, 4 and 5 fall in
// the magic, on the version byte and on the flags byte.
TEST(VideoPacketParsing, RefusesBuffersInOrderOfTheirFaults) {
  using enum VideoPacketError;
  const VideoPacketHeader empty = header(0, 0, 1, 0, 0);
  const VideoPacketHeader five = header(key, 0, 1, 5, 0);
  const Bytes headerOnly = wire(empty, 0);
  Bytes badMagic = wire(empty, 16);
  badMagic[3] = '2';
  // This copy carries both a bad magic and a bad version, to show that the magic fault wins.
  Bytes badMagicAndVersion = badMagic;
  badMagicAndVersion[4] = 9;
  Bytes badVersion = wire(empty, 16);
  badVersion[4] = 2;
  Bytes badFlags = wire(empty, 16);
  badFlags[5] = 16;
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<VideoPacketError> expected;
  } cases[] = {
      {"nothing", {}, packetTooSmall},
      {"31 bytes of a valid header", Bytes(headerOnly.begin(), headerOnly.begin() + 31), packetTooSmall},
      {"31 bytes of garbage", Bytes(31, 0xFF), packetTooSmall},
      {"wrong magic", badMagic, invalidMagic},
      {"wrong magic before the version", badMagicAndVersion, invalidMagic},
      {"version 2", badVersion, unsupportedVersion},
      {"flags 16", badFlags, invalidFlags},
      {"47 bytes: tag one short", wire(empty, 15), invalidPayloadLength},
      {"48 bytes: empty single-packet frame", wire(empty, 16), std::nullopt},
      {"49 bytes: one stray byte", wire(empty, 17), invalidPayloadLength},
      {"payload and tag", wire(five, 21), std::nullopt},
      {"payload one short", wire(five, 20), invalidPayloadLength},
      {"largest packet", wire(header(0, 0, 1, 65535, 0), 65535 + 16), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { VideoPacket::fromSerialized(c.bytes); }), c.expected) << c.name;
  }
}

// The buffer is a header declaring 3 payload bytes, the payload 1, 2, 3 and a 16-byte tag
// 100..115. The header parser reads only the first 32 bytes and ignores the rest, and
// reserializing the packet gives back the same buffer.
TEST(VideoPacketParsing, SplitsPayloadAndTagAndHeaderIgnoresWhatFollows) {
  Bytes bytes = wire(header(0, 0, 1, 3, 0), 0);
  for (std::uint8_t b : {1, 2, 3}) bytes.push_back(b);
  for (std::uint8_t b = 100; b < 116; ++b) bytes.push_back(b);
  const VideoPacket packet = VideoPacket::fromSerialized(bytes);
  EXPECT_EQ(packet.payload, (Bytes{1, 2, 3}));
  EXPECT_EQ(packet.authenticationTag.size(), 16u);
  EXPECT_EQ(packet.authenticationTag.front(), 100);
  EXPECT_EQ(packet.authenticationTag.back(), 115);
  EXPECT_EQ(VideoPacketHeader::fromSerialized(bytes), packet.header);
  EXPECT_EQ(packet.serialized(), bytes);
}

// A packet's validate() runs the header's checks first. It then compares the payload size with
// payloadLength, and only after that requires a tag of exactly 16 bytes. A wrong payload therefore
// hides a wrong tag.
TEST(VideoPacketValidation, PayloadLengthIsCheckedBeforeTheTag) {
  using enum VideoPacketError;
  const VideoPacketHeader h = header(0, 0, 1, 3, 0);
  const struct {
    const char* name;
    VideoPacket packet;
    std::optional<VideoPacketError> expected;
  } cases[] = {
      {"valid", {h, Bytes(3), Bytes(16)}, std::nullopt},
      {"15-byte tag", {h, Bytes(3), Bytes(15)}, invalidAuthenticationTag},
      {"17-byte tag", {h, Bytes(3), Bytes(17)}, invalidAuthenticationTag},
      {"payload longer than declared, short tag", {h, Bytes(4), Bytes(15)}, invalidPayloadLength},
      {"invalid header first", {header(32, 0, 1, 3, 0), Bytes(4), Bytes(15)}, invalidFlags},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { c.packet.validate(); }), c.expected) << c.name;
  }
}

// A valid header of a random kind (plain, corrected data, parity) with
// random field values within the rules.
VideoPacketHeader randomValidHeader(std::mt19937_64& random) {
  // Gives a value in 0..bound-1. below(4) sets only the key and h264 bits, because the kind is
  // chosen separately.
  const auto below = [&](std::uint64_t bound) { return random() % bound; };
  VideoPacketHeader h;
  h.flags = VideoPacketFlags{static_cast<std::uint8_t>(below(4))};
  h.streamID = static_cast<std::uint16_t>(random());
  h.frameSequence = random();
  // Shifting right by one clears bit 63, which keeps the time below 2^63.
  h.presentationTimeNanoseconds = random() >> 1;
  switch (below(3)) {
    case 0:  // plain
      h.packetCount = static_cast<std::uint16_t>(1 + below(16384));
      h.packetIndex = static_cast<std::uint16_t>(below(h.packetCount));
      // A multi-packet plain frame needs a non-empty payload, so the payload starts at 1 there.
      // Only a single-packet frame may draw 0.
      h.payloadLength = static_cast<std::uint16_t>((h.packetCount > 1 ? 1 : 0) + below(1500));
      break;
    default: {  // a frame with error correction
      h.flags.formUnion(VideoPacketFlags::forwardErrorCorrection);
      // A corrected frame has 2..16384 packets. Its final fragment is 1..1500 bytes, so the empty
      // corrected frame, which is allowed only at count 2, is never drawn.
      h.packetCount = static_cast<std::uint16_t>(2 + below(16383));
      h.finalFragmentPayloadLength = static_cast<std::uint16_t>(1 + below(1500));
      const bool isParity = below(2) == 0;
      if (isParity) {
        h.flags.formUnion(VideoPacketFlags::parity);
        h.packetIndex = h.packetCount - 1;
      } else {
        h.packetIndex = static_cast<std::uint16_t>(below(h.packetCount - 1u));
      }
      // The last data packet sits at index count-2 and must carry exactly the final length.
      // Earlier data packets and the parity may be up to 1499 bytes longer. With count 2, data
      // index 0 is the last one.
      const bool last = !isParity && h.packetIndex == h.packetCount - 2;
      h.payloadLength = static_cast<std::uint16_t>(h.finalFragmentPayloadLength + (last ? 0 : below(1500)));
    }
  }
  return h;
}

TEST(VideoPacketRoundTrip, RandomValidPacketsSurviveSerializing) {
  // The fixed seed makes the 5000 headers the same on every run, so a failing index can be
  // reproduced.
  std::mt19937_64 random(0xF00D);
  for (int i = 0; i < 5000; ++i) {
    const VideoPacketHeader h = randomValidHeader(random);
    ASSERT_EQ(failureOf([&] { h.validate(); }), std::nullopt) << i;
    VideoPacket packet{h, Bytes(h.payloadLength), Bytes(16)};
    for (auto& b : packet.payload) b = static_cast<std::uint8_t>(random());
    for (auto& b : packet.authenticationTag) b = static_cast<std::uint8_t>(random());
    const Bytes bytes = packet.serialized();
    // 48 is the 32-byte header plus the 16-byte tag.
    ASSERT_EQ(bytes.size(), 48u + h.payloadLength);
    EXPECT_EQ(VideoPacket::fromSerialized(bytes), packet) << i;
    EXPECT_EQ(VideoPacketHeader::fromSerialized(h.serialized()), h) << i;
  }
}

// Each field is changed on its own, so the test shows that equality looks at the header, the
// payload and the tag.
TEST(VideoPacketEquality, ComparesHeaderPayloadAndTag) {
  const VideoPacket a{header(0, 0, 1, 1, 0), {1}, Bytes(16, 2)};
  VideoPacket b = a;
  EXPECT_EQ(a, b);
  b.header.frameSequence += 1;
  EXPECT_NE(a, b);
  b = a;
  b.payload[0] = 9;
  EXPECT_NE(a, b);
  b = a;
  b.authenticationTag[15] = 9;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorvex
