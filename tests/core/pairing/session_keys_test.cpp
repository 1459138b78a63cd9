// label: pairing-crypto
#include "core/pairing/session_keys.h"

#include <gtest/gtest.h>

#include "tests/core/pairing/pairing_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace pairing_test;

// Fixes one order for the four keys, so two derivations can be compared position by position.
std::array<const platform::SymmetricKey*, 4> allKeys(const DirectionalSessionKeys& keys) {
  return {&keys.hostToReceiverControl, &keys.receiverToHostControl, &keys.hostToReceiverVideo,
          &keys.hostToReceiverAudio};
}

// Builds the secrets from the golden session key and transcript hash of the pairing test support
// file, so the expected keys do not depend on running a handshake.
PairingSecrets resumptionSecrets() {
  return PairingSecrets{platform::SymmetricKey(arrayFromHex<32>(goldenResumptionSessionKeyHex)),
                        arrayFromHex<32>(goldenTranscriptHashHex)};
}

TEST(DirectionalSessionKeysDerivation, MatchesTheIndependentVectors) {
  const DirectionalSessionKeys keys(resumptionSecrets());
  EXPECT_EQ(bytesOf(keys.hostToReceiverControl.view()),
            fromHex("538f9a97169cf425ef7710650065c7c1c198f944873968a47beead8f52c704ba"));
  EXPECT_EQ(bytesOf(keys.receiverToHostControl.view()),
            fromHex("01aca3d53046e03d5ddf2a8fd528bffbb0269ac9c83957b8f97b7292ceb76eba"));
  EXPECT_EQ(bytesOf(keys.hostToReceiverVideo.view()),
            fromHex("03182d6d70877876388be23b40b9b421f4fdb8f0cad8597974a08e81dcc0a430"));
  EXPECT_EQ(bytesOf(keys.hostToReceiverAudio.view()),
            fromHex("96c419696b840fbf1b946231684c9c9933b4a8a34f0c9a55401c8ab7793231a7"));
}

TEST(DirectionalSessionKeysDerivation, KeysDifferPairwiseAndAllFollowTheTranscript) {
  const PairingSecrets secrets = resumptionSecrets();
  const DirectionalSessionKeys keys(secrets);
  const auto all = allKeys(keys);
  // Four keys give six distinct pairs, and no two keys may be equal.
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_FALSE(sameKey(*all[i], *all[j])) << i << " " << j;
  }
  platform::Digest32 otherHash = secrets.transcriptHash;
  otherHash[31] ^= 1;
  // Flipping one bit of the transcript hash must change every derived key, so all four depend on
  // the transcript.
  const DirectionalSessionKeys moved(secrets.sessionKey, otherHash);
  const auto movedAll = allKeys(moved);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_FALSE(sameKey(*all[i], *movedAll[i])) << i;
}

TEST(DirectionalSessionKeysDerivation, BothEndsDeriveTheSameKeysOnEitherPath) {
  for (const bool byCode : {true, false}) {
    // A new pair is built for each path, so neither run sees the other's context state.
    AgreedPair pair;
    byCode ? pair.pairByCode() : pair.pairByResumption();
    const DirectionalSessionKeys atHost(pair.host->sessionSecrets());
    const DirectionalSessionKeys atReceiver(pair.receiver->sessionSecrets());
    const auto hostKeys = allKeys(atHost), receiverKeys = allKeys(atReceiver);
    for (std::size_t i = 0; i < hostKeys.size(); ++i) EXPECT_TRUE(sameKey(*hostKeys[i], *receiverKeys[i])) << i;
  }
}

TEST(DirectionalSessionKeysControlCiphers, EachSidesSenderIsThePeersReceiver) {
  const DirectionalSessionKeys keys(resumptionSecrets());
  OrderedSessionCipher receiverSends = keys.sendingControlCipher(SessionRole::receiver);
  OrderedSessionCipher receiverReceives = keys.receivingControlCipher(SessionRole::receiver);
  OrderedSessionCipher hostSends = keys.sendingControlCipher(SessionRole::host);
  OrderedSessionCipher hostReceives = keys.receivingControlCipher(SessionRole::host);
  // The two senders use different nonce prefixes, so records sealed in each direction never share
  // a nonce.
  EXPECT_EQ(receiverSends.noncePrefix(), 0x52435652u);
  EXPECT_EQ(hostSends.noncePrefix(), 0x484F5354u);
  for (const OrderedSessionCipher* cipher : {&receiverSends, &receiverReceives, &hostSends, &hostReceives}) {
    // Every cipher starts with both its send and receive counters at zero.
    EXPECT_EQ(cipher->sendSequence(), 0u);
    EXPECT_EQ(cipher->nextExpectedReceiveSequence(), 0u);
  }

  // The receiver's first record, as an independent implementation seals it.
  const Bytes first = receiverSends.seal(asBytes(R"({"ping":{}})"), {});
  // The sealed bytes are compared with an independently computed vector, so the key, nonce layout
  // and framing must all match.
  EXPECT_EQ(first, fromHex("00000000000000001929a7fb9274e84825cc48bb43f5585c28cdc5419de262f2e14a61"));
  // Never by the receiver's own receiving cipher.
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { keys.receivingControlCipher(SessionRole::receiver).open(first, {}); }),
            SessionCryptoError::authenticationFailed);
  // The host's receiving cipher, with its counter still at zero, accepts the receiver's first
  // record and returns the original text.
  EXPECT_EQ(hostReceives.open(first, {}), bytesOf(asBytes(R"({"ping":{}})")));

  const Bytes reply = hostSends.seal(asBytes("pong"), {});
  EXPECT_EQ(failureOf<SessionCryptoError>([&] { keys.receivingControlCipher(SessionRole::host).open(reply, {}); }),
            SessionCryptoError::authenticationFailed);
  // The reply goes the same way in reverse. Only the receiver's receiving cipher opens what the
  // host sealed.
  EXPECT_EQ(receiverReceives.open(reply, {}), bytesOf(asBytes("pong")));
}

}  // namespace
}  // namespace quorvex
