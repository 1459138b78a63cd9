/*
 * Builds and checks QR pairing invitations. The host creates one with a random secret, an ID, an
 * expiry and a SHA-256 hash of its signing key, then turns it into a prefixed base64url URL. The
 * receiver parses and validates the URL, then proves it scanned it by sending an advertisement.
 * The advertisement holds an HMAC binding of its own ID and key, and a tag over that binding, both
 * keyed by the secret. The host checks the advertisement first, then checks the authenticated
 * receiver and host keys against the invitation.
 */
#include "core/pairing/qr_pairing_invitation.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/codec/session_crypto_error.h"
#include "platform/crypto.h"

namespace quorvex {
namespace {

using Kind = QRPairingInvitationError::Kind;

// Each label is the first line of one HMAC message, so a binding and a tag are never computed over
// the same text.
constexpr std::string_view advertisementLabel = "quorvex.qr-pair.advertisement.v1";
constexpr std::string_view receiverBindingLabel = "quorvex.qr-pair.receiverbinding.v1";
static_assert(advertisementLabel.size() == 32 && receiverBindingLabel.size() == 34);

[[noreturn]] void failWith(Kind kind) { fail(QRPairingInvitationError{kind}); }

// Whole seconds since 1970, rounded down; dates beyond the 64-bit range
// saturate instead of overflowing the conversion.
std::int64_t wholeSecondsSince1970(Date now) {
  // NaN fails the first test and yields the minimum. As an example, 1000.7 floors to 1000 and -0.5
  // floors to -1.
  const double seconds = std::floor(now.timeIntervalSince1970());
  if (!(seconds > -9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  // 2^63 is exactly representable as a double, so any value from there up would overflow the cast.
  if (seconds >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(seconds);
}

std::string lowercaseUuid(const Uuid& uuid) {
  // Lowercased so both ends MAC identical text whatever case toString uses.
  std::string text = uuid.toString();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Lines are joined by single newlines with none at the end, so {"a", "b"} gives "a\nb".
std::string joinLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text.push_back('\n');
    text += line;
  }
  return text;
}

Bytes hmac(const Bytes& key, const std::string& message) {
  platform::Digest32 code = platform::hmacSha256(key, asBytes(message));
  return Bytes(code.begin(), code.end());
}

std::string receiverBindingMessage(const QRPairingInvitation& invitation, const DeviceID& receiverID,
                                   ByteView receiverSigningPublicKey) {
  platform::Digest32 keyHash = platform::sha256(receiverSigningPublicKey);
  return joinLines({std::string(receiverBindingLabel), std::to_string(invitation.protocolVersion),
                    lowercaseUuid(invitation.id), lowercaseUuid(receiverID.rawValue),
                    platform::base64Encode(keyHash), std::to_string(invitation.expiresAtSeconds),
                    platform::base64Encode(invitation.hostSigningKeyHash)});
}

std::string advertisementMessage(const QRPairingInvitation& invitation, const Bytes& receiverBinding) {
  return joinLines({std::string(advertisementLabel), std::to_string(invitation.protocolVersion),
                    lowercaseUuid(invitation.id), platform::base64Encode(receiverBinding),
                    std::to_string(invitation.expiresAtSeconds),
                    platform::base64Encode(invitation.hostSigningKeyHash)});
}

// The unpadded URL-safe alphabet only; any other character, including '=', is refused before
// decoding.
bool isUrlSafeBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string describe(const QRPairingInvitationError& error) {
  switch (error.kind) {
    // Only this kind carries a status; create reports -1 in it.
    case Kind::randomGenerationFailed: return "QR 초대 난수를 만들지 못했습니다(" + std::to_string(error.status) + ").";
    case Kind::invalidPayload: return "Quorvex QR 초대 형식이 올바르지 않습니다.";
    case Kind::protocolVersionMismatch: return "QR 초대와 앱의 보안 프로토콜 버전이 다릅니다.";
    case Kind::expired: return "QR 초대가 만료되었습니다. Mac에서 새 QR을 만드세요.";
    case Kind::lifetimeTooLong: return "허용 시간을 초과한 QR 초대를 거부했습니다.";
    case Kind::invalidAdvertisement: return "QR을 스캔하지 않은 기기의 빠른 연결 요청을 거부했습니다.";
    case Kind::unexpectedHostIdentity: return "QR을 표시한 Mac과 연결을 시도한 Mac의 보안 키가 다릅니다.";
    case Kind::unexpectedReceiverIdentity:
      return "QR을 스캔한 수신기와 실제 인증을 완료한 수신기의 보안 신원이 다릅니다.";
  }
  return {};
}

// Refuses an empty host key or a lifetime outside 1 to maximumLifetimeSeconds. As an example, now
// = 1000.7 with lifetime 300 gives an expiry of 1300.
QRPairingInvitation QRPairingInvitation::create(ByteView hostSigningPublicKey, Date now, std::int64_t lifetimeSeconds) {
  if (hostSigningPublicKey.empty() || lifetimeSeconds < 1 || lifetimeSeconds > maximumLifetimeSeconds) {
    failWith(Kind::lifetimeTooLong);
  }
  QRPairingInvitation invitation;
  try {
    invitation.secret = platform::secureRandomBytes(secretLength);
    invitation.id = Uuid::random();
  } catch (const Failure<platform::CryptoError>&) {
    fail(QRPairingInvitationError{Kind::randomGenerationFailed, -1});
  }
  platform::Digest32 hash = platform::sha256(hostSigningPublicKey);
  invitation.hostSigningKeyHash.assign(hash.begin(), hash.end());
  const std::int64_t nowSeconds = wholeSecondsSince1970(now);
  // The test is rearranged as now > max - lifetime so that it cannot itself overflow.
  if (nowSeconds > std::numeric_limits<std::int64_t>::max() - lifetimeSeconds) failWith(Kind::lifetimeTooLong);
  invitation.expiresAtSeconds = nowSeconds + lifetimeSeconds;
  return invitation;
}

void QRPairingInvitation::validate(Date now) const {
  // Shape is checked first, then the protocol version, then time, so each kind of error reports
  // its own cause.
  if (formatVersion != currentFormatVersion || id == allZeroUUID || secret.size() != secretLength ||
      hostSigningKeyHash.size() != hostSigningKeyHashLength) {
    failWith(Kind::invalidPayload);
  }
  if (protocolVersion != pairingProtocolVersion) failWith(Kind::protocolVersionMismatch);
  // The expiry comes from a scanned code: compare instead of subtracting, so
  // that no pair of 64-bit values can overflow.
  const std::int64_t nowSeconds = wholeSecondsSince1970(now);
  if (expiresAtSeconds <= nowSeconds) failWith(Kind::expired);
  // expires > now here, so the unsigned difference is the exact distance.
  const std::uint64_t remaining = static_cast<std::uint64_t>(expiresAtSeconds) - static_cast<std::uint64_t>(nowSeconds);
  if (remaining > static_cast<std::uint64_t>(maximumLifetimeSeconds)) failWith(Kind::lifetimeTooLong);
}

std::string QRPairingInvitation::urlString(Date now) const {
  validate(now);
  // The encoder the scanning side was built against escapes "/" in strings;
  // outside strings a JSON text never holds one.
  std::string jsonText;
  for (char c : json::writeCanonical(json::toJson(*this))) {
    if (c == '/') jsonText.push_back('\\');
    jsonText.push_back(c);
  }
  // The length cap is checked on the finished URL; parse enforces the same cap before decoding.
  std::string url = std::string(urlPrefix) + platform::base64UrlEncode(asBytes(jsonText));
  if (url.size() > maximumEncodedLength) failWith(Kind::invalidPayload);
  return url;
}

QRPairingInvitation QRPairingInvitation::parse(std::string_view urlString, Date now) {
  // The length and prefix are checked before any decoding, so an oversized input is refused
  // without being processed.
  if (urlString.size() > maximumEncodedLength || !urlString.starts_with(urlPrefix)) failWith(Kind::invalidPayload);
  const std::string_view payload = urlString.substr(urlPrefix.size());
  if (payload.empty()) failWith(Kind::invalidPayload);
  for (char c : payload) {
    if (!isUrlSafeBase64Character(c)) failWith(Kind::invalidPayload);
  }
  std::optional<Bytes> decoded = platform::base64UrlDecode(payload);
  if (!decoded) failWith(Kind::invalidPayload);
  QRPairingInvitation invitation;
  try {
    invitation = json::decode<QRPairingInvitation>(std::string_view(reinterpret_cast<const char*>(decoded->data()),
                                                                    decoded->size()));
  } catch (const Failure<json::JsonError>&) {
    // A JSON failure becomes invalidPayload, so a caller only has to handle invitation errors for
    // a malformed code.
    failWith(Kind::invalidPayload);
  }
  // A decoded invitation is returned only after validation, so an expired or misshapen invitation
  // is never handed back.
  invitation.validate(now);
  return invitation;
}

QRPairingAdvertisement QRPairingInvitation::makeAdvertisement(const DeviceID& receiverID,
                                                              ByteView receiverSigningPublicKey, Date now) const {
  validate(now);
  if (receiverSigningPublicKey.empty()) failWith(Kind::invalidAdvertisement);
  QRPairingAdvertisement advertisement;
  advertisement.invitationID = id;
  // Only a holder of the scanned secret can compute this binding, and it ties the receiver's ID
  // and key to this one invitation.
  advertisement.receiverBinding = hmac(secret, receiverBindingMessage(*this, receiverID, receiverSigningPublicKey));
  advertisement.expiresAtSeconds = expiresAtSeconds;
  // The tag covers the binding, so the binding cannot be swapped without breaking the tag.
  advertisement.authenticationTag = hmac(secret, advertisementMessage(*this, advertisement.receiverBinding));
  return advertisement;
}

void QRPairingInvitation::verifyAdvertisement(const QRPairingAdvertisement& advertisement, Date now) const {
  validate(now);
  const bool bindingNonZero =
      std::any_of(advertisement.receiverBinding.begin(), advertisement.receiverBinding.end(),
                  [](std::uint8_t b) { return b != 0; });
  // Every field is compared against this invitation, and the tag is recomputed from the secret. An
  // all-zero binding or a width other than 32 is refused.
  if (advertisement.formatVersion != currentFormatVersion || advertisement.protocolVersion != pairingProtocolVersion ||
      advertisement.invitationID != id || advertisement.expiresAtSeconds != expiresAtSeconds ||
      advertisement.receiverBinding.size() != 32 || advertisement.authenticationTag.size() != 32 || !bindingNonZero ||
      !constantTimeEquals(advertisement.authenticationTag,
                          hmac(secret, advertisementMessage(*this, advertisement.receiverBinding)))) {
    failWith(Kind::invalidAdvertisement);
  }
}

void QRPairingInvitation::verifyReceiver(const QRPairingAdvertisement& advertisement, const DeviceID& receiverID,
                                         ByteView receiverSigningPublicKey, Date now) const {
  // Run once the handshake has authenticated the receiver: the binding is recomputed from that
  // receiver's ID and key and must equal the one advertised.
  verifyAdvertisement(advertisement, now);
  if (receiverSigningPublicKey.empty() ||
      !constantTimeEquals(advertisement.receiverBinding,
                          hmac(secret, receiverBindingMessage(*this, receiverID, receiverSigningPublicKey)))) {
    failWith(Kind::unexpectedReceiverIdentity);
  }
}

void QRPairingInvitation::verifyHost(ByteView signingPublicKey) const {
  // The presented host key must hash to the value carried in the invitation.
  platform::Digest32 hash = platform::sha256(signingPublicKey);
  if (!constantTimeEquals(hash, hostSigningKeyHash)) failWith(Kind::unexpectedHostIdentity);
}



// JSON conversion for both QR records.
QV_RECORD_JSON(QRPairingAdvertisement)
QV_RECORD_JSON(QRPairingInvitation)

}  // namespace quorvex
