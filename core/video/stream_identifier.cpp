/*
 * Derives a stream's 16-bit identifier from the first two bytes of a UUID or a session token,
 * mapping both kinds of name the same way.
 */
#include "core/video/stream_identifier.h"

#include "core/video/video_packet.h"
#include "core/video/video_packet_authenticator.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

std::uint16_t fromLeadingBytes(std::uint8_t first, std::uint8_t second) {
  // Example: bytes 0x12, 0x34 give 0x1234; 0x00, 0x00 give 0, which becomes 1.
  const auto id = static_cast<std::uint16_t>(first << 8 | second);
  return id == 0 ? 1 : id;
}

}  // namespace

std::uint16_t StreamIdentifier::streamID(const Uuid& uuid) { return fromLeadingBytes(uuid.bytes[0], uuid.bytes[1]); }

std::uint16_t StreamIdentifier::streamID(ByteView sessionToken) {
  // The length is checked before the first two bytes are indexed.
  if (sessionToken.size() != VideoSessionToken::byteCount) fail(VideoPacketError::invalidSessionToken);
  return fromLeadingBytes(sessionToken[0], sessionToken[1]);
}

}  // namespace quorvex
