// label: device-model
#include "core/devices/cursor_datagram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/codec/byte_fields.h"
#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using E = CursorPacketError;
using platform::SymmetricKey;
// The largest 64-bit sequence, which packet validation, sealing and the sequence filter all
// refuse.
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

// Fills 32 key bytes with first, first + 1, and so on (wrapping as uint8), so keyFrom(0x00) and
// keyFrom(0x01) give two distinct keys.
SymmetricKey keyFrom(std::uint8_t first) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return SymmetricKey(bytes);
}
const SymmetricKey kVideoKey = keyFrom(0x00);
// A 16-byte session token; lengths 0, 15, 17 and 32 are refused in WrongLengthsAndTokens.
const Bytes kToken{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// Parses two hex digits at a time; a trailing odd digit is ignored, and std::stoi throws on
// anything that is not hex.
Bytes hex(std::string_view text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Turns a fixed-size array such as a serialized or sealed packet into Bytes so it can be compared
// with hex().
template <std::size_t N>
Bytes toBytes(const std::array<std::uint8_t, N>& array) {
  return Bytes(array.begin(), array.end());
}

// Returns the CursorPacketError carried by a thrown Failure<E>, or nullopt when the action
// finishes; exceptions of any other type still propagate.
std::optional<E> errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Runs both the variant-returning tryOpen and the throwing open on the same datagram, checks that
// they report the same outcome and returns the error, if any.
std::optional<E> openError(const CursorPacketProtector& protector, ByteView datagram) {
  const auto result = protector.tryOpen(datagram);
  const std::optional<E> error = errorOf([&] { protector.open(datagram); });
  if (const auto* failure = std::get_if<E>(&result)) {
    EXPECT_EQ(error, *failure) << "open and tryOpen disagree";
    return *failure;
  }
  EXPECT_EQ(error, std::nullopt) << "open and tryOpen disagree";
  return std::nullopt;
}

// Seals any plaintext, valid or not, the way a sender holding the cursor key
// would: how an authentic datagram with bad contents comes about.
CursorPacketProtector::Sealed sealUnchecked(const CursorPacket& packet) {
  // Derives the cursor key by HKDF-SHA256 from the video key with the token as salt and the
  // protector's label as info, the same derivation the known-answer test describes.
  const SymmetricKey key =
      platform::hkdfSha256Key(kVideoKey.view(), kToken, asBytes(CursorPacketProtector::keyLabel));
  const CursorPacket::Serialized plaintext = packet.serialized();
  // The first 8 plaintext bytes travel in the clear as the header and are passed as associated
  // data, so they are authenticated without being encrypted.
  const ByteView header(plaintext.data(), 8);
  // Encrypts the remaining 20 bytes under the nonce built from the packet's sequence; the combined
  // output holds the ciphertext followed by the 16-byte ChaCha20-Poly1305 tag.
  const Bytes body = platform::chachaSealCombined(key, CursorPacketProtector::nonce(packet.sequence),
                                                  ByteView(plaintext).subspan(8), header);
  // Header then body fill the 44-byte datagram (8 + 20 + 16); no validation runs, which lets tests
  // seal packets that seal() would refuse.
  CursorPacketProtector::Sealed sealed{};
  std::copy(header.begin(), header.end(), sealed.begin());
  std::copy(body.begin(), body.end(), sealed.begin() + 8);
  return sealed;
}

// The expected bytes pin the 28-byte plaintext field by field, so any change in field order, width
// or byte order fails here.
TEST(CursorPacketLayout, KnownAnswerPlaintext) {
  const CursorPacket packet(1, 1.0f, 2.0f, CursorPointerType::arrow, 0.5);
  EXPECT_EQ(toBytes(packet.serialized()), hex("0000000000000001"
                                             "3F800000"
                                             "40000000"
                                             "00000000"
                                             "3FE0000000000000"));
  EXPECT_EQ(CursorPacket::fromSerialized(packet.serialized()), packet);
  // A raw pointer type of 0 builds the same packet as CursorPointerType::arrow.
  EXPECT_EQ(packet, CursorPacket(1, 1.0f, 2.0f, 0u, 0.5));
}

// Validation checks the sequence, then the coordinates, then the pointer type, then the timestamp;
// rows with several bad fields show that the earliest check decides the error.
TEST(CursorPacketValidation, ChecksInOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double denormal = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* name;
    CursorPacket packet;
    std::optional<E> expected;
  };
  const Case cases[] = {
      {"sequence 0", CursorPacket(0, 0, 0, 0u, 0), std::nullopt},
      {"sequence all ones - 1", CursorPacket(kAllOnes - 1, 0, 0, 0u, 0), std::nullopt},
      {"negative x", CursorPacket(1, -12.5f, -3, 0u, 0), std::nullopt},
      {"hidden", CursorPacket(1, 0, 0, 4294967295u, 0), std::nullopt},
      {"operationNotAllowed", CursorPacket(1, 0, 0, 6u, 0), std::nullopt},
      {"negative zero time", CursorPacket(1, 0, 0, 0u, -0.0), std::nullopt},
      {"subnormal time", CursorPacket(1, 0, 0, 0u, denormal), std::nullopt},
      {"large time", CursorPacket(1, 0, 0, 0u, 1e300), std::nullopt},
      {"sequence all ones before everything", CursorPacket(kAllOnes, nan, nan, 7u, -1), E::invalidSequence},
      {"infinite x", CursorPacket(1, inf, 0, 7u, -1), E::invalidCoordinate},
      {"NaN y", CursorPacket(1, 0, nan, 0u, 0), E::invalidCoordinate},
      {"type 7", CursorPacket(1, 0, 0, 7u, -1), E::invalidCursorType},
      {"type all ones - 1", CursorPacket(1, 0, 0, 4294967294u, 0), E::invalidCursorType},
      {"negative subnormal time", CursorPacket(1, 0, 0, 0u, -denormal), E::invalidTimestamp},
      {"negative time", CursorPacket(1, 0, 0, 0u, -1), E::invalidTimestamp},
      {"infinite time", CursorPacket(1, 0, 0, 0u, std::numeric_limits<double>::infinity()), E::invalidTimestamp},
      {"NaN time", CursorPacket(1, 0, 0, 0u, std::numeric_limits<double>::quiet_NaN()), E::invalidTimestamp},
  };
  for (const Case& c : cases) {
    // serialized() builds bytes even for invalid packets, so fromSerialized can be checked to
    // report the same error that validate does.
    EXPECT_EQ(errorOf([&] { c.packet.validate(); }), c.expected) << c.name;
    const CursorPacket::Serialized bytes = c.packet.serialized();
    EXPECT_EQ(errorOf([&] { CursorPacket::fromSerialized(bytes); }), c.expected) << c.name << " parsed";
  }
}

// Any length other than 28 is refused, including 44, the size of a sealed datagram.
TEST(CursorPacketLayout, PlaintextMustBeExactly28Bytes) {
  const CursorPacket::Serialized valid = CursorPacket(1, 0, 0, 0u, 0).serialized();
  for (std::size_t size : {0, 1, 27, 29, 44}) {
    Bytes bytes(valid.begin(), valid.end());
    bytes.resize(size);
    EXPECT_EQ(errorOf([&] { CursorPacket::fromSerialized(bytes); }), E::invalidByteCount) << size;
  }
}

// Pointer types encode in JSON as their raw numbers; names, negative values, 7 and values beyond
// 32 bits are refused, and pointerType() gives nullopt for an unknown raw value such as 8.
TEST(CursorPointerTypes, RawValuesAndJson) {
  EXPECT_EQ(json::allCases<CursorPointerType>().size(), 8u);
  EXPECT_EQ(json::allCases<CursorPointerType>().back(), CursorPointerType::hidden);
  EXPECT_EQ(json::encode(CursorPointerType::hidden), "4294967295");
  EXPECT_EQ(json::decode<CursorPointerType>("6"), CursorPointerType::operationNotAllowed);
  for (const char* text : {"7", "-1", "4294967296", "\"arrow\""}) {
    EXPECT_THROW(json::decode<CursorPointerType>(text), Failure<json::JsonError>) << text;
  }
  EXPECT_EQ(CursorPacket(1, 0, 0, 4294967295u, 0).pointerType(), CursorPointerType::hidden);
  EXPECT_EQ(CursorPacket(1, 0, 0, 3u, 0).pointerType(), CursorPointerType::crosshair);
  EXPECT_EQ(CursorPacket(1, 0, 0, 8u, 0).pointerType(), std::nullopt);
}

// Fixed key, token and packet give one exact datagram, so the key derivation, nonce layout and
// cipher are all checked against an outside result.
TEST(CursorPacketProtection, KnownAnswerSealedDatagram) {
  // Derived and sealed independently of this code base (HKDF-SHA256 with the
  // token as salt and the label as info; nonce "QVC1" and the sequence).
  const CursorPacketProtector protector(kVideoKey, kToken);
  const CursorPacket packet(1, 1.0f, 2.0f, CursorPointerType::arrow, 0.5);
  const CursorPacketProtector::Sealed sealed = protector.seal(packet);
  EXPECT_EQ(toBytes(sealed), hex("0000000000000001"
                                 "542cb2ac4884dc855f229b45208e53a52ab669ba"
                                 "97219e0cc0b165f8fd286eb65a30e94d"));
  EXPECT_EQ(protector.open(sealed), packet);
  // The nonce is the fixed 4-byte prefix followed by the 8-byte sequence, 12 bytes in all.
  EXPECT_EQ(toBytes(CursorPacketProtector::nonce(0x0102030405060708)), hex("51564331" "0102030405060708"));
}

// Boundary packets (sequence 0, the largest allowed sequence, extreme coordinates, the hidden
// type, negative-zero time) must seal to 44 bytes with the plaintext header in front, open back
// unchanged, and match sealUnchecked byte for byte.
TEST(CursorPacketProtection, SealsAndOpensTheWholeValidRange) {
  const CursorPacketProtector protector(kVideoKey, kToken);
  for (const CursorPacket& packet :
       {CursorPacket(0, 0, 0, 0u, 0), CursorPacket(kAllOnes - 1, -1e30f, 3e38f, 4294967295u, 1e9),
        CursorPacket(77, -12.5f, 0.25f, CursorPointerType::iBeam, -0.0)}) {
    const auto sealed = protector.seal(packet);
    EXPECT_EQ(sealed.size(), 44u);
    const CursorPacket::Serialized plaintext = packet.serialized();
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 8), Bytes(plaintext.begin(), plaintext.begin() + 8));
    EXPECT_EQ(openError(protector, sealed), std::nullopt);
    EXPECT_EQ(protector.open(sealed), packet);
    EXPECT_EQ(toBytes(sealUnchecked(packet)), toBytes(sealed));
  }
  // Sealing validates first, so a packet with an invalid sequence or pointer type is never sent.
  EXPECT_EQ(errorOf([&] { protector.seal(CursorPacket(kAllOnes, 0, 0, 0u, 0)); }), E::invalidSequence);
  EXPECT_EQ(errorOf([&] { protector.seal(CursorPacket(1, 0, 0, 9u, 0)); }), E::invalidCursorType);
}

// Every one of the 44 × 8 = 352 single-bit flips, in the clear header as well as in the body, must
// fail authentication rather than yield a packet or a content error.
TEST(CursorPacketProtection, EverySingleBitFlipIsRefused) {
  const CursorPacketProtector protector(kVideoKey, kToken);
  const auto sealed = protector.seal(CursorPacket(0x1234, 640, 480, CursorPointerType::pointingHand, 12.5));
  int flips = 0;
  for (std::size_t byte = 0; byte < sealed.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      auto damaged = sealed;
      damaged[byte] ^= static_cast<std::uint8_t>(1u << bit);
      EXPECT_EQ(openError(protector, damaged), E::authenticationFailed) << "byte " << byte << " bit " << bit;
      ++flips;
    }
  }
  EXPECT_EQ(flips, 352);
}

// The token is the salt of the key derivation, so flipping one token bit or using a different
// video key gives another key and the datagram no longer authenticates.
TEST(CursorPacketProtection, AnotherTokenOrKeyDoesNotAuthenticate) {
  const auto sealed = CursorPacketProtector(kVideoKey, kToken).seal(CursorPacket(9, 1, 2, 0u, 3));
  Bytes otherToken = kToken;
  otherToken[15] ^= 1;
  EXPECT_EQ(openError(CursorPacketProtector(kVideoKey, otherToken), sealed), E::authenticationFailed);
  EXPECT_EQ(openError(CursorPacketProtector(keyFrom(0x01), kToken), sealed), E::authenticationFailed);
}

// When a datagram authenticates but its contents are invalid, open reports the content error, not
// authenticationFailed.
TEST(CursorPacketProtection, AuthenticBadContentsReportTheContentError) {
  const CursorPacketProtector protector(kVideoKey, kToken);
  struct Case {
    const char* name;
    CursorPacket packet;
    E expected;
  };
  const Case cases[] = {
      {"all-ones header", CursorPacket(kAllOnes, 0, 0, 0u, 0), E::invalidSequence},
      {"NaN x", CursorPacket(3, std::numeric_limits<float>::quiet_NaN(), 0, 0u, 0), E::invalidCoordinate},
      {"type 7", CursorPacket(3, 0, 0, 7u, 0), E::invalidCursorType},
      {"negative time", CursorPacket(3, 0, 0, 0u, -0.001), E::invalidTimestamp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openError(protector, sealUnchecked(c.packet)), c.expected) << c.name;
  }
}

// Datagrams of any length but 44 are refused before decryption, a bare 8-byte header included; a
// token of the wrong length fails when the protector is constructed.
TEST(CursorPacketProtection, WrongLengthsAndTokens) {
  const CursorPacketProtector protector(kVideoKey, kToken);
  const auto sealed = protector.seal(CursorPacket(1, 0, 0, 0u, 0));
  for (std::size_t size : {0, 8, 43, 45, 88}) {
    Bytes datagram(sealed.begin(), sealed.end());
    datagram.resize(size);
    EXPECT_EQ(openError(protector, datagram), E::invalidByteCount) << size;
  }
  for (std::size_t size : {0, 15, 17, 32}) {
    const Bytes token(size, 0xA0);
    EXPECT_EQ(errorOf([&] { CursorPacketProtector p(kVideoKey, token); }), E::invalidSessionToken) << size;
  }
}

// accept takes only sequences strictly above the last accepted one and updates the last value only
// on acceptance; the largest sequence is always refused, and reset clears the last value so 0 is
// accepted again.
TEST(CursorSequenceFilterWalk, AcceptsOnlyIncreasingSequences) {
  CursorSequenceFilter filter;
  struct Step {
    std::optional<std::uint64_t> accept;  // nullopt: reset
    bool accepted;
    std::optional<std::uint64_t> lastAfter;
  };
  const Step walk[] = {
      {kAllOnes, false, std::nullopt},
      {5, true, 5},
      {5, false, 5},
      {4, false, 5},
      {6, true, 6},
      {std::nullopt, true, std::nullopt},
      {1, true, 1},
      {0, false, 1},
      {kAllOnes - 1, true, kAllOnes - 1},
      {kAllOnes, false, kAllOnes - 1},
      {2, false, kAllOnes - 1},
      {std::nullopt, true, std::nullopt},
      {0, true, 0},
      {0, false, 0},
  };
  int index = 0;
  for (const Step& step : walk) {
    if (step.accept) {
      EXPECT_EQ(filter.accept(*step.accept), step.accepted) << "step " << index;
    } else {
      filter.reset();
    }
    EXPECT_EQ(filter.lastReceivedSequence, step.lastAfter) << "step " << index;
    ++index;
  }
}

}  // namespace
}  // namespace quorvex
