// label: protocol
#include "core/pairing/pairing_records.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;

// Fills `count` bytes with `first`, `first + 1` and so on. The uint8 cast wraps past 0xFF back to
// 0, so `counting(0x20, 32)` gives 0x20 through 0x3F.
Bytes counting(std::uint8_t first, std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// The UUID is parsed from lower-case text, yet the golden canonical form below shows it in upper
// case. So the canonical output does not depend on the case of the text it was read from.
DeviceID sampleDevice() { return DeviceID{*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")}; }

// Its nonce encodes to base64 that contains "/".
PairingHello sampleHello() {
  Bytes nonce = counting(0, 32);
  nonce[0] = 0xFB;
  nonce[1] = 0xFF;
  nonce[2] = 0xBF;
  // The non-ASCII device name checks that canonicalJSON writes UTF-8 as raw bytes rather than as
  // escapes.
  return PairingHello{33, SessionRole::host, sampleDevice(), "거실 수신기", nonce, counting(0x20, 32)};
}

TrustedResumptionProof sampleProof() {
  return TrustedResumptionProof{33, SessionRole::receiver, counting(1, 32), counting(2, 64)};
}

// Returns true only when decoding `text` as the type of `typeTag` throws
// `Failure<json::JsonError>`. The tag's value is never read, and any other exception passes
// through to the test.
bool readFails(std::string_view text, auto typeTag) {
  try {
    json::decode<decltype(typeTag)>(text);
    return false;
  } catch (const Failure<json::JsonError>&) {
    return true;
  }
}

// Both ends hash these exact bytes. Any change in key order, escaping, UUID case or name encoding
// would change the hash and break agreement between them.
TEST(PairingHelloCanonicalForm, MatchesTheGoldenBytesThatBothEndsHash) {
  // Keys sorted at both levels, "/" unescaped in the base64 texts, the UUID in
  // upper case and the name as raw UTF-8.
  constexpr std::string_view golden =
      R"({"deviceID":{"rawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"deviceName":"거실 수신기",)"
      R"("ephemeralPublicKey":"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=",)"
      R"("nonce":"+/+/AwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","protocolVersion":33,"role":"host"})";
  EXPECT_EQ(sampleHello().canonicalJSON(), golden);
  // A hello read from another member order and lower-case UUID text hashes the same.
  auto reread = json::decode<PairingHello>(
      R"({"role":"host","protocolVersion":33,"nonce":"+/+/AwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
      R"("ephemeralPublicKey":"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=","deviceName":"거실 수신기",)"
      R"("deviceID":{"rawValue":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}})");
  // Decoding normalises the member order and the UUID text, so the re-encoded output equals the
  // golden string byte for byte.
  EXPECT_EQ(reread.canonicalJSON(), golden);
}

TEST(PairingHelloCanonicalForm, KeepsTheNameBytesAsReceived) {
  // Canonically equivalent names make equal records but must hash as sent.
  PairingHello composed = sampleHello(), decomposed = sampleHello();
  composed.deviceName = "caf\xC3\xA9";
  decomposed.deviceName = "cafe\xCC\x81";
  // The two names hold different bytes but compare equal, so record equality alone cannot show
  // that the hashed form kept each sender's bytes.
  EXPECT_EQ(composed, decomposed);
  EXPECT_NE(composed.canonicalJSON(), decomposed.canonicalJSON());
}

TEST(PairingRecordsJson, SessionRoleTextsMatchExactly) {
  EXPECT_EQ(json::enumRawText(SessionRole::host), "host");
  EXPECT_EQ(json::enumRawText(SessionRole::receiver), "receiver");
  EXPECT_EQ(json::enumFromRawText<SessionRole>("receiver"), SessionRole::receiver);
  // Each text either differs only in letter case from a valid role or is not a role at all. Every
  // one must be refused both by `enumFromRawText` and by a full decode, where the empty
  // `authenticationTag` leaves the role as the only bad value.
  for (std::string_view text : {"Host", "RECEIVER", "", "guest"}) {
    EXPECT_FALSE(json::enumFromRawText<SessionRole>(text).has_value()) << text;
    EXPECT_TRUE(readFails(R"({"role":")" + std::string(text) + R"(","authenticationTag":""})", PairingConfirmation{}))
        << text;
  }
}

TEST(PairingRecordsJson, AbsentProofIsOmittedAndNullReadsAsAbsent) {
  // With no proof, the `proof` key is left out entirely rather than written as null.
  EXPECT_EQ(json::encode(TrustedResumptionRequest{33, std::nullopt}), R"({"protocolVersion":33})");
  auto request = json::decode<TrustedResumptionRequest>(R"({"protocolVersion":33,"proof":null})");
  EXPECT_FALSE(request.proof.has_value());

  // The round trip with a proof present checks that the nested proof survives encode and decode
  // unchanged.
  TrustedResumptionResponse accepted{33, true, sampleProof()};
  EXPECT_EQ(json::decode<TrustedResumptionResponse>(json::encode(accepted)), accepted);
  TrustedResumptionResponse withoutProof = accepted;
  withoutProof.proof.reset();
  // The optional takes part in equality, so present and absent proofs compare unequal.
  EXPECT_NE(accepted, withoutProof);
}

TEST(PairingRecordsJson, RefusedPINResponseCarriesAnEmptyTag) {
  // A refused response carries an empty tag, which is still written as the key `authenticationTag`
  // with an empty string.
  PairingPINResponse refused{33, SessionRole::receiver, false, {}};
  Json written = json::toJson(refused);
  EXPECT_EQ(written["accepted"], false);
  EXPECT_EQ(written["authenticationTag"], "");
  EXPECT_TRUE(json::fromJson<PairingPINResponse>(written).authenticationTag.empty());
}

TEST(PairingRecordsJson, UnversionedRecordsIgnoreAVersionKey) {
  PairingConfirmation confirmation{SessionRole::receiver, counting(9, 32)};
  IdentityClaim claim{SessionRole::host, counting(1, 32), counting(2, 64), counting(3, 32)};
  EXPECT_FALSE(json::toJson(confirmation).contains("protocolVersion"));
  EXPECT_FALSE(json::toJson(claim).contains("protocolVersion"));
  Json versioned = json::toJson(confirmation);
  // Reading ignores an extra `protocolVersion` key whatever its value, 33 here and 7 below, so
  // these unversioned records compare equal to the originals.
  versioned["protocolVersion"] = 33;
  EXPECT_EQ(json::fromJson<PairingConfirmation>(versioned), confirmation);
  versioned = json::toJson(claim);
  versioned["protocolVersion"] = 7;
  EXPECT_EQ(json::fromJson<IdentityClaim>(versioned), claim);
}

TEST(PairingRecordsJson, ReadingLeavesWidthsAndVersionsToTheHandshake) {
  PairingHello shortNonce = sampleHello();
  shortNonce.nonce = counting(0, 16);
  shortNonce.protocolVersion = 32;
  // A 16-byte nonce and version 32 decode without error, so the codec checks neither nonce width
  // nor protocol version.
  EXPECT_EQ(json::decode<PairingHello>(json::encode(shortNonce)), shortNonce);
}

TEST(PairingRecordsJson, RefusesMissingKeysMistypedValuesAndBadBase64) {
  const Json valid = json::toJson(PairingCommitment{33, SessionRole::receiver, counting(0, 32)});
  struct Case {
    const char* key;
    Json value;  // null here stands for "remove the key"
  };
  // Each case breaks one key. The values are a string where a number belongs, a fraction, one more
  // than the largest int64, the three-character "AAE" that is not a whole base64 group, a number
  // where base64 text belongs, and a number for the role.
  const Case cases[] = {
      {"protocolVersion", nullptr}, {"role", nullptr},     {"digest", nullptr},
      {"protocolVersion", "33"},    {"protocolVersion", 1.5}, {"protocolVersion", 9223372036854775808ull},
      {"digest", "AAE"},            {"digest", 17},        {"role", 1},
  };
  for (const Case& c : cases) {
    Json changed = valid;
    if (c.value.is_null()) {
      changed.erase(c.key);
    } else {
      changed[c.key] = c.value;
    }
    // The failing JSON is printed so a case that unexpectedly decodes can be identified.
    EXPECT_THROW(json::fromJson<PairingCommitment>(changed), Failure<json::JsonError>) << changed.dump();
  }
}

TEST(PairingRecordsEquality, ComparesEveryField) {
  PairingHello a = sampleHello(), b = sampleHello();
  EXPECT_EQ(a, b);
  // Flipping one bit in the last nonce byte must break equality, which shows the whole byte array
  // is compared.
  b.nonce[31] ^= 1;
  EXPECT_NE(a, b);
  b = sampleHello();
  b.role = SessionRole::receiver;
  EXPECT_NE(a, b);
  TrustedResumptionProof proof = sampleProof(), other = sampleProof();
  other.signature.back() ^= 0x80;
  // Proofs inside optionals are compared by value, so a single bit flipped in the signature
  // separates the requests.
  EXPECT_NE((TrustedResumptionRequest{33, proof}), (TrustedResumptionRequest{33, other}));
  EXPECT_EQ((TrustedResumptionRequest{33, std::nullopt}), (TrustedResumptionRequest{33, std::nullopt}));
}

}  // namespace
}  // namespace quorvex
