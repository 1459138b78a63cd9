/*
 * Derives one HMAC-SHA256 key per video session from the session key and the 16-byte token, tags
 * and checks packets with it, and builds the fixed record each sealed frame authenticates.
 * authenticate and verify both go through tagOf, so sender and receiver hash the header as written
 * from its fields, followed by the payload.
 */
#include "core/video/video_packet_authenticator.h"

#include <algorithm>

#include "core/codec/byte_fields.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

platform::KeyedHmacSha256 packetKey(const platform::SymmetricKey& sessionKey, ByteView sessionToken) {
  if (sessionToken.size() != VideoSessionToken::byteCount) fail(VideoPacketError::invalidSessionToken);
  // With the same session key, different tokens give different packet keys; the label ties the
  // derived key to packet tags.
  const platform::SymmetricKey derived =
      platform::hkdfSha256Key(sessionKey.view(), sessionToken, asBytes(VideoPacketAuthenticator::packetMACLabel));
  return platform::KeyedHmacSha256(derived.view());
}

}  // namespace

Bytes VideoSessionToken::generate() { return platform::secureRandomBytes(byteCount); }

VideoPacketAuthenticator::VideoPacketAuthenticator(const platform::SymmetricKey& sessionKey, ByteView sessionToken)
    : authenticationKey_(packetKey(sessionKey, sessionToken)) {}

VideoPacketAuthenticator::Tag VideoPacketAuthenticator::tagOf(const VideoPacketHeader& header,
                                                              ByteView payload) const {
  const auto head = header.serialized();
  const platform::Digest32 code = authenticationKey_.authenticate({head, payload});
  Tag tag;
  // The 32-byte digest is cut to its first 16 bytes, the tag size on the wire.
  std::copy_n(code.begin(), tag.size(), tag.begin());
  return tag;
}

Bytes VideoPacketAuthenticator::authenticationTag(const VideoPacketHeader& header, ByteView payload) const {
  const Tag tag = tagOf(header, payload);
  return Bytes(tag.begin(), tag.end());
}

VideoPacket VideoPacketAuthenticator::authenticate(const VideoPacketHeader& header, Bytes payload) const {
  Bytes tag = authenticationTag(header, payload);
  return VideoPacket{header, std::move(payload), std::move(tag)};
}

bool VideoPacketAuthenticator::verify(const VideoPacket& packet) const {
  const Tag expected = tagOf(packet.header, packet.payload);
  return constantTimeEquals(packet.authenticationTag, expected);
}

Bytes VideoFrameMetadata::authenticatedData(std::uint16_t streamID, std::uint64_t frameSequence,
                                            std::uint64_t presentationTimeNanoseconds, VideoCodec codec,
                                            bool isKeyFrame) {
  Bytes out;
  // 21 label bytes, 2 stream, 8 sequence, 8 time, a codec byte and a key-frame byte make the 41 of
  // byteCount.
  out.reserve(byteCount);
  out.insert(out.end(), label.begin(), label.end());
  appendBigEndian(out, streamID);
  appendBigEndian(out, frameSequence);
  appendBigEndian(out, presentationTimeNanoseconds);
  // Any codec other than HEVC is written as 1.
  out.push_back(codec == VideoCodec::hevc ? 0 : 1);
  out.push_back(isKeyFrame ? 1 : 0);
  return out;
}

}  // namespace quorvex
