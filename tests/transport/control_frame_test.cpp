// label: control-channel
#include "transport/control_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/byte_fields.h"
#include "core/codec/json_codec.h"
#include "core/devices/relative_pointer_motion_packet.h"
#include "transport/control_connection_error.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Builds a 32-byte key in which every byte equals `value`.
platform::SymmetricKey keyFilledWith(std::uint8_t value) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(value);
  return platform::SymmetricKey(bytes);
}

// Both ends in each test build their ciphers from this same key and prefix, which is what lets one
// cipher open the frames another has sealed.
const platform::SymmetricKey kKey = keyFilledWith(0x5A);
constexpr std::uint32_t kPrefix = 0x01020304;

// Runs `action` and returns the error carried by a thrown `Failure<Error>`, or nullopt if it
// returns normally; exceptions of any other type propagate and fail the test.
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

// Copies the parts end to end in the given order.
Bytes concatenated(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const ControlMessage kPing{ControlMessage::Ping{7, 123456789}};

ControlMessage relativeMove() {
  return ControlMessage{ControlMessage::Input{RemoteInputEnvelope{
      *Uuid::parse("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF"), 9,
      DeviceID{*Uuid::parse("11111111-2222-4333-8444-555555555555")}, RemoteInputEvent::RelativePointerMove{3.5, -2},
      42}}};
}

// A disconnect notice whose JSON encoding is exactly `byteCount` bytes.
ControlMessage disconnectEncodedAs(std::size_t byteCount) {
  // The encoded size of a notice with an empty reason is the fixed overhead; the reason is padded
  // with 'a' to make up the rest, so `byteCount` must be at least that overhead or the subtraction
  // wraps. For example, an overhead of 20 and a `byteCount` of 300 give a 280-character reason.
  const std::size_t overhead = json::encode(ControlMessage{ControlMessage::Disconnect{""}}).size();
  return ControlMessage{ControlMessage::Disconnect{std::string(byteCount - overhead, 'a')}};
}

// ---------------------------------------------------------------------------
// Writing

TEST(ControlFrameWriting, PlainFrameIsLengthFlagZeroAndTheJsonText) {
  const ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> noCipher;
  const Bytes json = bytesOf(json::encode(kPing));
  const Bytes frame = makeFrame(kPing, false, codec, noCipher);

  // Expected layout: a 4-byte big-endian length that counts the flag byte plus the JSON, then flag
  // 0, then the JSON. A 30-byte JSON text gives a length of 31 and a 35-byte frame.
  Bytes expected;
  appendBigEndian(expected, static_cast<std::uint32_t>(json.size() + 1));
  expected.push_back(0);
  expected.insert(expected.end(), json.begin(), json.end());
  EXPECT_EQ(frame, expected);
}

TEST(ControlFrameWriting, SealedFramesCarryConsecutiveSequencesFromZero) {
  const ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> sendCipher(std::in_place, kKey, kPrefix);
  OrderedSessionCipher peer(kKey, kPrefix);
  const Bytes json = bytesOf(json::encode(kPing));

  // The peer opens each frame right after it is sealed, so both ciphers advance together through
  // sequences 0, 1, 2.
  for (std::uint64_t expectedSequence : {0u, 1u, 2u}) {
    const Bytes frame = makeFrame(kPing, true, codec, sendCipher);
    // The frame is the 4-byte length, the flag byte, the JSON, and the envelope's fixed overhead;
    // the length field counts everything except its own 4 bytes.
    ASSERT_EQ(frame.size(), 4 + 1 + json.size() + EncryptedEnvelope::minimumByteCount);
    EXPECT_EQ(readBigEndianUInt32(frame, 0), json.size() + 1 + EncryptedEnvelope::minimumByteCount);
    EXPECT_EQ(frame[4], 1);
    // The envelope begins at offset 5, right after the flag, and starts with the 64-bit big-endian
    // sequence.
    EXPECT_EQ(readBigEndianUInt64(frame, 5), expectedSequence);
    EXPECT_EQ(peer.open(ByteView(frame).subspan(5), {}), json);
  }
  // Three successful seals leave the next send sequence at 3.
  EXPECT_EQ(sendCipher->sendSequence(), 3u);
}

TEST(ControlFrameWriting, SealedRelativeMoveIsTheMotionPacketInsideTheEnvelope) {
  const ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> sendCipher(std::in_place, kKey, kPrefix);
  const Bytes frame = makeFrame(relativeMove(), true, codec, sendCipher);
  // 4 + 1 + 8 + 64 + 16: the whole motion message on the wire.
  EXPECT_EQ(frame.size(), 93u);
}

TEST(ControlFrameWriting, SealingWithoutACipherFailsAndBuildsNothing) {
  const ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> noCipher;
  EXPECT_EQ(failureOf<ControlConnectionError>([&] { makeFrame(kPing, true, codec, noCipher); }),
            ControlConnectionError::invalidEncryptionState);
  // A failed sealed write does not create a cipher on demand.
  EXPECT_FALSE(noCipher.has_value());
}

TEST(ControlFrameWriting, AFailedSealLeavesTheCipherAsItWas) {
  const ControlPayloadCodec codec;
  // The cipher starts at `exhaustedSequence`, so the next seal has no sequence to use.
  std::optional<OrderedSessionCipher> exhausted(std::in_place, kKey, kPrefix, OrderedSessionCipher::exhaustedSequence);
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { makeFrame(kPing, true, codec, exhausted); }),
            SessionCryptoError::sequenceExhausted);
  // The failure is raised before the send sequence changes.
  EXPECT_EQ(exhausted->sendSequence(), OrderedSessionCipher::exhaustedSequence);
}

TEST(ControlFrameWriting, TheWriterChecksOnlyTheLargerLimit) {
  const ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> noCipher;

  // Plain frames beyond what a plain-phase reader takes are still written.
  const Bytes overPlainLimit = makeFrame(disconnectEncodedAs(16'384), false, codec, noCipher);
  // 16,384 bytes of JSON plus the flag give a length of 16,385, which the length test below
  // rejects for a plain-phase reader, yet the writer still emits it.
  EXPECT_EQ(readBigEndianUInt32(overPlainLimit, 0), 16'385u);

  // 1,048,575 bytes of JSON plus the flag exactly reach the encrypted maximum of 1,048,576; adding
  // the 4-byte length field makes the frame 1,048,580 bytes.
  const Bytes largest = makeFrame(disconnectEncodedAs(1'048'575), false, codec, noCipher);
  EXPECT_EQ(readBigEndianUInt32(largest, 0), ControlFrameLimits::maximumEncryptedFrameLength);
  EXPECT_EQ(largest.size(), 1'048'580u);

  EXPECT_EQ(failureOf<ControlConnectionError>(
                [&] { makeFrame(disconnectEncodedAs(1'048'576), false, codec, noCipher); }),
            ControlConnectionError::invalidFrameLength);

  std::optional<OrderedSessionCipher> sendCipher(std::in_place, kKey, kPrefix);
  // For sealed frames, 1,048,551 + 1 flag byte + envelope overhead must come to 1,048,576, so
  // these two calls place the boundary at an overhead of 24 bytes, which matches the 8 + 16 above.
  EXPECT_NO_THROW(makeFrame(disconnectEncodedAs(1'048'551), true, codec, sendCipher));
  EXPECT_EQ(failureOf<ControlConnectionError>(
                [&] { makeFrame(disconnectEncodedAs(1'048'552), true, codec, sendCipher); }),
            ControlConnectionError::invalidFrameLength);
}

// ---------------------------------------------------------------------------
// Length field

TEST(ControlFrameLength, LimitsFollowTheReadersState) {
  struct Case {
    std::uint32_t length;
    bool requiresEncryptedFrames;
    bool accepted;
  };
  // Zero is rejected in both states. Plain readers accept up to 16,384, and encrypted readers
  // accept up to 1,048,576. Very large values are rejected in either state.
  const Case cases[] = {
      {0, false, false},         {0, true, false},           {1, false, true},
      {16'384, false, true},     {16'385, false, false},     {16'385, true, true},
      {1'048'576, true, true},   {1'048'577, true, false},   {1'048'576, false, false},
      {0xFFFF'FFFF, true, false}, {0x8000'0000, false, false},
  };
  for (const Case& c : cases) {
    Bytes field;
    appendBigEndian(field, c.length);
    const auto failure =
        failureOf<ControlConnectionError>([&] { validatedFrameLength(field, c.requiresEncryptedFrames); });
    if (c.accepted) {
      EXPECT_FALSE(failure) << c.length;
      // An accepted field comes back unchanged as the body length.
      EXPECT_EQ(validatedFrameLength(field, c.requiresEncryptedFrames), c.length);
    } else {
      EXPECT_EQ(failure, ControlConnectionError::invalidFrameLength) << c.length << " " << c.requiresEncryptedFrames;
    }
  }
}

TEST(ControlFrameLength, ShortFieldIsMalformed) {
  // Three bytes is one short of the 4-byte field; this is reported as a `SessionCryptoError`, not
  // a `ControlConnectionError`.
  const Bytes three{0, 0, 3};
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { validatedFrameLength(three, false); }),
            SessionCryptoError::malformedEnvelope);
}

// ---------------------------------------------------------------------------
// Body

struct BodyFixture {
  ControlPayloadCodec codec;
  // `peerSend` seals and `receive` opens; because they share a key and prefix, `receive` accepts
  // exactly what `peerSend` produced, in order.
  std::optional<OrderedSessionCipher> peerSend{std::in_place, kKey, kPrefix};
  std::optional<OrderedSessionCipher> receive{std::in_place, kKey, kPrefix};

  Bytes sealedBody(const ControlMessage& message) {
    const Bytes frame = makeFrame(message, true, codec, peerSend);
    // Drops the 4-byte length so the body starts at the flag byte, which is what `decodeFrameBody`
    // takes.
    return Bytes(frame.begin() + 4, frame.end());
  }
};

TEST(ControlFrameBody, AcceptsOnlyTheFlagThatFitsTheState) {
  BodyFixture f;
  std::optional<OrderedSessionCipher> noCipher;
  const Bytes plainPing = concatenated({Bytes{0}, bytesOf(json::encode(kPing))});
  const Bytes sealedPing = f.sealedBody(kPing);
  // The serialized binary motion packet for `relativeMove()`, used to show it is refused behind a
  // plain flag.
  const Bytes motionPacket = [] {
    const auto packet = RemoteInputMotionPacket::fromEnvelope(std::get<ControlMessage::Input>(relativeMove().kind)._0);
    const auto serialized = packet.serialized();
    return Bytes(serialized.begin(), serialized.end());
  }();

  struct Case {
    const char* name;
    Bytes body;
    bool encrypted;
    std::optional<ControlConnectionError> error;
  };
  // An empty body always fails on length. Otherwise flag 0 is accepted only before encryption and
  // flag 1 only once it is on, while any other flag byte is refused.
  const std::vector<Case> cases = {
      {"empty body", {}, false, ControlConnectionError::invalidFrameLength},
      {"empty body once encrypted", {}, true, ControlConnectionError::invalidFrameLength},
      {"plain before encryption", plainPing, false, std::nullopt},
      {"plain ping once encrypted", plainPing, true, ControlConnectionError::invalidEncryptionState},
      {"sealed before encryption", sealedPing, false, ControlConnectionError::invalidEncryptionState},
      {"flag 2 before encryption", concatenated({Bytes{2}, bytesOf("{}")}), false,
       ControlConnectionError::invalidEncryptionState},
      {"flag 255 once encrypted", concatenated({Bytes{255}, sealedPing}), true,
       ControlConnectionError::invalidEncryptionState},
      {"motion packet in a plain frame", concatenated({Bytes{0}, motionPacket}), false,
       ControlConnectionError::invalidEncryptionState},
  };
  for (const Case& c : cases) {
    // Encrypted cases use the fixture's receiving cipher; plain cases use an empty one.
    std::optional<OrderedSessionCipher>& cipher = c.encrypted ? f.receive : noCipher;
    const auto failure =
        failureOf<ControlConnectionError>([&] { decodeFrameBody(c.body, c.encrypted, cipher, f.codec); });
    EXPECT_EQ(failure, c.error) << c.name;
  }
  // Every case is rejected before anything is opened, so the receiver still expects sequence 0.
  EXPECT_EQ(f.receive->nextExpectedReceiveSequence(), 0u) << "no case may advance the cipher";
  // The plain ping that was accepted above also decodes back to the original message.
  EXPECT_EQ(decodeFrameBody(plainPing, false, noCipher, f.codec), kPing);
}

TEST(ControlFrameBody, EmptyPayloadFailsInTheCodecOrTheEnvelope) {
  BodyFixture f;
  std::optional<OrderedSessionCipher> noCipher;
  // Flag 0 with no payload reaches the JSON codec and fails there. Flag 1 with no envelope fails
  // as a malformed envelope.
  EXPECT_TRUE(failureOf<json::JsonError>([&] { decodeFrameBody(Bytes{0}, false, noCipher, f.codec); }));
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { decodeFrameBody(Bytes{1}, true, f.receive, f.codec); }),
            SessionCryptoError::malformedEnvelope);
}

TEST(ControlFrameBody, SealedFramesOpenOnlyInOrder) {
  BodyFixture f;
  // These three are sealed at sequences 0, 1 and 2 in that order.
  const Bytes first = f.sealedBody(kPing);
  const Bytes second = f.sealedBody(relativeMove());
  const Bytes third = f.sealedBody(kPing);

  // A later frame first is a gap, and changes nothing.
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { decodeFrameBody(second, true, f.receive, f.codec); }),
            SessionCryptoError::sequenceGap);
  Bytes tampered = first;
  tampered[tampered.size() - 20] ^= 0x01;  // a ciphertext byte
  Bytes tamperedTag = first;
  // Flipping the last byte alters the authentication tag instead of the ciphertext.
  tamperedTag.back() ^= 0x80;
  // Neither tampered copy advances the receiver, which is why the untouched `first` still opens at
  // sequence 0 below.
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { decodeFrameBody(tampered, true, f.receive, f.codec); }),
            SessionCryptoError::authenticationFailed);
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { decodeFrameBody(tamperedTag, true, f.receive, f.codec); }),
            SessionCryptoError::authenticationFailed);

  EXPECT_EQ(decodeFrameBody(first, true, f.receive, f.codec), kPing);
  // Once sequence 0 has been accepted, the same frame is refused as a replay.
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { decodeFrameBody(first, true, f.receive, f.codec); }),
            SessionCryptoError::replayedSequence);
  // The motion packet is accepted inside a sealed frame once encrypted.
  EXPECT_EQ(decodeFrameBody(second, true, f.receive, f.codec), relativeMove());
  EXPECT_EQ(decodeFrameBody(third, true, f.receive, f.codec), kPing);
  // Three accepted frames leave the receiver expecting sequence 3.
  EXPECT_EQ(f.receive->nextExpectedReceiveSequence(), 3u);
}

TEST(ControlFrameBody, SealedFlagIsRecognisedAlone) {
  // Only the first byte is checked: a leading 1 counts as sealed whatever follows, and an empty
  // body is never sealed.
  EXPECT_TRUE(isSealedFrameBody(Bytes{1}));
  EXPECT_TRUE(isSealedFrameBody(Bytes{1, 0, 0}));
  EXPECT_FALSE(isSealedFrameBody(Bytes{}));
  EXPECT_FALSE(isSealedFrameBody(Bytes{0, 1}));
  EXPECT_FALSE(isSealedFrameBody(Bytes{2}));
}

// ---------------------------------------------------------------------------
// Reader

std::vector<Bytes> bodiesOf(const Bytes& stream, std::size_t chunkSize, bool requiresEncryptedFrames) {
  // Feeds the stream in chunks of `chunkSize`. Each chunk is consumed step by step until it is
  // empty, and every completed body is collected.
  ControlFrameReader reader;
  std::vector<Bytes> bodies;
  for (std::size_t offset = 0; offset < stream.size(); offset += chunkSize) {
    ByteView chunk = ByteView(stream).subspan(offset, std::min(chunkSize, stream.size() - offset));
    while (!chunk.empty()) {
      auto step = reader.consume(chunk, requiresEncryptedFrames);
      if (step.kind == ControlFrameReader::Step::Kind::bodyComplete) bodies.push_back(std::move(step.body));
    }
  }
  // The stream is built from whole frames, so the reader must finish outside a frame.
  EXPECT_FALSE(reader.isInsideFrame());
  return bodies;
}

TEST(ControlFrameReading, TheSevenByteFrameIsOneFrameWhoseJsonIsNoMessage) {
  // A length of 3, followed by flag 0 and two payload bytes.
  const Bytes stream{0x00, 0x00, 0x00, 0x03, 0x00, 0x7B, 0x7D};
  ControlFrameReader reader;
  ByteView input(stream);
  // The first step takes only the 4 length bytes; the 3 body bytes are still missing.
  EXPECT_EQ(reader.consume(input, false).kind, ControlFrameReader::Step::Kind::lengthAccepted);
  EXPECT_EQ(reader.missingByteCount(), 3u);
  auto step = reader.consume(input, false);
  ASSERT_EQ(step.kind, ControlFrameReader::Step::Kind::bodyComplete);
  EXPECT_TRUE(input.empty());
  EXPECT_EQ(step.body, (Bytes{0x00, 0x7B, 0x7D}));

  const ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> noCipher;
  // The frame itself is well formed, but its payload is rejected by the codec with a `JsonError`.
  EXPECT_TRUE(failureOf<json::JsonError>([&] { decodeFrameBody(step.body, false, noCipher, codec); }));
}

TEST(ControlFrameReading, ChunkingDoesNotChangeTheFrames) {
  const ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> noCipher;
  const Bytes first = makeFrame(kPing, false, codec, noCipher);
  const Bytes second = makeFrame(disconnectEncodedAs(300), false, codec, noCipher);
  const Bytes stream = concatenated({first, second, first});
  const std::vector<Bytes> expected{Bytes(first.begin() + 4, first.end()), Bytes(second.begin() + 4, second.end()),
                                    Bytes(first.begin() + 4, first.end())};
  // These sizes split length fields and bodies at many different offsets, including one byte at a
  // time and the whole stream at once.
  for (std::size_t chunkSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{64},
                                stream.size()}) {
    EXPECT_EQ(bodiesOf(stream, chunkSize, false), expected) << "chunks of " << chunkSize;
  }
}

TEST(ControlFrameReading, TakesNoMoreThanThePartBeingRead) {
  // One frame of length 2, followed by two bytes that belong to whatever comes next and must stay
  // unread.
  const Bytes stream{0x00, 0x00, 0x00, 0x02, 0x00, 0x7B, 0xEE, 0xEE};
  ControlFrameReader reader;
  EXPECT_EQ(reader.missingByteCount(), 4u);
  EXPECT_FALSE(reader.isInsideFrame());

  // Only half of the length field is available, so the reader waits inside the frame with 2 bytes
  // still missing.
  ByteView input = ByteView(stream).first(2);
  EXPECT_EQ(reader.consume(input, false).kind, ControlFrameReader::Step::Kind::needMore);
  EXPECT_TRUE(reader.isInsideFrame());
  EXPECT_EQ(reader.missingByteCount(), 2u);

  input = ByteView(stream).subspan(2);
  EXPECT_EQ(reader.consume(input, false).kind, ControlFrameReader::Step::Kind::lengthAccepted);
  EXPECT_EQ(input.size(), 4u);
  // The body step takes exactly its 2 bytes and leaves the trailing 2 in `input`.
  EXPECT_EQ(reader.consume(input, false).body, (Bytes{0x00, 0x7B}));
  EXPECT_EQ(input.size(), 2u);
  EXPECT_FALSE(reader.isInsideFrame());
}

TEST(ControlFrameReading, LimitIsTheStateWhenTheLengthFieldCompletes) {
  Bytes field;
  // 16,385 is one above the plain limit and within the encrypted one.
  appendBigEndian(field, std::uint32_t{16'385});
  ControlFrameReader reader;
  ByteView firstHalf = ByteView(field).first(2);
  reader.consume(firstHalf, false);
  // Encryption turned on between the two halves: the larger limit applies.
  ByteView secondHalf = ByteView(field).subspan(2);
  // The limit is chosen by the flag passed on the call that completes the field, not the call that
  // started it.
  EXPECT_EQ(reader.consume(secondHalf, true).kind, ControlFrameReader::Step::Kind::lengthAccepted);
  EXPECT_EQ(reader.missingByteCount(), 16'385u);

  ControlFrameReader plainReader;
  ByteView whole(field);
  // The same field read whole in the plain state is rejected at once.
  EXPECT_EQ(failureOf<ControlConnectionError>([&] { plainReader.consume(whole, false); }),
            ControlConnectionError::invalidFrameLength);
}

}  // namespace
}  // namespace quorvex
