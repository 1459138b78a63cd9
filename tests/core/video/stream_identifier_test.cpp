// label: media-packets
// The 16-bit stream identifier taken from a session token or a UUID.
#include "core/video/stream_identifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/video/video_packet.h"
#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Runs the action and returns the VideoPacketError it threw, or nullopt if it returned normally.
// Exceptions of any other type pass through.
std::optional<VideoPacketError> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<VideoPacketError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Bytes past the first two are filler, so only the two-byte prefix can influence the identifier.
Bytes tokenStartingWith(std::uint8_t first, std::uint8_t second) {
  Bytes token(16, 0xEE);
  token[0] = first;
  token[1] = second;
  return token;
}

TEST(StreamIdentifierDerivation, ReadsTheFirstTwoBytesAndNeverGivesZero) {
  const struct {
    std::uint8_t first, second;
    std::uint16_t expected;
  } cases[] = {
      {0x00, 0x00, 1}, {0x00, 0x01, 1}, {0x00, 0x02, 2}, {0x01, 0x00, 256}, {0xAB, 0xCD, 0xABCD}, {0xFF, 0xFF, 65535},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StreamIdentifier::streamID(tokenStartingWith(c.first, c.second)), c.expected) << int(c.first);
    // The UUID overload must give the same results for the same two leading bytes.
    Uuid uuid;
    uuid.bytes.fill(0x77);
    uuid.bytes[0] = c.first;
    uuid.bytes[1] = c.second;
    EXPECT_EQ(StreamIdentifier::streamID(uuid), c.expected) << int(c.first);
  }
  EXPECT_EQ(StreamIdentifier::streamID(allZeroUUID), 1);
  EXPECT_EQ(StreamIdentifier::streamID(*Uuid::parse("ABCD0000-0000-4000-8000-000000000000")), 0xABCD);
}

TEST(StreamIdentifierDerivation, TokenMustBe16Bytes) {
  // Lengths just around 16, and zero, all fail with invalidSessionToken. Exactly 16 bytes succeeds
  // whatever the content.
  for (const std::size_t length : {0, 1, 2, 15, 17}) {
    EXPECT_EQ(failureOf([&] { StreamIdentifier::streamID(ByteView(Bytes(length, 1))); }),
              VideoPacketError::invalidSessionToken)
        << length;
  }
  EXPECT_EQ(failureOf([&] { StreamIdentifier::streamID(ByteView(Bytes(16, 0xFF))); }), std::nullopt);
}

}  // namespace
}  // namespace quorvex
