// label: pairing-crypto
#include "core/pairing/pairing_context.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/pairing/pairing_error.h"
#include "platform/unicode.h"
#include "tests/core/pairing/pairing_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace pairing_test;

TEST(PairingHandshakeVectors, FixedHellosGiveTheGoldenCommitmentAndTranscriptHash) {
  // The golden hash is the SHA-256 of the golden JSON, which pins the hashed
  // bytes: sorted keys, "/" unescaped, upper-case UUIDs, raw UTF-8 names.
  ASSERT_EQ(bytesOf(platform::sha256(asBytes(goldenTranscriptJSON))), fromHex(goldenTranscriptHashHex));
  auto host = fixedHost();
  auto receiver = fixedReceiver();
  // The fixed receiver's commitment digest is pinned too, so any change to the committed bytes
  // shows here.
  EXPECT_EQ(receiver->makeCommitment().digest, fromHex(goldenReceiverCommitmentHex));
  // Both sides hash both hellos into one transcript, so deriving from the peer's hello at either
  // end must give the same hash.
  const PairingHandshake atReceiver = receiver->deriveHandshake(host->makeHello());
  const PairingHandshake atHost = host->deriveHandshake(receiver->makeHello());
  EXPECT_EQ(bytesOf(atHost.transcriptHash), fromHex(goldenTranscriptHashHex));
  EXPECT_EQ(bytesOf(atReceiver.transcriptHash), fromHex(goldenTranscriptHashHex));
}

TEST(PairingHandshake, OnlyTheReceiverDrawsAndShowsACode) {
  auto host = fixedHost();
  auto receiver = fixedReceiver();
  const PairingHandshake atReceiver = receiver->deriveHandshake(host->makeHello());
  const PairingHandshake atHost = host->deriveHandshake(receiver->makeHello());
  // Only the receiver-side handshake carries a code to show. The host receives the code as typed
  // text passed to makePINProof.
  ASSERT_TRUE(atReceiver.displayedCode);
  EXPECT_LE(atReceiver.displayedCode->value(), PairingCode::maximumValue);
  EXPECT_FALSE(atHost.displayedCode);
}

// Attempts that run side by side at one receiver share the code it shows.
TEST(PairingHandshake, AGivenCodeIsTheReceiversAndAHostIgnoresIt) {
  // The last constructor argument fixes the code to show instead of drawing one. The std::nullopt
  // slots are left empty as in the three-argument form.
  PairingContext receiver(SessionRole::receiver, DeviceID::random(), "Living Room", std::nullopt, std::nullopt,
                          PairingContext::pinKeyIterations, PairingCode(4242));
  PairingContext host(SessionRole::host, DeviceID::random(), "Studio Mac", std::nullopt, std::nullopt,
                      PairingContext::pinKeyIterations, PairingCode(4242));
  EXPECT_EQ(receiver.deriveHandshake(host.makeHello()).displayedCode, PairingCode(4242));
  // A host given a code still shows none.
  EXPECT_FALSE(host.deriveHandshake(receiver.makeHello()).displayedCode);
}

TEST(PairingHandshake, HelloCarriesTheContextsFixedValues) {
  auto host = fixedHost();
  const PairingHello hello = host->makeHello();
  // The context's own version is 33, and peer hellos at 32 or 34 are refused below.
  EXPECT_EQ(hello.protocolVersion, 33);
  EXPECT_EQ(hello.role, SessionRole::host);
  EXPECT_EQ(hello.deviceID, hostDevice());
  EXPECT_EQ(hello.deviceName, hostName);
  EXPECT_EQ(hello.nonce, hostNonce());
  // The hello's public key is derived from the fixed raw private key.
  const auto publicKey = platform::X25519PrivateKey::fromRaw(arrayFromHex<32>(hostEphemeralKeyHex)).publicKey();
  EXPECT_EQ(hello.ephemeralPublicKey, bytesOf(publicKey));
  // canonicalJSON gives the same text on each call, which the commitment and transcript hashes
  // rely on.
  EXPECT_EQ(host->makeHello().canonicalJSON(), hello.canonicalJSON());
}

TEST(PairingHandshake, FreshContextsDrawTheirOwnNonceAndKey) {
  const PairingContext first(SessionRole::host, hostDevice(), "Mac");
  const PairingContext second(SessionRole::host, hostDevice(), "Mac");
  // Without a given nonce, each context draws its own 32-byte nonce and key.
  EXPECT_EQ(first.makeHello().nonce.size(), 32u);
  EXPECT_NE(first.makeHello().nonce, second.makeHello().nonce);
  EXPECT_NE(first.makeHello().ephemeralPublicKey, second.makeHello().ephemeralPublicKey);
}

TEST(PairingHandshake, CreationChecksTheNonceBeforeTheName) {
  struct Case {
    std::size_t nonceLength;
    std::string name;
    std::optional<PairingError> expected;
  };
  // Trimming removes blanks of any script; a line break, though, is a control
  // character and refuses the name wherever it stands.
  const std::string longest = "  " + std::string(128, 'a') + "\xE3\x80\x80 ";  // U+3000 at the end
  // Byte length decides, not character count. longest trims to 128 ASCII bytes and passes, while
  // tooLong is 128 characters but 130 bytes and fails.
  const std::string tooLong = std::string(127, 'a') + "가";                    // 130 bytes
  for (const Case& c : {
           // A 31-byte nonce with an empty name reports the nonce, which shows the nonce is
           // checked first.
           Case{31, "Mac", PairingError::invalidNonce},
           Case{33, "Mac", PairingError::invalidNonce},
           Case{31, "", PairingError::invalidNonce},
           Case{32, "", PairingError::invalidDeviceName},
           Case{32, " \n\t ", PairingError::invalidDeviceName},
           Case{32, tooLong, PairingError::invalidDeviceName},
           Case{32, "Living\troom", PairingError::invalidDeviceName},
           Case{32, "Mac\xE2\x80\x8E", PairingError::invalidDeviceName},  // U+200E, a format character
           Case{32, longest, std::nullopt},
           Case{32, "Mac\n", PairingError::invalidDeviceName},
           Case{32, "거실 수신기", std::nullopt},
       }) {
    // Bytes(n) is an n-byte zero nonce. Construction throws the PairingError that failureOf
    // reports, and failureOf gives no error on success.
    EXPECT_EQ(failureOf([&] { PairingContext(SessionRole::receiver, receiverDevice(), c.name, Bytes(c.nonceLength)); }),
              c.expected)
        << c.nonceLength << " " << c.name;
  }
}

TEST(PairingHandshake, PeerHelloIsCheckedInOrderAndAFailureStoresNothing) {
  using Mutation = std::function<void(PairingHello&)>;
  struct Case {
    const char* fault;
    Mutation mutate;
    PairingError expected;
  };
  Bytes zeroKey(32, 0);
  Bytes orderFourPoint(32, 0);
  orderFourPoint[0] = 1;
  // Each case breaks one check in the fixed host's hello. Cases that break two fields at once pin
  // which check runs first.
  const Case cases[] = {
      {"version 32", [](PairingHello& h) { h.protocolVersion = 32; }, PairingError::protocolVersionMismatch},
      {"version and role",
       [](PairingHello& h) {
         // Both version and role are wrong, and the version error is the one reported.
         h.protocolVersion = 34;
         h.role = SessionRole::receiver;
       },
       PairingError::protocolVersionMismatch},
      {"own role", [](PairingHello& h) { h.role = SessionRole::receiver; }, PairingError::sameRole},
      {"31-byte nonce", [](PairingHello& h) { h.nonce.pop_back(); }, PairingError::invalidNonce},
      {"nonce before name",
       [](PairingHello& h) {
         // A 33-byte nonce beside an empty name must fail on the nonce.
         h.nonce.push_back(0);
         h.deviceName = "";
       },
       PairingError::invalidNonce},
      {"blank name", [](PairingHello& h) { h.deviceName = "   "; }, PairingError::invalidDeviceName},
      {"control in name", [](PairingHello& h) { h.deviceName = "Mac\x07"; }, PairingError::invalidDeviceName},
      {"31-byte key", [](PairingHello& h) { h.ephemeralPublicKey.pop_back(); }, PairingError::invalidPublicKey},
      {"empty key", [](PairingHello& h) { h.ephemeralPublicKey.clear(); }, PairingError::invalidPublicKey},
      {"all-zero key", [&](PairingHello& h) { h.ephemeralPublicKey = zeroKey; }, PairingError::invalidPublicKey},
      {"low-order key", [&](PairingHello& h) { h.ephemeralPublicKey = orderFourPoint; },
       PairingError::invalidPublicKey},
  };
  for (const Case& c : cases) {
    // Each case uses a fresh receiver, which then takes the genuine hello right after the failure.
    // This shows a refused hello leaves no peer state behind.
    auto receiver = fixedReceiver();
    PairingHello hello = fixedHost()->makeHello();
    c.mutate(hello);
    EXPECT_EQ(failureOf([&] { receiver->deriveHandshake(hello); }), c.expected) << c.fault;
    // Nothing was kept: the genuine hello is still taken.
    EXPECT_EQ(bytesOf(receiver->deriveHandshake(fixedHost()->makeHello()).transcriptHash),
              fromHex(goldenTranscriptHashHex))
        << c.fault;
  }
}

TEST(PairingHandshake, KeyAgreementRunsOnlyOnce) {
  AgreedPair pair;
  // AgreedPair has already run deriveHandshake on both sides, so a second hello is refused.
  EXPECT_EQ(failureOf([&] { pair.receiver->deriveHandshake(pair.host->makeHello()); }),
            PairingError::unexpectedHandshakeMessage);
  pair.pairByResumption();
  // After resumption the host still refuses a hello, even one from a fresh receiver.
  EXPECT_EQ(failureOf([&] { pair.host->deriveHandshake(fixedReceiver()->makeHello()); }),
            PairingError::unexpectedHandshakeMessage);
}

TEST(PairingHandshake, SecretsExistOnlyAfterAnAuthenticationPath) {
  auto host = fixedHost();
  EXPECT_EQ(failureOf([&] { host->sessionSecrets(); }), PairingError::handshakeNotDerived);
  AgreedPair pair;
  // Key agreement alone yields no secrets. They appear only after the PIN or resumption path, and
  // before that the same handshakeNotDerived error is reported.
  EXPECT_EQ(failureOf([&] { pair.host->sessionSecrets(); }), PairingError::handshakeNotDerived);
  EXPECT_EQ(failureOf([&] { pair.receiver->sessionSecrets(); }), PairingError::handshakeNotDerived);
}

TEST(PairingCommitmentCheck, RefusesAHelloChangedInAnySingleField) {
  using Mutation = std::function<void(PairingHello&)>;
  struct Case {
    const char* field;
    Mutation mutate;
  };
  const Case cases[] = {
      {"protocolVersion", [](PairingHello& h) { h.protocolVersion = 32; }},
      {"role", [](PairingHello& h) { h.role = SessionRole::host; }},
      {"deviceID", [](PairingHello& h) { h.deviceID = hostDevice(); }},
      {"deviceName", [](PairingHello& h) { h.deviceName = "거실 수신기 2"; }},
      // Canonically equivalent, so an equal record, yet other bytes.
      {"deviceName normalisation",
       [](PairingHello& h) { h.deviceName = platform::unicode::canonicalDecomposition(h.deviceName); }},
      {"nonce", [](PairingHello& h) { h.nonce[31] ^= 1; }},
      {"ephemeralPublicKey", [](PairingHello& h) { h.ephemeralPublicKey[0] ^= 0x80; }},
  };
  auto host = fixedHost();
  auto receiver = fixedReceiver();
  // One commitment is made before the loop, and each case reveals a hello altered in one field
  // against it.
  const PairingCommitment commitment = receiver->makeCommitment();
  for (const Case& c : cases) {
    PairingHello revealed = receiver->makeHello();
    c.mutate(revealed);
    EXPECT_EQ(failureOf([&] { host->verifyCommitment(commitment, revealed); }), PairingError::invalidCommitment)
        << c.field;
  }
  // The unaltered hello passes, so each refusal above comes from its one change.
  EXPECT_EQ(failureOf([&] { host->verifyCommitment(commitment, receiver->makeHello()); }), std::nullopt);
}

TEST(PairingCommitmentCheck, RefusesMalformedCommitments) {
  using Mutation = std::function<void(PairingCommitment&, PairingHello&)>;
  struct Case {
    const char* fault;
    Mutation mutate;
  };
  // The commitment's own version and role are checked, besides the digest match.
  const Case cases[] = {
      {"commitment version", [](PairingCommitment& c, PairingHello&) { c.protocolVersion = 32; }},
      {"commitment role", [](PairingCommitment& c, PairingHello&) { c.role = SessionRole::host; }},
      {"31-byte digest", [](PairingCommitment& c, PairingHello&) { c.digest.pop_back(); }},
      {"digest bit", [](PairingCommitment& c, PairingHello&) { c.digest[5] ^= 4; }},
      {"hello shape",
       [](PairingCommitment& c, PairingHello& h) {
         // The nonce is shortened and the digest recomputed from that same hello, so digest and
         // hello agree. verifyCommitment must still refuse, so it checks the hello's shape, not
         // only the digest.
         h.nonce.pop_back();
         c.digest = bytesOf(PairingContext::helloCommitmentDigest(h));
       }},
  };
  auto host = fixedHost();
  auto receiver = fixedReceiver();
  for (const Case& c : cases) {
    PairingCommitment commitment = receiver->makeCommitment();
    PairingHello revealed = receiver->makeHello();
    c.mutate(commitment, revealed);
    EXPECT_EQ(failureOf([&] { host->verifyCommitment(commitment, revealed); }), PairingError::invalidCommitment)
        << c.fault;
  }
}

}  // namespace
}  // namespace quorvex
