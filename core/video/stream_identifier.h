// The 16-bit identifier that every video packet carries, taken from the
// 16-byte random value (a session token or a UUID) that names the stream.
#pragma once

#include <cstdint>

#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct StreamIdentifier {
  // The first two bytes read big-endian; 0 becomes 1, so no stream is 0.
  static std::uint16_t streamID(const Uuid& uuid);
  // The same for a video session token. Throws
  // Failure<VideoPacketError>{invalidSessionToken} unless it is 16 bytes.
  static std::uint16_t streamID(ByteView sessionToken);
};

}  // namespace quorvex
