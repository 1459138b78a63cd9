// label: media-packets
// Packet tags: what they cover, that any change of a tagged packet is
// refused, and the frame metadata record the sealed frames authenticate.
#include "core/video/video_packet_authenticator.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Runs the action and returns the error code carried by a thrown Failure<VideoPacketError>, or
// nullopt when the action returns normally; any other exception type passes through to the test.
std::optional<VideoPacketError> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<VideoPacketError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Builds a 32-byte key with every byte equal to fill, so distinct fill values give distinct keys.
platform::SymmetricKey sessionKey(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes;
  bytes.fill(fill);
  return platform::SymmetricKey(bytes);
}

// Session tokens are 16 bytes, the only length the constructor accepts.
Bytes token(std::uint8_t fill) { return Bytes(16, fill); }

// Every argument is fixed except payloadLength, so callers pass the real payload size (8 for
// samplePayload).
VideoPacketHeader sampleHeader(std::uint16_t payloadLength) {
  return VideoPacketHeader{VideoPacketFlags{VideoPacketFlags::forwardErrorCorrection}, 0x1234, 99, 0, 3,
                           123456789, payloadLength, 3};
}

Bytes samplePayload() { return Bytes{10, 20, 30, 40, 50, 60, 70, 80}; }

TEST(VideoPacketAuthenticatorCreation, TokenMustBe16Bytes) {
  for (const std::size_t length : {0, 1, 15, 17, 32}) {
    // The temporary authenticator is built and discarded; only whether construction throws
    // matters. Each length other than 16 must raise invalidSessionToken.
    EXPECT_EQ(failureOf([&] { VideoPacketAuthenticator(sessionKey(1), Bytes(length, 7)); }),
              VideoPacketError::invalidSessionToken)
        << length;
  }
  // Sixteen bytes is the one accepted length, so nothing is thrown.
  EXPECT_EQ(failureOf([&] { VideoPacketAuthenticator(sessionKey(1), Bytes(16, 7)); }), std::nullopt);
}

TEST(VideoPacketAuthenticatorTag, IsTruncatedHmacUnderTheDerivedKey) {
  const platform::SymmetricKey key = sessionKey(3);
  const Bytes sessionToken = token(4);
  const VideoPacketAuthenticator authenticator(key, sessionToken);
  const VideoPacketHeader header = sampleHeader(8);
  const Bytes payload = samplePayload();

  // Recomputed here from the primitives: the key from HKDF with the token as
  // salt and the label as info, the message the header's bytes then the payload.
  const Bytes derived = platform::hkdfSha256(key.view(), sessionToken, asBytes(VideoPacketAuthenticator::packetMACLabel),
                                             32);
  // The header is hashed in its serialized form, so any field that changes the serialized bytes
  // changes the tag.
  const auto head = header.serialized();
  Bytes message(head.begin(), head.end());
  message.insert(message.end(), payload.begin(), payload.end());
  const platform::Digest32 code = platform::hmacSha256(derived, message);
  // The tag keeps only the first 16 of the 32 HMAC-SHA256 bytes.
  EXPECT_EQ(authenticator.authenticationTag(header, payload), Bytes(code.begin(), code.begin() + 16));

  // authenticate copies the header and payload into the packet and attaches the same tag that
  // authenticationTag computes.
  const VideoPacket packet = authenticator.authenticate(header, payload);
  EXPECT_EQ(packet.header, header);
  EXPECT_EQ(packet.payload, payload);
  EXPECT_EQ(packet.authenticationTag, authenticator.authenticationTag(header, payload));
  EXPECT_TRUE(authenticator.verify(packet));
}

TEST(VideoPacketAuthenticatorTag, DependsOnKeyAndTokenOnly) {
  const VideoPacketHeader header = sampleHeader(8);
  const Bytes tag = VideoPacketAuthenticator(sessionKey(1), token(2)).authenticationTag(header, samplePayload());
  // A second instance with the same key and token gives an identical tag, so the tag carries no
  // per-instance or random state.
  EXPECT_EQ(VideoPacketAuthenticator(sessionKey(1), token(2)).authenticationTag(header, samplePayload()), tag);
  // Changing only the token (fill 2 to 3), or below only the key (fill 1 to 9), must change the
  // tag.
  EXPECT_NE(VideoPacketAuthenticator(sessionKey(1), token(3)).authenticationTag(header, samplePayload()), tag);
  EXPECT_NE(VideoPacketAuthenticator(sessionKey(9), token(2)).authenticationTag(header, samplePayload()), tag);
}

TEST(VideoPacketAuthenticatorTag, EmptyPayloadIsCoveredByTheHeaderAlone) {
  const VideoPacketAuthenticator authenticator(sessionKey(1), token(2));
  // A header with payloadLength 0 to match the empty payload.
  VideoPacketHeader header{VideoPacketFlags{}, 1, 1, 0, 1, 0, 0, 0};
  const VideoPacket packet = authenticator.authenticate(header, {});
  EXPECT_TRUE(authenticator.verify(packet));
  // With no payload bytes, the tag can only change through the header, so bumping frameSequence
  // from 1 to 2 must alter it.
  header.frameSequence = 2;
  EXPECT_NE(authenticator.authenticationTag(header, {}), packet.authenticationTag);
}

// Every single-bit change of a tagged packet: in the header fields (as they
// would be read off the wire), in the payload, and in the tag.
TEST(VideoPacketAuthenticatorVerify, RefusesEverySingleBitChange) {
  const VideoPacketAuthenticator authenticator(sessionKey(5), token(6));
  const VideoPacket original = authenticator.authenticate(sampleHeader(8), samplePayload());
  ASSERT_TRUE(authenticator.verify(original));
  const Bytes wire = original.serialized();
  int checked = 0;
  // With the 8-byte sample payload the wire is 32 header bytes, 8 payload bytes and a 16-byte tag,
  // 56 in all.
  for (std::size_t byte = 0; byte < wire.size(); ++byte) {
    // The magic and version are not fields of a parsed header; a change
    // there never yields a packet.
    if (byte < 5) continue;
    for (int bit = 0; bit < 8; ++bit) {
      Bytes altered = wire;
      altered[byte] ^= static_cast<std::uint8_t>(1u << bit);
      // Read the fields without validation so that every change reaches
      // verify, whatever the header rules would say of it.
      VideoPacket packet = original;
      // Byte 5 is the flags byte, copied as is even if it sets bits no flag defines.
      packet.header.flags = VideoPacketFlags{altered[5]};
      packet.header.streamID = static_cast<std::uint16_t>(altered[6] << 8 | altered[7]);
      packet.header.frameSequence = 0;
      // The eight bytes at offsets 8 to 15 are folded in big-endian, most significant byte first.
      for (int i = 8; i < 16; ++i) packet.header.frameSequence = packet.header.frameSequence << 8 | altered[i];
      packet.header.packetIndex = static_cast<std::uint16_t>(altered[16] << 8 | altered[17]);
      packet.header.packetCount = static_cast<std::uint16_t>(altered[18] << 8 | altered[19]);
      packet.header.presentationTimeNanoseconds = 0;
      for (int i = 20; i < 28; ++i) {
        packet.header.presentationTimeNanoseconds = packet.header.presentationTimeNanoseconds << 8 | altered[i];
      }
      packet.header.payloadLength = static_cast<std::uint16_t>(altered[28] << 8 | altered[29]);
      packet.header.finalFragmentPayloadLength = static_cast<std::uint16_t>(altered[30] << 8 | altered[31]);
      // The payload lies between the 32-byte header and the final 16 tag bytes.
      packet.payload.assign(altered.begin() + 32, altered.end() - 16);
      packet.authenticationTag.assign(altered.end() - 16, altered.end());
      // Confirms that each flip lands in some parsed field, so no change vanishes in the parse
      // before verify sees it.
      ASSERT_NE(packet, original);
      EXPECT_FALSE(authenticator.verify(packet)) << "byte " << byte << " bit " << bit;
      ++checked;
    }
  }
  // Guards against the loop silently skipping bits: 51 bytes times 8 gives 408 checks for the
  // 56-byte wire.
  EXPECT_EQ(checked, static_cast<int>((wire.size() - 5) * 8));
}

TEST(VideoPacketAuthenticatorVerify, RefusesTagsOfAnotherLength) {
  const VideoPacketAuthenticator authenticator(sessionKey(5), token(6));
  const VideoPacket original = authenticator.authenticate(sampleHeader(8), samplePayload());
  VideoPacket shorter = original;
  shorter.authenticationTag.pop_back();  // 15 correct bytes and no 16th
  EXPECT_FALSE(authenticator.verify(shorter));
  VideoPacket longer = original;
  longer.authenticationTag.push_back(0);
  EXPECT_FALSE(authenticator.verify(longer));
  VideoPacket full = original;
  // Rebuilds the full 32-byte HMAC, whose first 16 bytes equal the valid tag, to show that verify
  // also checks the tag's length and not just its prefix.
  const platform::Digest32 code = platform::hmacSha256(
      platform::hkdfSha256(sessionKey(5).view(), token(6), asBytes(VideoPacketAuthenticator::packetMACLabel), 32),
      [&] {
        const auto head = original.header.serialized();
        Bytes message(head.begin(), head.end());
        message.insert(message.end(), original.payload.begin(), original.payload.end());
        return message;
      }());
  full.authenticationTag.assign(code.begin(), code.end());  // the untruncated code
  EXPECT_FALSE(authenticator.verify(full));
  // The same packet under a different token must fail, since the token salts the MAC key.
  EXPECT_FALSE(VideoPacketAuthenticator(sessionKey(5), token(7)).verify(original));
}

TEST(VideoSessionTokenGeneration, Draws16FreshBytesEachTime) {
  std::set<Bytes> tokens;
  // Thirty-two draws that the set must keep as 32 distinct values; a repeated token would collapse
  // into one entry.
  for (int i = 0; i < 32; ++i) {
    const Bytes t = VideoSessionToken::generate();
    EXPECT_EQ(t.size(), 16u);
    tokens.insert(t);
  }
  EXPECT_EQ(tokens.size(), 32u);
}

TEST(VideoFrameMetadataRecord, LaysOutLabelAndFields) {
  // The record starts with the label bytes; since the total is 41 and 20 field bytes follow, the
  // label is 21 bytes, and the first field begins at offset 21.
  Bytes expected(VideoFrameMetadata::label.begin(), VideoFrameMetadata::label.end());
  // Big-endian fields: 2 bytes for the first argument, 8 each for the second and third, then a
  // codec byte (h264 is 1) and a key-frame byte (1 for true).
  for (const std::uint8_t b : {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x01, 0x01}) {
    expected.push_back(b);
  }
  const Bytes record = VideoFrameMetadata::authenticatedData(1, 2, 3, VideoCodec::h264, true);
  EXPECT_EQ(record, expected);
  EXPECT_EQ(record.size(), 41u);

  // Extreme values check byte order: 0xABCD fills offsets 21 and 22; ~0 fills 23 to 30 with 0xFF;
  // 1<<63 puts 0x80 at 31 and zeros through 38.
  const Bytes hevcDelta = VideoFrameMetadata::authenticatedData(0xABCD, ~0ull, 1ull << 63, VideoCodec::hevc, false);
  ASSERT_EQ(hevcDelta.size(), 41u);
  EXPECT_EQ(hevcDelta[21], 0xAB);
  EXPECT_EQ(hevcDelta[22], 0xCD);
  EXPECT_EQ(hevcDelta[23], 0xFF);
  EXPECT_EQ(hevcDelta[30], 0xFF);
  EXPECT_EQ(hevcDelta[31], 0x80);
  EXPECT_EQ(hevcDelta[38], 0x00);
  EXPECT_EQ(hevcDelta[39], 0);  // HEVC
  EXPECT_EQ(hevcDelta[40], 0);  // not a key frame
}

}  // namespace
}  // namespace quorvex
