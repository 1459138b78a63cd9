// What a receiver tells the local network about itself in its DNS-SD TXT
// record: a tag that stays the same under every display name, and the
// advertisement of a scanned QR pairing invitation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/devices/device_identifiers.h"
#include "core/pairing/qr_pairing_invitation.h"
#include "platform/bytes.h"
#include "platform/dns_sd.h"

namespace quorvex {

struct TrustedDiscoveryIdentity {
  static constexpr std::size_t tagLength = 16;
  // Names the tag's purpose and version; every computer of tags uses it.
  static constexpr std::string_view label = "quorvex/discovery/trusted-tags/v1/";

  // The first half of HMAC-SHA256 under the 32-byte signing public key over
  // the label and the lower-cased identifier text; none for any other key size.
  static std::optional<Bytes> tag(const DeviceID& deviceID, ByteView key);
};

struct TrustedDiscoveryRecord {
  static constexpr std::string_view identityVersionKey = "iv";
  static constexpr std::string_view discoveryTagKey = "dt";
  static constexpr std::string_view formatVersionKey = "qv";
  static constexpr std::string_view protocolVersionKey = "qp";
  static constexpr std::string_view invitationIDKey = "qi";
  static constexpr std::string_view receiverBindingKey = "qb";
  static constexpr std::string_view expiresAtKey = "qe";
  static constexpr std::string_view authenticationTagKey = "qt";
  static constexpr std::string_view identityVersion = "1";
  static constexpr std::size_t advertisementFieldLength = 32;

  // "iv" and "dt" for a tag of exactly 16 bytes (a tag of another length
  // adds neither); the six "q" entries for an advertisement, written whatever
  // the lengths of its binding and tag.
  static platform::TxtRecord makeTXTRecord(const std::optional<QRPairingAdvertisement>& qrAdvertisement,
                                           const std::optional<Bytes>& trustedDiscoveryTag);
  // The tag when "iv" is exactly "1" and "dt" is lower-case hex of 16 bytes.
  static std::optional<Bytes> parseTrustedDiscoveryTag(const platform::TxtRecord& record);
  // The advertisement when all six entries read, in the order qv, qp, qi, qb,
  // qe, qt; versions, expiry and tag are taken as read.
  static std::optional<QRPairingAdvertisement> parseQRAdvertisement(const platform::TxtRecord& record);
};

// Two lower-case hexadecimal digits per byte, no separators.
std::string lowercaseHexText(ByteView bytes);
// Bytes of non-empty, even-length, lower-case hexadecimal text; none otherwise.
std::optional<Bytes> decodeLowercaseHex(std::string_view text);
// An optional sign and one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> decodeTXTDecimal(std::string_view text);

}  // namespace quorvex
