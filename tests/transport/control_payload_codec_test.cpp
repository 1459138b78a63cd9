// label: control-channel
#include "transport/control_payload_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "core/devices/relative_pointer_motion_packet.h"
#include "transport/control_connection_error.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Event = RemoteInputEvent;
using Packet = RemoteInputMotionPacket;

const Uuid kGrant = *Uuid::parse("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
const DeviceID kDisplay{*Uuid::parse("11111111-2222-4333-8444-555555555555")};

// Defaults of sequence 7 and send time 42 fit the motion packet; the fallback cases override one
// field at a time.
ControlMessage relativeMove(double deltaX, double deltaY, std::uint64_t sequence = 7,
                            std::optional<std::uint64_t> sentAt = 42, const Uuid& grant = kGrant,
                            const DeviceID& display = kDisplay) {
  return ControlMessage{ControlMessage::Input{
      RemoteInputEnvelope{grant, sequence, display, Event::RelativePointerMove{deltaX, deltaY}, sentAt}}};
}

// JSON-encoded control messages are objects, so a leading '{' tells them apart from the motion
// packet, which begins with its magic.
bool isJsonObjectText(const Bytes& payload) { return !payload.empty() && payload.front() == '{'; }

// Runs the action and returns the error carried by a Failure<Error>, or nothing if the action
// returns normally. Exceptions of any other type propagate.
template <class Error>
std::optional<Error> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<Error>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(ControlPayloadCodecMotion, SealedRelativeMoveTravelsAsTheMotionPacket) {
  const ControlPayloadCodec codec;
  const ControlMessage message = relativeMove(3.5, -2);
  // With sealed set, a relative move is written as the fixed-size motion packet, marked by its
  // magic.
  const Bytes payload = codec.encode(message, true);
  ASSERT_EQ(payload.size(), Packet::byteCount);
  EXPECT_TRUE(Packet::hasMagic(payload));
  EXPECT_EQ(codec.decode(payload, true), message);

  const Bytes plain = codec.encode(message, false);
  EXPECT_TRUE(isJsonObjectText(plain));
  EXPECT_EQ(codec.decode(plain, false), message);
  // A decoder that accepts packets still reads JSON, so either form decodes when accepts is true.
  EXPECT_EQ(codec.decode(plain, true), message);
}

// The packet stores deltas as float, so 0.1 comes back as 0.1f widened to double. The expectation
// uses the narrowed values for that reason.
TEST(ControlPayloadCodecMotion, DeltasNarrowToSinglePrecision) {
  const ControlPayloadCodec codec;
  const ControlMessage decoded = codec.decode(codec.encode(relativeMove(0.1, -1999.99), true), true);
  EXPECT_EQ(decoded, relativeMove(static_cast<double>(0.1f), static_cast<double>(-1999.99f)));
}

// A valid input must never end a session: whatever the packet's fixed layout
// cannot hold goes as JSON inside the sealed frame.
TEST(ControlPayloadCodecMotion, MoveThePacketRefusesFallsBackToJson) {
  struct Case {
    std::string name;
    ControlMessage message;
  };
  // Every case carries a valid value the packet cannot hold: no or zero send time, sequence 0 or
  // the largest uint64, deltas out of range, or a nil grant or display. Each one is sent as JSON
  // even though sealed. Here -2000.5 falls back, while -1999.99 packs in the test above.
  const std::vector<Case> cases = {
      {"no send time", relativeMove(1, 1, 7, std::nullopt)},
      {"zero send time", relativeMove(1, 1, 7, 0)},
      {"sequence zero", relativeMove(1, 1, 0)},
      {"largest sequence", relativeMove(1, 1, std::numeric_limits<std::uint64_t>::max())},
      {"delta 2500", relativeMove(2500, 0)},
      {"delta -2000.5", relativeMove(0, -2000.5)},
      {"nil grant", relativeMove(1, 1, 7, 42, allZeroUUID)},
      {"nil display", relativeMove(1, 1, 7, 42, kGrant, DeviceID{allZeroUUID})},
  };
  const ControlPayloadCodec codec;
  for (const auto& c : cases) {
    const Bytes payload = codec.encode(c.message, true);
    EXPECT_TRUE(isJsonObjectText(payload)) << c.name;
    EXPECT_EQ(codec.decode(payload, true), c.message) << c.name;
  }
}

// NaN and infinite deltas fail with JsonError whether or not sealed, so the packet path also ends
// in the JSON encoder's refusal.
TEST(ControlPayloadCodecMotion, NonFiniteDeltaFailsWithTheJsonError) {
  const ControlPayloadCodec codec;
  for (const bool sealed : {true, false}) {
    EXPECT_TRUE(failureOf<json::JsonError>(
        [&] { codec.encode(relativeMove(std::numeric_limits<double>::quiet_NaN(), 0), sealed); }))
        << sealed;
    EXPECT_TRUE(failureOf<json::JsonError>(
        [&] { codec.encode(relativeMove(0, std::numeric_limits<double>::infinity()), sealed); }))
        << sealed;
  }
}

// Pointer moves, scrolls, pings and disconnects encode exactly as json::encode of the message,
// sealed or not. Only relative moves have the packet form.
TEST(ControlPayloadCodecJson, EveryOtherMessageIsJsonSealedOrNot) {
  const std::vector<ControlMessage> messages = {
      ControlMessage{ControlMessage::Input{
          RemoteInputEnvelope{kGrant, 3, kDisplay, Event::PointerMove{kDisplay, 0.25, 0.75}, 9}}},
      ControlMessage{ControlMessage::Input{
          RemoteInputEnvelope{kGrant, 4, kDisplay, Event::Scroll{1, 2, true, RemoteScrollPhase::changed}, 9}}},
      ControlMessage{ControlMessage::Ping{1, 2}},
      ControlMessage{ControlMessage::Disconnect{"종료"}},
  };
  const ControlPayloadCodec codec;
  for (const auto& message : messages) {
    for (const bool sealed : {true, false}) {
      const Bytes payload = codec.encode(message, sealed);
      EXPECT_EQ(payload, bytesOf(json::encode(message))) << message.kindName();
      EXPECT_EQ(codec.decode(payload, sealed), message) << message.kindName();
    }
  }
}

TEST(ControlPayloadCodecDecode, MotionPacketOnlyWhereAccepted) {
  const ControlPayloadCodec codec;
  const Bytes packet = codec.encode(relativeMove(1, 1), true);
  // A packet given to a decoder that does not accept packets fails with invalidEncryptionState,
  // not as bad JSON.
  EXPECT_EQ(failureOf<ControlConnectionError>([&] { codec.decode(packet, false); }),
            ControlConnectionError::invalidEncryptionState);
  // The magic alone decides: a JSON-looking tail does not make it JSON.
  EXPECT_EQ(failureOf<ControlConnectionError>([&] { codec.decode(bytesOf("QVIM{}"), false); }),
            ControlConnectionError::invalidEncryptionState);
}

// Each case starts from a valid packet and changes one thing. It adds a byte, keeps only the
// magic, sets byte 4 or 6, zeroes bytes 8 to 15, or sets byte 56. Each change must produce the
// matching RemoteInputMotionPacketError.
TEST(ControlPayloadCodecDecode, BadPacketsFailWithThePacketError) {
  const ControlPayloadCodec codec;
  const Bytes valid = codec.encode(relativeMove(1, 1), true);
  struct Case {
    std::string name;
    Bytes payload;
    RemoteInputMotionPacketError error;
  };
  Bytes longer = valid;
  longer.push_back(0);
  Bytes badVersion = valid;
  badVersion[4] = 2;
  Bytes badReserved = valid;
  badReserved[6] = 1;
  Bytes zeroSequence = valid;
  std::fill(zeroSequence.begin() + 8, zeroSequence.begin() + 16, 0);
  Bytes hugeDelta = valid;
  hugeDelta[56] = 0x7F;  // deltaX becomes a very large float
  const std::vector<Case> cases = {
      {"65 bytes", longer, RemoteInputMotionPacketError::invalidByteCount},
      {"magic only", bytesOf("QVIM"), RemoteInputMotionPacketError::invalidByteCount},
      {"version", badVersion, RemoteInputMotionPacketError::unsupportedVersion},
      {"reserved", badReserved, RemoteInputMotionPacketError::invalidReservedBytes},
      {"sequence", zeroSequence, RemoteInputMotionPacketError::invalidSequence},
      {"delta", hugeDelta, RemoteInputMotionPacketError::invalidDelta},
  };
  for (const auto& c : cases) {
    // Packets are accepted here, so the packet checks run and their error type is what escapes.
    EXPECT_EQ(failureOf<RemoteInputMotionPacketError>([&] { codec.decode(c.payload, true); }), c.error) << c.name;
  }
}

TEST(ControlPayloadCodecDecode, AnythingWithoutTheMagicIsReadAsJson) {
  const ControlPayloadCodec codec;
  // None of these starts with the full magic: empty, a three-byte prefix, a near miss, JSON of the
  // wrong shape, a JSON array and non-text bytes. Each is handed to the JSON decoder and fails
  // there, whether packets are accepted or not.
  const std::vector<Bytes> payloads = {
      {}, bytesOf("QVI"), bytesOf("{}"), bytesOf("QVIN{}"), bytesOf("{\"ping\":{}}"), bytesOf("[1]"), {0xFF, 0xFE},
  };
  for (const auto& payload : payloads) {
    for (const bool accepts : {true, false}) {
      EXPECT_TRUE(failureOf<json::JsonError>([&] { codec.decode(payload, accepts); }))
          << std::string(payload.begin(), payload.end());
    }
  }
}

TEST(ControlPayloadCodecDecode, DecodedMotionAlwaysCarriesASendTime) {
  const ControlPayloadCodec codec;
  // A packet round trip keeps the send time, sequence, grant and display exactly. Only the deltas
  // are narrowed.
  const ControlMessage decoded = codec.decode(codec.encode(relativeMove(1, 1, 9, 123), true), true);
  const auto& envelope = std::get<ControlMessage::Input>(decoded.kind)._0;
  EXPECT_EQ(envelope.sentAtNanoseconds, std::optional<std::uint64_t>{123});
  EXPECT_EQ(envelope.sequence, 9u);
  EXPECT_EQ(envelope.grantID, kGrant);
  EXPECT_EQ(envelope.displayID, kDisplay);
}

}  // namespace
}  // namespace quorvex
