// label: pairing-crypto
#include <gtest/gtest.h>

#include "core/pairing/pairing_context.h"
#include "core/pairing/pairing_error.h"
#include "core/pairing/pairing_labels.h"
#include "tests/core/pairing/pairing_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace pairing_test;

// Adds one modulo 1,000,000, so the result is always a different valid code; for example, 999,999
// wraps to 0.
PairingCode otherCode(PairingCode code) { return PairingCode((code.value() + 1) % 1'000'000); }

void expectEqualSecrets(const PairingContext& a, const PairingContext& b) {
  // sessionSecrets throws handshakeNotDerived unless that side finished an authentication path, so
  // this also asserts both did. Keys are compared with sameKey.
  const PairingSecrets left = a.sessionSecrets(), right = b.sessionSecrets();
  EXPECT_TRUE(sameKey(left.sessionKey, right.sessionKey));
  EXPECT_EQ(left.transcriptHash, right.transcriptHash);
}

// --- PIN path ------------------------------------------------------------------

TEST(PairingPINPath, BothSidesAgreeOnTheSecrets) {
  AgreedPair pair;
  pair.pairByCode();
  expectEqualSecrets(*pair.host, *pair.receiver);
  // The PIN path leaves the transcript hash at the golden value fixed by the two hellos.
  EXPECT_EQ(bytesOf(pair.host->sessionSecrets().transcriptHash), fromHex(goldenTranscriptHashHex));
}

TEST(PairingPINPath, ProductionIterationCountMatchesTheIndependentVector) {
  // Built with the production iteration count, the host's proof for 123456 must match the golden
  // tag.
  AgreedPair pair(PairingContext::pinKeyIterations);
  EXPECT_EQ(pair.host->makePINProof("123456").authenticationTag, fromHex(goldenPINProofTagFor123456Hex));
  pair.pairByCode();
  expectEqualSecrets(*pair.host, *pair.receiver);
}

TEST(PairingPINPath, TypedSeparatorsDoNotChangeTheProof) {
  AgreedPair pair;
  // The typed text is parsed to a code before the tag is derived, so separators vanish while one
  // changed digit changes the tag.
  const Bytes plain = pair.host->makePINProof("123456").authenticationTag;
  EXPECT_EQ(pair.host->makePINProof("123 456").authenticationTag, plain);
  EXPECT_EQ(pair.host->makePINProof("12-34-56").authenticationTag, plain);
  EXPECT_NE(pair.host->makePINProof("123457").authenticationTag, plain);
}

TEST(PairingPINPath, WrongCodeChangesNothingAndTheRightCodeIsThenAccepted) {
  AgreedPair pair;
  // otherCode guarantees a code that differs from the one shown.
  const PairingPINProof wrong = pair.host->makePINProof(otherCode(pair.code).description());
  EXPECT_EQ(failureOf([&] { pair.receiver->verifyPINProof(wrong); }), PairingError::invalidPINProof);
  // A refused proof derives nothing: the receiver has no secrets and cannot answer with
  // acceptance.
  EXPECT_EQ(failureOf([&] { pair.receiver->sessionSecrets(); }), PairingError::handshakeNotDerived);
  EXPECT_EQ(failureOf([&] { pair.receiver->makePINResponse(true); }), PairingError::handshakeNotDerived);

  // The host learns of the refusal and tries again.
  EXPECT_FALSE(pair.host->verifyPINResponse(pair.receiver->makePINResponse(false)));
  // A refusal does not end the session, and the next attempt with the right code still agrees on
  // secrets.
  pair.pairByCode();
  expectEqualSecrets(*pair.host, *pair.receiver);
}

TEST(PairingPINPath, ASecondProofIsRefusedOnceSecretsAreAgreed) {
  AgreedPair pair;
  const PairingPINProof proof = pair.host->makePINProof(pair.code.description());
  // The first valid proof agrees secrets at the receiver.
  pair.receiver->verifyPINProof(proof);
  // A replay of that proof is then refused with handshakeNotDerived, since the receiver no longer
  // awaits a proof.
  EXPECT_EQ(failureOf([&] { pair.receiver->verifyPINProof(proof); }), PairingError::handshakeNotDerived);
}

TEST(PairingPINPath, MalformedProofsAreRefused) {
  using Mutation = std::function<void(PairingPINProof&)>;
  struct Case {
    const char* fault;
    Mutation mutate;
  };
  // A wrong role or version, a tag of 31 or 33 bytes, and a single flipped bit all count as a bad
  // proof, not as other error kinds.
  const Case cases[] = {
      {"receiver role", [](PairingPINProof& p) { p.role = SessionRole::receiver; }},
      {"version 32", [](PairingPINProof& p) { p.protocolVersion = 32; }},
      {"31-byte tag", [](PairingPINProof& p) { p.authenticationTag.pop_back(); }},
      {"33-byte tag", [](PairingPINProof& p) { p.authenticationTag.push_back(0); }},
      {"flipped tag bit", [](PairingPINProof& p) { p.authenticationTag[31] ^= 1; }},
  };
  AgreedPair pair;
  const PairingPINProof genuine = pair.host->makePINProof(pair.code.description());
  for (const Case& c : cases) {
    PairingPINProof proof = genuine;
    c.mutate(proof);
    EXPECT_EQ(failureOf([&] { pair.receiver->verifyPINProof(proof); }), PairingError::invalidPINProof) << c.fault;
  }
  // The genuine proof still verifies after all five refusals, so those refusals changed no state
  // the check needs.
  pair.receiver->verifyPINProof(genuine);
}

TEST(PairingPINPath, EachStepBelongsToOneRoleAndNeedsTheKeyAgreement) {
  auto host = fixedHost();
  auto receiver = fixedReceiver();
  // Without key agreement, no PIN step runs on either side.
  EXPECT_EQ(failureOf([&] { host->makePINProof("123456"); }), PairingError::handshakeNotDerived);
  EXPECT_EQ(failureOf([&] { receiver->makePINResponse(false); }), PairingError::handshakeNotDerived);

  AgreedPair pair;
  const PairingPINProof proof = pair.host->makePINProof(pair.code.description());
  // After agreement each step runs only in its role. The host proves and checks the response, the
  // receiver checks the proof and responds, and the wrong role gets handshakeNotDerived.
  EXPECT_EQ(failureOf([&] { pair.receiver->makePINProof("123456"); }), PairingError::handshakeNotDerived);
  EXPECT_EQ(failureOf([&] { pair.host->verifyPINProof(proof); }), PairingError::handshakeNotDerived);
  EXPECT_EQ(failureOf([&] { pair.host->makePINResponse(false); }), PairingError::handshakeNotDerived);
  EXPECT_EQ(failureOf([&] { pair.receiver->verifyPINResponse(PairingPINResponse{}); }),
            PairingError::handshakeNotDerived);
}

TEST(PairingPINPath, TypedTextThatIsNotACodeKeepsTheOutstandingCandidate) {
  AgreedPair pair;
  const PairingPINProof proof = pair.host->makePINProof(pair.code.description());
  // Five digits fail to parse, and the earlier candidate is kept, so it still matches the
  // receiver's acceptance.
  EXPECT_EQ(failureOf([&] { pair.host->makePINProof("12345"); }), PairingError::invalidCode);
  pair.receiver->verifyPINProof(proof);
  EXPECT_TRUE(pair.host->verifyPINResponse(pair.receiver->makePINResponse(true)));
}

TEST(PairingPINPath, RefusedResponseClearsTheCandidate) {
  AgreedPair pair;
  pair.host->makePINProof(pair.code.description());
  // A refusal carries no tag.
  const PairingPINResponse refused = pair.receiver->makePINResponse(false);
  EXPECT_TRUE(refused.authenticationTag.empty());
  EXPECT_FALSE(pair.host->verifyPINResponse(refused));
  // Handling the refusal dropped the candidate, so the same refusal cannot be handled twice, and
  // no secrets exist.
  EXPECT_EQ(failureOf([&] { pair.host->verifyPINResponse(refused); }), PairingError::handshakeNotDerived);
  EXPECT_EQ(failureOf([&] { pair.host->sessionSecrets(); }), PairingError::handshakeNotDerived);
}

TEST(PairingPINPath, ResponsesThatDoNotCheckOutAreRefusedAndKeepTheCandidate) {
  AgreedPair pair;
  const PairingPINProof proof = pair.host->makePINProof(pair.code.description());
  pair.receiver->verifyPINProof(proof);
  const PairingPINResponse genuine = pair.receiver->makePINResponse(true);

  using Mutation = std::function<void(PairingPINResponse&)>;
  struct Case {
    const char* fault;
    Mutation mutate;
  };
  // accepted = false with a tag present is malformed, not a refusal. The reflected host proof
  // fails because its tag was made for the host's role.
  const Case cases[] = {
      {"refusal with a tag", [](PairingPINResponse& r) { r.accepted = false; }},
      {"host role", [](PairingPINResponse& r) { r.role = SessionRole::host; }},
      {"version 32", [](PairingPINResponse& r) { r.protocolVersion = 32; }},
      {"31-byte tag", [](PairingPINResponse& r) { r.authenticationTag.pop_back(); }},
      {"empty accepted tag", [](PairingPINResponse& r) { r.authenticationTag.clear(); }},
      // The host's own proof reflected back: a tag made for the other role.
      {"tag for the host role", [&](PairingPINResponse& r) { r.authenticationTag = proof.authenticationTag; }},
  };
  for (const Case& c : cases) {
    PairingPINResponse response = genuine;
    c.mutate(response);
    EXPECT_EQ(failureOf([&] { pair.host->verifyPINResponse(response); }), PairingError::invalidPINResponse) << c.fault;
  }
  // The candidate survived all six refusals, so the genuine response still completes the host
  // side.
  EXPECT_TRUE(pair.host->verifyPINResponse(genuine));
  expectEqualSecrets(*pair.host, *pair.receiver);
}

// --- Confirmations ---------------------------------------------------------------

TEST(PairingConfirmationCheck, EachSideAcceptsOnlyThePeersConfirmation) {
  AgreedPair pair;
  // Confirmations need agreed secrets.
  EXPECT_EQ(failureOf([&] { pair.host->makeConfirmation(); }), PairingError::handshakeNotDerived);
  pair.pairByCode();
  const PairingConfirmation fromHost = pair.host->makeConfirmation();
  const PairingConfirmation fromReceiver = pair.receiver->makeConfirmation();
  pair.receiver->verifyConfirmation(fromHost);
  pair.host->verifyConfirmation(fromReceiver);

  // otherSession starts from the same fixed hellos, so it shares the transcript hash but not the
  // session key. Refusing fromHost there shows the tag depends on the key.
  AgreedPair otherSession;
  otherSession.pairByResumption();
  PairingConfirmation roleAltered = fromHost;
  roleAltered.role = SessionRole::receiver;
  PairingConfirmation shortTag = fromHost;
  shortTag.authenticationTag.pop_back();
  struct Case {
    const char* fault;
    const PairingContext& checker;
    PairingConfirmation confirmation;
  };
  // A host refuses its own confirmation, and also a copy whose role was set to the peer's, so the
  // tag must match the role it claims.
  for (const Case& c :
       {Case{"own confirmation fed back", *pair.host, fromHost}, Case{"sender role altered", *pair.host, roleAltered},
        Case{"31-byte tag", *pair.receiver, shortTag}, Case{"other secrets", *otherSession.receiver, fromHost}}) {
    EXPECT_EQ(failureOf([&] { c.checker.verifyConfirmation(c.confirmation); }), PairingError::invalidConfirmation)
        << c.fault;
  }
}

// --- Identity claims ---------------------------------------------------------------

IdentityClaim withByteFlipped(IdentityClaim claim, Bytes IdentityClaim::*field, std::size_t index) {
  (claim.*field)[index] ^= 0x01;
  // The claim is taken by value, so the caller's genuine claim stays unchanged for the next index.
  return claim;
}

TEST(PairingIdentityClaimCheck, GenuineClaimsVerifyBothWays) {
  AgreedPair pair;
  // Identity claims need agreed secrets.
  EXPECT_EQ(failureOf([&] { pair.host->makeIdentityClaim(hostIdentity()); }), PairingError::handshakeNotDerived);
  pair.pairByCode();
  const IdentityClaim fromHost = pair.host->makeIdentityClaim(hostIdentity());
  EXPECT_EQ(fromHost.signingPublicKey, bytesOf(hostIdentity().signingPublicKey()));
  // The signature is 64 bytes and the key is the identity's own signing key.
  EXPECT_EQ(fromHost.signature.size(), 64u);
  pair.receiver->verifyIdentityClaim(fromHost);
  pair.host->verifyIdentityClaim(pair.receiver->makeIdentityClaim(receiverIdentity()));
  // The host refuses its own claim when it comes back to it.
  EXPECT_EQ(failureOf([&] { pair.host->verifyIdentityClaim(fromHost); }), PairingError::invalidIdentityClaim);
}

TEST(PairingIdentityClaimCheck, AnySingleChangedByteIsRefused) {
  AgreedPair pair;
  pair.pairByCode();
  const IdentityClaim genuine = pair.host->makeIdentityClaim(hostIdentity());
  // Each byte of the 64-byte signature, and of the 32-byte key and binding tag, is flipped in
  // turn, and each single change must be refused.
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(
        failureOf([&] { pair.receiver->verifyIdentityClaim(withByteFlipped(genuine, &IdentityClaim::signature, i)); }),
        PairingError::invalidIdentityClaim)
        << "signature byte " << i;
  }
  for (std::size_t i = 0; i < 32; ++i) {
    for (Bytes IdentityClaim::*field : {&IdentityClaim::signingPublicKey, &IdentityClaim::channelBindingTag}) {
      EXPECT_EQ(failureOf([&] { pair.receiver->verifyIdentityClaim(withByteFlipped(genuine, field, i)); }),
                PairingError::invalidIdentityClaim)
          << "byte " << i;
    }
  }
}

TEST(PairingIdentityClaimCheck, ClaimsOfTheWrongShapeRoleOrSessionAreRefused) {
  AgreedPair pair;
  pair.pairByCode();
  const IdentityClaim genuine = pair.host->makeIdentityClaim(hostIdentity());
  AgreedPair otherSession;
  otherSession.pairByResumption();
  // otherSession shares the transcript hash with pair but not the session key, so its claim
  // differs through the key alone.
  const IdentityClaim fromOtherSession = otherSession.host->makeIdentityClaim(hostIdentity());

  using Mutation = std::function<void(IdentityClaim&)>;
  struct Case {
    const char* fault;
    Mutation mutate;
  };
  const platform::SymmetricKey sessionKey = pair.receiver->sessionSecrets().sessionKey;
  // rebind recomputes the binding tag with HMAC-SHA-256 over the label, "host", the transcript
  // hash, the key and the signature. This lets a case build a well-formed tag under any key.
  const auto rebind = [](IdentityClaim& c, ByteView key, ByteView transcriptHash) {
    c.channelBindingTag = bytesOf(
        platform::KeyedHmacSha256(key).authenticate({asBytes(PairingLabels::identityChannelBinding), asBytes("host"),
                                                     transcriptHash, c.signingPublicKey, c.signature}));
  };
  const platform::Digest32 transcriptHash = pair.receiver->sessionSecrets().transcriptHash;
  // Shape cases come first. Then come a claim from another session, a binding under a wrong key,
  // and a valid binding over a signature by another identity.
  const Case cases[] = {
      {"receiver role", [](IdentityClaim& c) { c.role = SessionRole::receiver; }},
      {"31-byte key", [](IdentityClaim& c) { c.signingPublicKey.pop_back(); }},
      {"63-byte signature", [](IdentityClaim& c) { c.signature.pop_back(); }},
      {"33-byte binding", [](IdentityClaim& c) { c.channelBindingTag.push_back(0); }},
      {"made under other secrets", [&](IdentityClaim& c) { c = fromOtherSession; }},
      {"binding made without the session key", [&](IdentityClaim& c) { rebind(c, Bytes(32, 7), transcriptHash); }},
      // A correct binding around a signature by another key: only the
      // signature check can catch it.
      {"signed by another identity",
       [&](IdentityClaim& c) {
         c.signature = bytesOf(receiverIdentity().sign(asBytes("anything")));
         rebind(c, sessionKey.view(), transcriptHash);
       }},
  };
  for (const Case& c : cases) {
    IdentityClaim claim = genuine;
    c.mutate(claim);
    EXPECT_EQ(failureOf([&] { pair.receiver->verifyIdentityClaim(claim); }), PairingError::invalidIdentityClaim)
        << c.fault;
  }
  // The other session's claim is itself genuine there.
  otherSession.receiver->verifyIdentityClaim(fromOtherSession);
}

// --- Trusted resumption -------------------------------------------------------------

TEST(PairingTrustedResumption, BothSidesAgreeOnAKeyApartFromThePINPath) {
  AgreedPair resumed;
  resumed.pairByResumption();
  expectEqualSecrets(*resumed.host, *resumed.receiver);
  // The resumption key is pinned to a golden value.
  EXPECT_EQ(bytesOf(resumed.host->sessionSecrets().sessionKey.view()), fromHex(goldenResumptionSessionKeyHex));

  // The same fixed handshake finished by code instead.
  AgreedPair byCode;
  byCode.pairByCode();
  // The same hellos give the same transcript hash on both paths, but the keys differ, so each path
  // derives its own key.
  EXPECT_EQ(byCode.host->sessionSecrets().transcriptHash, resumed.host->sessionSecrets().transcriptHash);
  EXPECT_FALSE(sameKey(byCode.host->sessionSecrets().sessionKey, resumed.host->sessionSecrets().sessionKey));
}

TEST(PairingTrustedResumption, ProofNeedsOnlyTheKeyAgreement) {
  auto receiver = fixedReceiver();
  // A resumption proof needs a derived handshake.
  EXPECT_EQ(failureOf([&] { receiver->makeTrustedResumptionProof(receiverIdentity()); }),
            PairingError::handshakeNotDerived);
  AgreedPair pair;
  // The proof is made right after AgreedPair's key agreement, with no PIN step.
  const TrustedResumptionProof proof = pair.receiver->makeTrustedResumptionProof(receiverIdentity());
  EXPECT_EQ(proof.protocolVersion, 33);
  EXPECT_EQ(proof.role, SessionRole::receiver);
  EXPECT_EQ(proof.signingPublicKey, bytesOf(receiverIdentity().signingPublicKey()));
}

TEST(PairingTrustedResumption, ProofsThatDoNotMatchTheStoredKeyAreRefused) {
  AgreedPair pair;
  const TrustedResumptionProof genuine = pair.receiver->makeTrustedResumptionProof(receiverIdentity());
  const Bytes storedKey = bytesOf(receiverIdentity().signingPublicKey());
  auto foreignHost = fixedHost();
  // This receiver draws its own nonce and key and uses another name, so its transcript differs
  // from the pair's.
  auto foreignReceiver = std::make_unique<PairingContext>(SessionRole::receiver, receiverDevice(), "Other");
  foreignReceiver->deriveHandshake(foreignHost->makeHello());
  const TrustedResumptionProof fromOtherTranscript = foreignReceiver->makeTrustedResumptionProof(receiverIdentity());

  struct Case {
    const char* fault;
    TrustedResumptionProof proof;
    Bytes stored;
  };
  std::vector<Case> cases;
  // One byte each at the start, middle and end of the stored key is flipped with 0x40.
  for (std::size_t i : {std::size_t{0}, std::size_t{17}, std::size_t{31}}) {
    Bytes differing = storedKey;
    differing[i] ^= 0x40;
    cases.push_back({"stored key differs in one byte", genuine, differing});
  }
  // A stored key one byte short must fail like a wrong one.
  cases.push_back({"31-byte stored key", genuine, Bytes(storedKey.begin(), storedKey.end() - 1)});
  TrustedResumptionProof mutated = genuine;
  mutated.protocolVersion = 32;
  cases.push_back({"version 32", mutated, storedKey});
  mutated = genuine;
  mutated.role = SessionRole::host;
  cases.push_back({"own role", mutated, storedKey});
  mutated = genuine;
  mutated.signature[10] ^= 1;
  cases.push_back({"signature byte", mutated, storedKey});
  mutated = genuine;
  mutated.signature.pop_back();
  cases.push_back({"63-byte signature", mutated, storedKey});
  mutated = genuine;
  // The proof carries a valid key that is not the stored one.
  mutated.signingPublicKey = bytesOf(hostIdentity().signingPublicKey());
  cases.push_back({"key is not the stored one", mutated, storedKey});
  cases.push_back({"signed over another transcript", fromOtherTranscript, storedKey});
  mutated = genuine;
  // A 64-byte signature by another identity over unrelated bytes.
  mutated.signature = bytesOf(hostIdentity().sign(asBytes("x")));
  cases.push_back({"signed by another identity", mutated, storedKey});

  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { pair.host->verifyTrustedResumptionProof(c.proof, c.stored); }),
              PairingError::invalidTrustedResumptionProof)
        << c.fault;
    // Each refused proof leaves the host without secrets.
    EXPECT_EQ(failureOf([&] { pair.host->sessionSecrets(); }), PairingError::handshakeNotDerived) << c.fault;
  }
  // The genuine proof with the right stored key still passes after all refusals.
  pair.host->verifyTrustedResumptionProof(genuine, storedKey);
}

TEST(PairingTrustedResumption, AgreedSecretsCloseEveryOtherPath) {
  AgreedPair pair;
  pair.pairByResumption();
  const TrustedResumptionProof proof = pair.receiver->makeTrustedResumptionProof(receiverIdentity());
  // After resumption, a second proof is refused with handshakeNotDerived.
  EXPECT_EQ(failureOf([&] { pair.host->verifyTrustedResumptionProof(proof, receiverIdentity().signingPublicKey()); }),
            PairingError::handshakeNotDerived);
  EXPECT_EQ(failureOf([&] {
              // A PIN proof with version 33, host role and a 32-byte tag is refused the same way,
              // so agreed secrets close the PIN path too.
              pair.receiver->verifyPINProof(PairingPINProof{33, SessionRole::host, Bytes(32)});
            }),
            PairingError::handshakeNotDerived);
  // Confirmations and claims work as on the PIN path.
  pair.receiver->verifyConfirmation(pair.host->makeConfirmation());
  // Identity claims work after resumption as after the PIN path.
  pair.host->verifyIdentityClaim(pair.receiver->makeIdentityClaim(receiverIdentity()));
}

}  // namespace
}  // namespace quorvex
