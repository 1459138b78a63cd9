// Binds the video stream to the paired session: a truncated HMAC tag on every
// packet under a key drawn from the session's video key and the stream's
// token, and the record that each sealed frame authenticates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/video/stream_configuration.h"
#include "core/video/video_packet.h"
#include "platform/bytes.h"
#include "platform/crypto.h"

namespace quorvex {

// The 16 random bytes that both ends share for one video session.
struct VideoSessionToken {
  static constexpr std::size_t byteCount = 16;

  // Throws Failure<platform::CryptoError> when the system generator fails.
  static Bytes generate();
};

class VideoPacketAuthenticator {
 public:
  // Names the derivation of the packet MAC key; the host uses the same text.
  static constexpr std::string_view packetMACLabel = "quorvex-video-packet-mac1";
  static_assert(packetMACLabel.size() == 25);

  // Throws Failure<VideoPacketError>{invalidSessionToken} unless the token is 16 bytes.
  VideoPacketAuthenticator(const platform::SymmetricKey& sessionKey, ByteView sessionToken);

  // The first 16 bytes of HMAC-SHA256 over the header as its fields write it,
  // then the payload.
  Bytes authenticationTag(const VideoPacketHeader& header, ByteView payload) const;
  // Tags the payload under the header as given; the caller keeps
  // `payloadLength` equal to the payload's size.
  VideoPacket authenticate(const VideoPacketHeader& header, Bytes payload) const;
  // The header is written again from the packet's fields: the bytes that
  // arrived are not what is checked. Constant time over the tag.
  bool verify(const VideoPacket& packet) const;

 private:
  using Tag = std::array<std::uint8_t, VideoPacket::authenticationTagByteCount>;
  Tag tagOf(const VideoPacketHeader& header, ByteView payload) const;

  platform::KeyedHmacSha256 authenticationKey_;
};

struct VideoFrameMetadata {
  // Names the metadata record; the host uses the same text.
  static constexpr std::string_view label = "quorvex-frame-meta-v1";
  static_assert(label.size() == 21);
  static constexpr std::size_t byteCount = label.size() + 20;

  // The authenticated data of a sealed frame: the label, the stream, the
  // frame sequence and presentation time (big-endian), a codec byte (0 HEVC,
  // 1 H.264) and a key-frame byte.
  static Bytes authenticatedData(std::uint16_t streamID, std::uint64_t frameSequence,
                                 std::uint64_t presentationTimeNanoseconds, VideoCodec codec, bool isKeyFrame);
};

}  // namespace quorvex
