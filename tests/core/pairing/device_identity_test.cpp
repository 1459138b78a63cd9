// label: pairing-crypto
#include "core/pairing/device_identity.h"

#include <gtest/gtest.h>

#include "tests/core/pairing/pairing_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace pairing_test;

TEST(DeviceIdentityKeys, RawFormRoundTripsToTheSamePublicKey) {
  // The host identity comes from a fixed seed, so its public key and signatures can be compared
  // byte for byte.
  const DeviceIdentity identity = hostIdentity();
  // RFC 8032, section 7.1, test 1.
  EXPECT_EQ(bytesOf(identity.signingPublicKey()),
            fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  // The raw form is the 32-byte seed itself, and rebuilding from it gives the same public key.
  EXPECT_EQ(bytesOf(identity.rawRepresentation().view()), fromHex(hostIdentitySeedHex));
  const DeviceIdentity reread(identity.rawRepresentation().view());
  EXPECT_EQ(reread.signingPublicKey(), identity.signingPublicKey());
}

TEST(DeviceIdentityKeys, SignaturesVerifyUnderTheIdentitysKeyOnly) {
  const DeviceIdentity identity = hostIdentity();
  // Ed25519 signing is deterministic, so the signature of the empty message has one exact expected
  // value.
  const platform::Ed25519Signature signature = identity.sign({});
  // RFC 8032, section 7.1, test 1: the signature of the empty message.
  EXPECT_EQ(bytesOf(signature), fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
  EXPECT_TRUE(platform::ed25519Verify(identity.signingPublicKey(), {}, signature));
  // The same signature fails under another identity's public key.
  EXPECT_FALSE(platform::ed25519Verify(receiverIdentity().signingPublicKey(), {}, signature));
}

TEST(DeviceIdentityKeys, FreshIdentitiesDiffer) {
  // Each default-constructed identity draws a fresh key, and its raw form is 32 bytes.
  const DeviceIdentity first, second;
  EXPECT_NE(first.signingPublicKey(), second.signingPublicKey());
  EXPECT_EQ(first.rawRepresentation().size(), 32u);
}

TEST(DeviceIdentityKeys, RawFormsOfAnotherLengthAreRefusedByTheKeyType) {
  for (const std::size_t length : {0, 31, 33, 64}) {
    // Raw forms of any length other than 32 fail in the crypto layer with invalidArgument, not
    // with an identity-store error.
    const auto failure = failureOf<platform::CryptoError>([&] { (void)DeviceIdentity(Bytes(length, 1)); });
    ASSERT_TRUE(failure) << length;
    EXPECT_EQ(failure->kind, platform::CryptoError::Kind::invalidArgument) << length;
  }
}

}  // namespace
}  // namespace quorvex
