// label: pairing-crypto
#include "core/video/video_frame_protector.h"

#include <gtest/gtest.h>

#include "core/pairing/session_keys.h"
#include "core/video/video_packet_authenticator.h"
#include "tests/core/pairing/pairing_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace pairing_test;

// The protector is built with this stream identifier, and a protector for 0x1235 must fail to open
// what this one seals.
constexpr std::uint16_t streamID = 0x1234;

// Derives the host-to-receiver video key from the fixed session key and transcript hash fixtures.
// Sealed output is then deterministic and can be compared to a fixed vector.
platform::SymmetricKey videoKey() {
  return DirectionalSessionKeys(platform::SymmetricKey(arrayFromHex<32>(goldenResumptionSessionKeyHex)),
                                arrayFromHex<32>(goldenTranscriptHashHex))
      .hostToReceiverVideo;
}

// Only the sequence varies between calls. Stream, presentation time, codec and key-frame flag stay
// fixed, so metadata(9) and metadata(10) differ in the sequence alone.
Bytes metadata(std::uint64_t sequence) {
  return VideoFrameMetadata::authenticatedData(streamID, sequence, 1'000'000, VideoCodec::h264, true);
}

// Returns the SessionCryptoError thrown by open, or nullopt when opening succeeds.
std::optional<SessionCryptoError> openFailure(const VideoFrameProtector& protector, ByteView sealed,
                                              std::uint64_t sequence, ByteView associatedData) {
  return failureOf<SessionCryptoError>([&] { protector.open(sealed, sequence, associatedData); });
}

TEST(VideoFrameProtectorSealing, MatchesTheIndependentVectorWithTheStreamAsPrefix) {
  const VideoFrameProtector protector(videoKey(), streamID);
  const Bytes sealed = protector.seal(asBytes("frame-7"), 7, metadata(7));
  // The sealed bytes are the 7 ciphertext bytes followed by a 16-byte tag, 23 bytes in all.
  // Sequence and metadata are not carried, so open must be given the same values again.
  EXPECT_EQ(sealed, fromHex("27ecb244cfac2b275d37ebe55f59459332839b14960f49"));
  EXPECT_EQ(protector.open(sealed, 7, metadata(7)), bytesOf(asBytes("frame-7")));
}

TEST(VideoFrameProtectorOpening, ShortestPayloadsAreMalformedOrEmpty) {
  const VideoFrameProtector protector(videoKey(), streamID);
  const Bytes empty = protector.seal({}, 1, metadata(1));
  // Empty plaintext seals to the tag alone. A 15-byte input cannot hold a tag, so it is
  // malformedEnvelope rather than authenticationFailed.
  ASSERT_EQ(empty.size(), 16u);
  EXPECT_EQ(openFailure(protector, ByteView(empty).first(15), 1, metadata(1)), SessionCryptoError::malformedEnvelope);
  EXPECT_TRUE(protector.open(empty, 1, metadata(1)).empty());
}

TEST(VideoFrameProtectorOpening, AnythingThatDiffersFromTheSealFailsAuthentication) {
  const VideoFrameProtector protector(videoKey(), streamID);
  const Bytes sealed = protector.seal(asBytes("keyframe bytes"), 9, metadata(9));
  Bytes flippedPayload = sealed;
  flippedPayload[0] ^= 1;
  Bytes flippedTag = sealed;
  flippedTag.back() ^= 1;
  const VideoFrameProtector otherStream(videoKey(), streamID + 1);
  // A protector with a different key but the same stream.
  const VideoFrameProtector otherKey(platform::SymmetricKey{}, streamID);
  struct Case {
    const char* fault;
    const VideoFrameProtector& opener;
    Bytes sealed;
    std::uint64_t sequence;
    Bytes associatedData;
  };
  // Each case changes exactly one input relative to the genuine sealing: sequence, metadata, a
  // ciphertext byte, the last tag byte, the stream or the key. Every one must give
  // authenticationFailed.
  for (const Case& c : {Case{"other frame sequence", protector, sealed, 10, metadata(9)},
                        Case{"other metadata", protector, sealed, 9, metadata(10)},
                        Case{"payload byte", protector, flippedPayload, 9, metadata(9)},
                        Case{"tag byte", protector, flippedTag, 9, metadata(9)},
                        Case{"other stream", otherStream, sealed, 9, metadata(9)},
                        Case{"other key", otherKey, sealed, 9, metadata(9)}}) {
    EXPECT_EQ(openFailure(c.opener, c.sealed, c.sequence, c.associatedData), SessionCryptoError::authenticationFailed)
        << c.fault;
  }
  // Nothing is remembered: the genuine frame opens, and opens again.
  EXPECT_EQ(protector.open(sealed, 9, metadata(9)), bytesOf(asBytes("keyframe bytes")));
  EXPECT_EQ(protector.open(sealed, 9, metadata(9)), bytesOf(asBytes("keyframe bytes")));
}

TEST(VideoFrameProtectorOpening, InPlaceOpeningKeepsTheFramesBufferAndStillRefusesForgeries) {
  const VideoFrameProtector protector(videoKey(), streamID);
  Bytes sealed = protector.seal(asBytes("a large frame"), 3, metadata(3));
  Bytes forged = sealed;
  forged[2] ^= 0x40;

  // Records the buffer address before the move. Opening in place must return the plaintext in that
  // same allocation instead of copying it.
  const std::uint8_t* const storage = sealed.data();
  const Bytes opened = protector.openInPlace(std::move(sealed), 3, metadata(3));
  EXPECT_EQ(opened, bytesOf(asBytes("a large frame")));
  EXPECT_EQ(opened.data(), storage) << "the frame was copied";

  // Flipping one bit of ciphertext byte 2 must still fail authentication. A 15-byte buffer is
  // malformed, just as with open.
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { protector.openInPlace(forged, 3, metadata(3)); }),
            SessionCryptoError::authenticationFailed);
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { protector.openInPlace(Bytes(15), 3, metadata(3)); }),
            SessionCryptoError::malformedEnvelope);
}

}  // namespace
}  // namespace quorvex
