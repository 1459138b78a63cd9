// label: trust
#include "core/pairing/qr_pairing_invitation.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/codec/json_codec.h"
#include "platform/crypto.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Kind = QRPairingInvitationError::Kind;

// Runs `action` and returns the kind of the `QRPairingInvitationError` it throws. If `action`
// returns normally, the test is marked failed and execution continues.
Kind failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<QRPairingInvitationError>& failure) {
    return failure.error().kind;
  }
  ADD_FAILURE() << "expected an invitation failure";
  return Kind::randomGenerationFailed;
}

const Bytes hostKey(32, 0x42);
// The quarter second shows whole-second truncation. Expiry is computed from 1'800'000'000 plus the
// lifetime, as the check below expects.
const Date now = Date::fromUnixSeconds(1'800'000'000.25);

std::string urlFromJson(const json::Json& json) {
  return std::string(QRPairingInvitation::urlPrefix) + platform::base64UrlEncode(asBytes(json::write(json)));
}

TEST(QRPairingInvitationCreation, LifetimeAndHostKeyBounds) {
  // Lifetimes of 0 and 91 fall outside the accepted range of 1 to 90 seconds, and the empty host
  // key is refused with the same kind.
  EXPECT_EQ(failureOf([] { QRPairingInvitation::create(hostKey, now, 0); }), Kind::lifetimeTooLong);
  EXPECT_EQ(failureOf([] { QRPairingInvitation::create(hostKey, now, 91); }), Kind::lifetimeTooLong);
  EXPECT_EQ(failureOf([] { QRPairingInvitation::create(Bytes{}, now, 60); }), Kind::lifetimeTooLong);
  for (std::int64_t lifetime : {1, 90}) {
    auto invitation = QRPairingInvitation::create(hostKey, now, lifetime);
    EXPECT_EQ(invitation.expiresAtSeconds, 1'800'000'000 + lifetime);
    EXPECT_NO_THROW(invitation.verifyHost(hostKey));
  }
}

TEST(QRPairingInvitationText, RoundTripsAndRefusesMalformedText) {
  auto invitation = QRPairingInvitation::create(hostKey, now);
  const std::string url = invitation.urlString(now);
  EXPECT_EQ(QRPairingInvitation::parse(url, now), invitation);

  std::string upperPrefix = url;
  // Replacing the first seven characters with upper-case text checks that the prefix comparison is
  // exact.
  upperPrefix.replace(0, 7, "QUORVEX");
  const std::string payload = url.substr(QRPairingInvitation::urlPrefix.size());
  const std::string cases[] = {
      upperPrefix,
      std::string(QRPairingInvitation::urlPrefix),
      url + "=",
      url + "A",                       // length leaves 1 when divided by 4
      url + std::string(1024, 'A'),    // over the length limit
      std::string(QRPairingInvitation::urlPrefix) + "e30",  // "{}"
      url.substr(0, url.size() - 1) + "+",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(failureOf([&] { QRPairingInvitation::parse(text, now); }), Kind::invalidPayload) << text.substr(0, 60);
  }
  // 1025 bytes fail before the prefix is looked at; 1024 get past the length check.
  EXPECT_EQ(failureOf([&] { QRPairingInvitation::parse(std::string(1025, 'x'), now); }), Kind::invalidPayload);
}

TEST(QRPairingInvitationText, JsonNeedsEverySixKeysAndIgnoresOthers) {
  auto invitation = QRPairingInvitation::create(hostKey, now);
  json::Json base = json::toJson(invitation);
  base["extra"] = 1;
  // An unknown key is ignored on parsing, while each of the six known keys is required.
  EXPECT_EQ(QRPairingInvitation::parse(urlFromJson(base), now), invitation);
  for (const char* key : {"formatVersion", "protocolVersion", "id", "secret", "hostSigningKeyHash", "expiresAtSeconds"}) {
    json::Json missing = base;
    missing.erase(key);
    EXPECT_EQ(failureOf([&] { QRPairingInvitation::parse(urlFromJson(missing), now); }), Kind::invalidPayload) << key;
  }
}

TEST(QRPairingInvitationValidation, OrderAndExpiryBoundaries) {
  auto invitation = QRPairingInvitation::create(hostKey, now);
  const std::int64_t nowSeconds = 1'800'000'000;
  struct Case {
    std::function<void(QRPairingInvitation&)> change;
    Kind expected;
  };
  const Case cases[] = {
      {[](auto& i) { i.protocolVersion = 32; }, Kind::protocolVersionMismatch},
      {[](auto& i) { i.protocolVersion = 32; i.secret.pop_back(); }, Kind::invalidPayload},
      {[](auto& i) { i.id = allZeroUUID; }, Kind::invalidPayload},
      {[](auto& i) { i.formatVersion = 2; }, Kind::invalidPayload},
      {[&](auto& i) { i.expiresAtSeconds = nowSeconds; }, Kind::expired},
      {[&](auto& i) { i.expiresAtSeconds = nowSeconds + 91; }, Kind::lifetimeTooLong},
      {[](auto& i) { i.expiresAtSeconds = std::numeric_limits<std::int64_t>::min(); }, Kind::expired},
      {[](auto& i) { i.expiresAtSeconds = std::numeric_limits<std::int64_t>::max(); }, Kind::lifetimeTooLong},
  };
  for (const Case& c : cases) {
    QRPairingInvitation changed = invitation;
    c.change(changed);
    EXPECT_EQ(failureOf([&] { changed.validate(now); }), c.expected);
  }
  invitation.expiresAtSeconds = nowSeconds + 90;
  EXPECT_NO_THROW(invitation.validate(now));
  invitation.expiresAtSeconds = 1000;
  // Now truncates to 999, so expiry 1000 is one second ahead, inside both the expiry and lifetime
  // bounds.
  EXPECT_NO_THROW(invitation.validate(Date::fromUnixSeconds(999.9)));  // one whole second remains
  // From a date near -1e300, an expiry of 1000 lies far more than 90 seconds ahead, so it is
  // refused as too long rather than accepted.
  EXPECT_EQ(failureOf([&] { invitation.validate(Date::fromUnixSeconds(-1e300)); }), Kind::lifetimeTooLong);
}

TEST(QRPairingAdvertisementCheck, BindsExactlyTheScanningReceiver) {
  auto invitation = QRPairingInvitation::create(hostKey, now);
  const DeviceID receiver = DeviceID::random();
  const Bytes receiverKey(32, 0x07);
  auto advertisement = invitation.makeAdvertisement(receiver, receiverKey, now);
  EXPECT_NO_THROW(invitation.verifyReceiver(advertisement, receiver, receiverKey, now));
  EXPECT_EQ(json::decode<QRPairingAdvertisement>(json::encode(advertisement)), advertisement);

  // Each of the 32 tag bytes is flipped in turn, so every tag byte is checked.
  for (std::size_t i = 0; i < 32; ++i) {
    auto tampered = advertisement;
    tampered.authenticationTag[i] ^= 0x01;
    EXPECT_EQ(failureOf([&] { invitation.verifyAdvertisement(tampered, now); }), Kind::invalidAdvertisement);
  }
  auto other = advertisement;
  // Changing the expiry or the invitation ID also breaks the tag, which shows that both fields are
  // authenticated.
  other.expiresAtSeconds += 1;
  EXPECT_EQ(failureOf([&] { invitation.verifyAdvertisement(other, now); }), Kind::invalidAdvertisement);
  other = advertisement;
  other.invitationID = Uuid::random();
  EXPECT_EQ(failureOf([&] { invitation.verifyAdvertisement(other, now); }), Kind::invalidAdvertisement);

  auto zero = advertisement;
  // An all-zero receiver binding is refused even though the rest of the advertisement is
  // unchanged.
  zero.receiverBinding.assign(32, 0);
  EXPECT_EQ(failureOf([&] { invitation.verifyAdvertisement(zero, now); }), Kind::invalidAdvertisement);

  Bytes otherKey = receiverKey;
  otherKey[0] ^= 1;
  // A different device ID, a receiver key differing in one bit, and an empty key all fail the
  // receiver check with the same kind.
  EXPECT_EQ(failureOf([&] { invitation.verifyReceiver(advertisement, DeviceID::random(), receiverKey, now); }),
            Kind::unexpectedReceiverIdentity);
  EXPECT_EQ(failureOf([&] { invitation.verifyReceiver(advertisement, receiver, otherKey, now); }),
            Kind::unexpectedReceiverIdentity);
  EXPECT_EQ(failureOf([&] { invitation.verifyReceiver(advertisement, receiver, Bytes{}, now); }),
            Kind::unexpectedReceiverIdentity);
  // 120 seconds is past the 90-second maximum lifetime, so the advertisement must have expired by
  // then.
  const Date later = now.addingSeconds(120);
  EXPECT_EQ(failureOf([&] { invitation.verifyReceiver(advertisement, receiver, receiverKey, later); }), Kind::expired);
  EXPECT_NO_THROW(invitation.verifyHost(hostKey));  // no expiry check for the host key
  EXPECT_EQ(failureOf([&] { invitation.verifyHost(otherKey); }), Kind::unexpectedHostIdentity);
}

TEST(QRPairingInvitationErrorText, RandomFailureShowsTheSignedStatus) {
  // The negative status code is shown with its sign inside the message text.
  EXPECT_EQ(describe(QRPairingInvitationError{Kind::randomGenerationFailed, -25300}),
            "QR 초대 난수를 만들지 못했습니다(-25300).");
}

}  // namespace
}  // namespace quorvex
