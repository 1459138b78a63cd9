// label: program-audio
#include "core/program_audio/program_audio_datagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/codec/byte_fields.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// The top sequence value, used both where sealing reports sequenceExhausted and where the header
// reader reports invalidSequence.
constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();

// Returns the ProgramAudioError carried by a thrown Failure, or nullopt when the action completes;
// any other exception propagates and fails the test.
std::optional<ProgramAudioError> errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<ProgramAudioError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// A 32-byte key with every byte set to fill; equal fills give equal keys, so two protectors can
// share a session.
platform::SymmetricKey sessionKey(std::uint8_t fill) {
  std::array<std::uint8_t, 32> raw;
  raw.fill(fill);
  return platform::SymmetricKey(raw);
}

// Token of size bytes all equal to fill; the default of 16 is the only length a protector accepts.
Bytes token(std::uint8_t fill, std::size_t size = 16) { return Bytes(size, fill); }

// Four bytes per frame, two 16-bit channels, with the non-constant pattern i*7+3 so the ciphertext
// cannot match the plaintext by chance. For example, 3 frames give 12 bytes starting 3, 10, 17.
Bytes pcm(std::size_t frames) {
  Bytes samples(frames * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return samples;
}

// A header that passes every check: 240 frames times 4 bytes is the payloadLength of 960, and the
// discontinuity flag writes as flags 01.
ProgramAudioPacketHeader validHeader() {
  ProgramAudioPacketHeader header;
  header.flags = ProgramAudioPacketFlags::discontinuity;
  header.streamID = 0x0305;
  header.sequence = 0x0102030405060708;
  header.presentationTimeNanoseconds = 0x1122334455667788;
  header.sampleRate = 48000;
  header.frameCount = 240;
  header.channelCount = 2;
  header.payloadLength = 960;
  return header;
}

// Lowercase hex with two digits per byte, high nibble first, so wire bytes compare as readable
// strings.
std::string hex(ByteView bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The header is 36 big-endian bytes. Offsets are magic 0-3, version 4, flags 5, stream 6-7,
// sequence 8-15, time 16-23, rate 24-27, frames 28-29, channels 30, reserved 31, payload length
// 32-33, reserved 34-35.
TEST(ProgramAudioPacketHeader, WritesTheWireLayoutAndReadsItBack) {
  ProgramAudioPacketHeader header = validHeader();
  Bytes bytes = header.serialized();
  EXPECT_EQ(hex(bytes),
            "51564131"           // QVA1
            "01" "01" "0305"     // version, flags, stream
            "0102030405060708"   // sequence
            "1122334455667788"   // presentation time
            "0000bb80"           // 48000
            "00f0" "02" "00"     // frames, channels, reserved
            "03c0" "0000");      // payload length, reserved
  EXPECT_EQ(ProgramAudioPacketHeader::fromSerialized(bytes), header);
  Bytes longer = bytes;
  longer.push_back(0xFF);
  // The reader uses only the first 36 bytes; datagram length rules are enforced by
  // ProgramAudioPacket, not here.
  EXPECT_EQ(ProgramAudioPacketHeader::fromSerialized(longer), header) << "bytes after the header are ignored";
}

// Each row edits valid header bytes; the first failing check must win.
TEST(ProgramAudioPacketHeader, ReaderChecksInOrder) {
  struct Case {
    const char* why;
    std::function<void(Bytes&)> edit;
    std::optional<ProgramAudioError> error;
  };
  // Write big-endian values at a header offset, matching the layout pinned above.
  auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) { storeBigEndian(&b[at], v); };
  auto put64 = [](Bytes& b, std::size_t at, std::uint64_t v) { storeBigEndian(&b[at], v); };
  using enum ProgramAudioError;
  // Rows that break two fields show which check comes first. The order is size, magic, version,
  // the reserved bytes, flags, stream, sequence, time, rate and channels, frame count, then
  // payload length. Time is checked before rate and channel format, even though the reserved bytes
  // also report invalidFormat and are checked earlier.
  const Case cases[] = {
      {"35 bytes", [](Bytes& b) { b.resize(35); }, packetTooSmall},
      {"empty", [](Bytes& b) { b.clear(); }, packetTooSmall},
      {"magic before version", [](Bytes& b) { b[0] = 'X', b[4] = 2; }, invalidMagic},
      {"version 2 with all else valid", [](Bytes& b) { b[4] = 2; }, unsupportedVersion},
      {"version 0", [](Bytes& b) { b[4] = 0; }, unsupportedVersion},
      {"reserved 31 before flags, stream and frames",
       [&](Bytes& b) { b[31] = 1, b[5] = 2, put16(b, 6, 0), put16(b, 28, 0); }, invalidFormat},
      {"reserved 34 before flags", [](Bytes& b) { b[34] = 1, b[5] = 2; }, invalidFormat},
      {"reserved 35", [](Bytes& b) { b[35] = 0x80; }, invalidFormat},
      {"flags 2", [](Bytes& b) { b[5] = 2; }, invalidFlags},
      {"flags 255 before stream 0", [&](Bytes& b) { b[5] = 255, put16(b, 6, 0); }, invalidFlags},
      {"flags 0", [](Bytes& b) { b[5] = 0; }, std::nullopt},
      {"stream 0 before sequence", [&](Bytes& b) { put16(b, 6, 0), put64(b, 8, maxU64); }, invalidStreamID},
      {"sequence 2^64-1", [&](Bytes& b) { put64(b, 8, maxU64); }, invalidSequence},
      {"sequence 2^64-2", [&](Bytes& b) { put64(b, 8, maxU64 - 1); }, std::nullopt},
      {"sequence 0", [&](Bytes& b) { put64(b, 8, 0); }, std::nullopt},
      {"time 2^63 before format", [&](Bytes& b) { put64(b, 16, 1ull << 63), b[30] = 1; }, invalidPresentationTime},
      {"time 2^63-1", [&](Bytes& b) { put64(b, 16, (1ull << 63) - 1); }, std::nullopt},
      {"rate 44100", [](Bytes& b) { storeBigEndian(&b[24], std::uint32_t{44100}); }, invalidFormat},
      {"mono before frame count", [&](Bytes& b) { b[30] = 1, put16(b, 28, 0); }, invalidFormat},
      {"0 frames", [&](Bytes& b) { put16(b, 28, 0), put16(b, 32, 0); }, invalidFrameCount},
      {"241 frames", [&](Bytes& b) { put16(b, 28, 241), put16(b, 32, 964); }, invalidFrameCount},
      {"1 frame", [&](Bytes& b) { put16(b, 28, 1), put16(b, 32, 4); }, std::nullopt},
      {"payload 956 for 240 frames", [&](Bytes& b) { put16(b, 32, 956); }, invalidPayloadLength},
  };
  for (const Case& c : cases) {
    // Each row edits a fresh serialization of validHeader, so only that row's edits count.
    Bytes bytes = validHeader().serialized();
    c.edit(bytes);
    EXPECT_EQ(errorOf([&] { ProgramAudioPacketHeader::fromSerialized(bytes); }), c.error) << c.why;
  }
}

// validate() on an in-memory header checks rules such as flags directly, with no magic or version
// involved.
TEST(ProgramAudioPacketHeader, ValidationNeedsNoVersion) {
  ProgramAudioPacketHeader header = validHeader();
  EXPECT_EQ(errorOf([&] { header.validate(); }), std::nullopt);
  header.flags = ProgramAudioPacketFlags{2};
  EXPECT_EQ(errorOf([&] { header.validate(); }), ProgramAudioError::invalidFlags);
}

// Two separate protectors built from the same key and token act as sender and receiver. Their
// sequence marks stay independent, while each can open what the other seals.
class ProgramAudioProtectorTest : public ::testing::Test {
 protected:
  ProgramAudioPacketProtector host{sessionKey(0x42), token(0xA5)};
  ProgramAudioPacketProtector speaker{sessionKey(0x42), token(0xA5)};
};

// Sequences 101, 102, 220 and 340 rise across the loop because the host refuses any sequence not
// above its last one. A datagram is 36 header bytes, the payload and a 16-byte tag, for example
// 240 frames gives 960 + 52 = 1012.
TEST_F(ProgramAudioProtectorTest, SealedBlocksOpenAtTheSpeaker) {
  for (std::size_t frames : {1u, 2u, 120u, 240u}) {
    Bytes samples = pcm(frames);
    ProgramAudioPacket packet =
        host.seal(samples, 7, 100 + frames, 5'000'000 * frames, ProgramAudioPacketFlags::discontinuity);
    EXPECT_EQ(packet.header.frameCount, frames);
    EXPECT_EQ(packet.header.payloadLength, frames * 4);
    EXPECT_EQ(packet.header.sampleRate, 48000u);
    EXPECT_EQ(packet.header.channelCount, 2);
    EXPECT_NE(packet.encryptedPayload, samples);
    Bytes datagram = packet.serialized();
    EXPECT_EQ(datagram.size(), frames * 4 + 52);
    ProgramAudioPacket received = ProgramAudioPacket::fromSerialized(datagram);
    EXPECT_EQ(received, packet);
    EXPECT_EQ(speaker.open(received), samples);
  }
}

// Sealing checks sequence exhaustion first, then the sample length, then the header fields.
TEST_F(ProgramAudioProtectorTest, SealingChecksSequenceThenLengthThenHeader) {
  struct Case {
    const char* why;
    std::size_t bytes;
    std::uint16_t streamID;
    std::uint64_t sequence;
    std::uint64_t time;
    std::uint8_t flags;
    std::optional<ProgramAudioError> error;
  };
  using enum ProgramAudioError;
  // Sequences rise row by row because a refused seal consumes nothing while a successful one
  // raises the mark. Sample lengths must be a non-zero multiple of 4 up to 960: 962 and 6 are not
  // multiples, and 964 would be 241 frames. The last row accepts the largest allowed sequence and
  // time together with flags 1.
  const Case cases[] = {
      {"sequence 2^64-1 before length", 0, 1, maxU64, 0, 0, sequenceExhausted},
      {"0 bytes", 0, 1, 1, 0, 0, invalidPayloadLength},
      {"962 bytes", 962, 1, 2, 0, 0, invalidPayloadLength},
      {"964 bytes", 964, 1, 3, 0, 0, invalidPayloadLength},
      {"6 bytes", 6, 1, 4, 0, 0, invalidPayloadLength},
      {"70000 bytes", 70000, 1, 5, 0, 0, invalidPayloadLength},
      {"stream 0", 4, 0, 6, 0, 0, invalidStreamID},
      {"flags 2", 4, 1, 7, 0, 2, invalidFlags},
      {"time 2^63", 4, 1, 8, 1ull << 63, 0, invalidPresentationTime},
      {"4 bytes", 4, 1, 9, 0, 0, std::nullopt},
      {"960 bytes", 960, 1, 10, 0, 0, std::nullopt},
      {"sequence 2^64-2", 4, 1, maxU64 - 1, (1ull << 63) - 1, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    Bytes samples(c.bytes, 0x11);
    EXPECT_EQ(errorOf([&] { host.seal(samples, c.streamID, c.sequence, c.time, ProgramAudioPacketFlags{c.flags}); }),
              c.error)
        << c.why;
  }
}

// One frame is 4 + 52 = 56 bytes; 240 frames reach maximumSerializedSize, which the length test
// below fixes at 1012.
TEST_F(ProgramAudioProtectorTest, SealedSizesMatchTheFrameCount) {
  ProgramAudioPacket smallest = host.seal(pcm(1), 1, 1, 0, {});
  EXPECT_EQ(smallest.header.frameCount, 1);
  EXPECT_EQ(smallest.serialized().size(), 56u);
  ProgramAudioPacket largest = host.seal(pcm(240), 1, 2, 0, {});
  EXPECT_EQ(largest.header.frameCount, 240);
  EXPECT_EQ(largest.serialized().size(), ProgramAudioPacket::maximumSerializedSize);
}

// Repeating or lowering a sequence is refused for any stream. The refused 3-byte seal at 6 leaves
// 6 usable, and jumping from 6 to 9 is allowed.
TEST_F(ProgramAudioProtectorTest, ASequenceIsNeverSealedTwice) {
  host.seal(pcm(1), 1, 5, 0, {});
  EXPECT_EQ(errorOf([&] { host.seal(pcm(1), 1, 5, 0, {}); }), ProgramAudioError::invalidSequence);
  EXPECT_EQ(errorOf([&] { host.seal(pcm(1), 2, 5, 0, {}); }), ProgramAudioError::invalidSequence)
      << "the stream id is not part of the nonce";
  EXPECT_EQ(errorOf([&] { host.seal(pcm(1), 1, 4, 0, {}); }), ProgramAudioError::invalidSequence);
  // A refused seal consumes no sequence.
  EXPECT_EQ(errorOf([&] { host.seal(Bytes(3), 1, 6, 0, {}); }), ProgramAudioError::invalidPayloadLength);
  EXPECT_EQ(errorOf([&] { host.seal(pcm(1), 1, 6, 0, {}); }), std::nullopt);
  EXPECT_EQ(errorOf([&] { host.seal(pcm(1), 1, 9, 0, {}); }), std::nullopt) << "gaps are allowed";
}

TEST_F(ProgramAudioProtectorTest, KeyAndNonceFollowTheSharedConstants) {
  // Host and speaker builds must agree on these bytes; pin them.
  EXPECT_EQ(hex(ProgramAudioPacketProtector::nonce(0x0102030405060708)), "515650410102030405060708");
  // Reopens a sealed packet without the protector to pin the scheme. The key is derived through
  // HKDF-SHA256 from the session key, the token and a fixed label, and the nonce comes from the
  // sequence alone. Ciphertext and tag are joined, and the serialized header is passed in so
  // header edits break authentication. The pinned nonce shows its last 8 bytes are the sequence in
  // big-endian order.
  Bytes samples = pcm(3);
  ProgramAudioPacket packet = host.seal(samples, 9, 77, 123, {});
  platform::SymmetricKey expectedKey =
      platform::hkdfSha256Key(sessionKey(0x42).view(), token(0xA5), asBytes("quorvex.program-audio.packet.v1"));
  Bytes combined = packet.encryptedPayload;
  combined.insert(combined.end(), packet.authenticationTag.begin(), packet.authenticationTag.end());
  auto opened = platform::chachaOpenCombined(expectedKey, ProgramAudioPacketProtector::nonce(77), combined,
                                             packet.header.serialized());
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, samples);
}

// Only a 16-byte token is accepted. A different token or key cannot open another protector's
// packet, and each protector keeps its own sequence mark.
TEST(ProgramAudioPacketProtector, TokenMustBeSixteenBytesAndSeparatesSessions) {
  for (std::size_t size : {0u, 15u, 17u}) {
    EXPECT_EQ(errorOf([&] { ProgramAudioPacketProtector(sessionKey(1), token(2, size)); }),
              ProgramAudioError::invalidSessionToken)
        << size;
  }
  ProgramAudioPacketProtector first(sessionKey(1), token(2));
  ProgramAudioPacketProtector second(sessionKey(1), token(3));
  ProgramAudioPacketProtector otherKey(sessionKey(9), token(2));
  ProgramAudioPacket packet = first.seal(pcm(10), 1, 1, 0, {});
  EXPECT_EQ(errorOf([&] { second.open(packet); }), ProgramAudioError::authenticationFailed);
  EXPECT_EQ(errorOf([&] { otherKey.open(packet); }), ProgramAudioError::authenticationFailed);
  EXPECT_EQ(errorOf([&] { first.seal(pcm(1), 1, 1, 0, {}); }), ProgramAudioError::invalidSequence);
  EXPECT_EQ(errorOf([&] { second.seal(pcm(1), 1, 1, 0, {}); }), std::nullopt) << "marks are per protector";
}

// Opening rejects a tag that is not 16 bytes, a payload that disagrees with the header's length,
// or a broken header rule before it tries to authenticate. A payload length error is reported
// ahead of a tag length error. Edits that keep the header valid fail authentication because the
// header is bound to the seal.
TEST_F(ProgramAudioProtectorTest, OpeningChecksThePacketBeforeTheTag) {
  ProgramAudioPacket packet = host.seal(pcm(8), 3, 40, 1000, {});
  struct Case {
    const char* why;
    std::function<void(ProgramAudioPacket&)> edit;
    ProgramAudioError error;
  };
  using enum ProgramAudioError;
  const Case cases[] = {
      {"15-byte tag", [](ProgramAudioPacket& p) { p.authenticationTag.pop_back(); }, invalidAuthenticationTag},
      {"17-byte tag", [](ProgramAudioPacket& p) { p.authenticationTag.push_back(0); }, invalidAuthenticationTag},
      {"payload shorter than its length", [](ProgramAudioPacket& p) { p.encryptedPayload.pop_back(); },
       invalidPayloadLength},
      {"payload error before tag error",
       [](ProgramAudioPacket& p) { p.encryptedPayload.pop_back(), p.authenticationTag.clear(); },
       invalidPayloadLength},
      {"another sequence", [](ProgramAudioPacket& p) { p.header.sequence = 41; }, authenticationFailed},
      {"another presentation time", [](ProgramAudioPacket& p) { p.header.presentationTimeNanoseconds++; },
       authenticationFailed},
      {"another stream", [](ProgramAudioPacket& p) { p.header.streamID = 4; }, authenticationFailed},
      {"the flag set", [](ProgramAudioPacket& p) { p.header.flags = ProgramAudioPacketFlags::discontinuity; },
       authenticationFailed},
      {"a header rule broken", [](ProgramAudioPacket& p) { p.header.streamID = 0; }, invalidStreamID},
      {"frames changed with length", [](ProgramAudioPacket& p) { p.header.frameCount = 7; }, invalidPayloadLength},
  };
  for (const Case& c : cases) {
    // Each row edits its own copy, so the sealed original stays intact for the next case.
    ProgramAudioPacket edited = packet;
    c.edit(edited);
    EXPECT_EQ(errorOf([&] { speaker.open(edited); }), c.error) << c.why;
  }
}

// Every single-bit flip of a sealed datagram is refused, by the reader when
// it breaks a header rule and by authentication otherwise.
TEST_F(ProgramAudioProtectorTest, EveryBitFlipOfADatagramIsRefused) {
  // Sealed with flags 0 and 240 frames, so the stream 0x0305, time and sequence values each have
  // several set bits and no single flip can turn them into 0 or the top sequence.
  ProgramAudioPacketHeader h = validHeader();
  ProgramAudioPacket packet =
      host.seal(pcm(240), h.streamID, h.sequence, h.presentationTimeNanoseconds, ProgramAudioPacketFlags{});
  const Bytes datagram = packet.serialized();
  ASSERT_EQ(speaker.open(ProgramAudioPacket::fromSerialized(datagram)), pcm(240));

  using enum ProgramAudioError;
  // Maps a flipped byte offset and bit to the error the reader or the authentication step must
  // report.
  auto expected = [](std::size_t offset, int bit, const Bytes& flipped) -> ProgramAudioError {
    if (offset < 4) return invalidMagic;
    if (offset == 4) return unsupportedVersion;
    if (offset == 31 || offset == 34 || offset == 35) return invalidFormat;
    // Flags start at 0: flipping bit 0 gives 1, which is still a valid value, so only
    // authentication can catch it; any other bit gives a value above 1.
    if (offset == 5) return bit == 0 ? authenticationFailed : invalidFlags;
    // Bit 7 of byte 16 is the top bit of the time, making it at least 2^63.
    if (offset == 16 && bit == 7) return invalidPresentationTime;
    if ((offset >= 24 && offset < 28) || offset == 30) return invalidFormat;
    // Frame count 240 is 0x00F0, so one flip can give more than 240 (invalidFrameCount) or a
    // smaller count that disagrees with the 960-byte length.
    if (offset == 28 || offset == 29) {
      std::uint16_t frames = readBigEndianUInt16(flipped, 28);
      return frames == 0 || frames > 240 ? invalidFrameCount : invalidPayloadLength;
    }
    if (offset == 32 || offset == 33) return invalidPayloadLength;
    return authenticationFailed;  // stream, sequence, time, payload, tag
  };
  // Covers all 1012 * 8 single-bit flips; ASSERT stops at the first mismatch so one bad offset
  // does not flood the output.
  for (std::size_t offset = 0; offset < datagram.size(); ++offset) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes flipped = datagram;
      flipped[offset] ^= static_cast<std::uint8_t>(1u << bit);
      auto error = errorOf([&] { speaker.open(ProgramAudioPacket::fromSerialized(flipped)); });
      ASSERT_EQ(error, expected(offset, bit, flipped)) << "offset " << offset << " bit " << bit;
    }
  }
}

// A datagram must be exactly 36 + payloadLength + 16 bytes and at most 1012. The length is checked
// before the header is parsed, which is why 1013 bytes of 0xFF report invalidPayloadLength and not
// invalidMagic.
TEST(ProgramAudioPacket, DatagramLengthRules) {
  ProgramAudioPacketProtector host(sessionKey(5), token(6));
  const Bytes full = host.seal(pcm(240), 1, 1, 0, {}).serialized();
  ASSERT_EQ(full.size(), 1012u);
  EXPECT_EQ(ProgramAudioPacket::fromSerialized(full).header.payloadLength, 960);

  struct Case {
    const char* why;
    Bytes datagram;
    ProgramAudioError error;
  };
  Bytes tooLong = full;
  tooLong.push_back(0);
  Bytes tooLongGarbage(1013, 0xFF);
  Bytes oneShort = full;
  // Erasing at 36 drops the first payload byte, leaving the datagram one byte shorter than its
  // header claims.
  oneShort.erase(oneShort.begin() + 36);
  Bytes headerOnly(full.begin(), full.begin() + 36);
  Bytes wrongHeaderLength = full;
  // 956 no longer matches the 240 frames, so the header's own length rule rejects the datagram
  // even though its total size is consistent.
  storeBigEndian(&wrongHeaderLength[32], std::uint16_t{956});
  using enum ProgramAudioError;
  const Case cases[] = {
      {"1013 bytes", tooLong, invalidPayloadLength},
      {"1013 garbage bytes: length first", tooLongGarbage, invalidPayloadLength},
      {"35 bytes", Bytes(full.begin(), full.begin() + 35), packetTooSmall},
      {"payload one byte short", oneShort, invalidPayloadLength},
      {"header alone", headerOnly, invalidPayloadLength},
      {"header rule on length", wrongHeaderLength, invalidPayloadLength},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { ProgramAudioPacket::fromSerialized(c.datagram); }), c.error) << c.why;
  }
}

// Generated tokens are 16 bytes, two calls differ, and a protector accepts the result.
TEST(ProgramAudioSessionToken, IsSixteenFreshRandomBytes) {
  Bytes a = ProgramAudioSessionToken::generate(), b = ProgramAudioSessionToken::generate();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  EXPECT_NO_THROW(ProgramAudioPacketProtector(sessionKey(1), a));
}

TEST(ProgramAudioSignalDetector, FindsTheFirstSampleAtTheThreshold) {
  // Encodes one stereo frame as two little-endian 16-bit samples.
  auto frame = [](std::int16_t left, std::int16_t right) {
    auto l = static_cast<std::uint16_t>(left), r = static_cast<std::uint16_t>(right);
    return Bytes{static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(r),
                 static_cast<std::uint8_t>(r >> 8)};
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* why;
    Bytes data;
    std::uint16_t threshold;
    bool signal;
  };
  // A frame contains signal when any sample's magnitude reaches the threshold. The magnitude of
  // -32768 is 32768, so the value does not overflow. A threshold of 0 never reports signal, and
  // data whose length is not a multiple of 4 bytes is rejected outright. The 32 and 31 rows place
  // the default threshold at 32.
  const Case cases[] = {
      {"-32768 has magnitude 32768", join(frame(0, 0), frame(0, -32768)), 32768, true},
      {"32767 is below 32768", frame(32767, 0), 32768, false},
      {"threshold 0", frame(1000, 1000), 0, false},
      {"empty", {}, 1, false},
      {"6 bytes whatever the samples", Bytes{0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}, 1, false},
      {"silence", join(frame(0, 0), frame(0, 0)), 1, false},
      {"negative at the default threshold", frame(0, -32), ProgramAudioSignalDetector::defaultThreshold, true},
      {"just below the default threshold", frame(31, -31), ProgramAudioSignalDetector::defaultThreshold, false},
      {"little-endian: 0x0100 is 256", Bytes{0x00, 0x01, 0, 0}, 256, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramAudioSignalDetector::containsSignal(c.data, c.threshold), c.signal) << c.why;
  }
}

// Pins raw enum values and the case name returned by what(), so the error cases cannot be
// reordered or renamed unnoticed.
TEST(ProgramAudioError, CasesKeepTheirOrderAndNames) {
  EXPECT_EQ(static_cast<int>(ProgramAudioError::packetTooSmall), 0);
  EXPECT_EQ(static_cast<int>(ProgramAudioError::invalidConfiguration), 12);
  EXPECT_EQ(static_cast<int>(ProgramAudioError::sequenceExhausted), 14);
  EXPECT_STREQ(Failure<ProgramAudioError>(ProgramAudioError::authenticationFailed).what(), "authenticationFailed");
}

}  // namespace
}  // namespace quorvex
