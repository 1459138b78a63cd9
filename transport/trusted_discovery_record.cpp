// The trusted-discovery tag and the text form of every TXT entry.
#include "transport/trusted_discovery_record.h"

#include <charconv>
#include <system_error>

#include "platform/crypto.h"
#include "platform/unicode.h"

namespace quorvex {
namespace {

// Fixes the label at 34 bytes, so an edit to its text fails to build instead of silently changing
// every tag.
static_assert(TrustedDiscoveryIdentity::label.size() == 34);

// The record is keyed by std::string, so the key is copied for the lookup. The returned view
// points into the record and lasts only as long as that entry.
std::optional<std::string_view> entry(const platform::TxtRecord& record, std::string_view key) {
  const auto found = record.find(std::string(key));
  if (found == record.end()) return std::nullopt;
  return found->second;
}

// Absent, malformed and wrong-length entries all give none; 30 hex digits decode to 15 bytes and
// are refused where 16 are needed.
std::optional<Bytes> hexOfLength(const platform::TxtRecord& record, std::string_view key, std::size_t length) {
  const auto text = entry(record, key);
  if (!text) return std::nullopt;
  auto bytes = decodeLowercaseHex(*text);
  if (!bytes || bytes->size() != length) return std::nullopt;
  return bytes;
}

std::optional<std::int64_t> decimal(const platform::TxtRecord& record, std::string_view key) {
  const auto text = entry(record, key);
  if (!text) return std::nullopt;
  return decodeTXTDecimal(*text);
}

// Upper-case A to F give -1, so hex text with any capital is refused as a whole.
int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<Bytes> TrustedDiscoveryIdentity::tag(const DeviceID& deviceID, ByteView key) {
  if (key.size() != 32) return std::nullopt;
  std::string message(label);
  // Lower-casing the identifier text makes the tag independent of how the identifier's string form
  // is cased.
  message += platform::unicode::lowercased(deviceID.rawValue.toString());
  const platform::Digest32 code = platform::hmacSha256(key, asBytes(message));
  // Keeps the first tagLength (16) bytes of the 32-byte digest.
  return Bytes(code.begin(), code.begin() + tagLength);
}

platform::TxtRecord TrustedDiscoveryRecord::makeTXTRecord(const std::optional<QRPairingAdvertisement>& qrAdvertisement,
                                                          const std::optional<Bytes>& trustedDiscoveryTag) {
  platform::TxtRecord record;
  // The version and the tag are written together, so a reader finds both or neither.
  if (trustedDiscoveryTag && trustedDiscoveryTag->size() == TrustedDiscoveryIdentity::tagLength) {
    record[std::string(identityVersionKey)] = identityVersion;
    record[std::string(discoveryTagKey)] = lowercaseHexText(*trustedDiscoveryTag);
  }
  if (qrAdvertisement) {
    record[std::string(formatVersionKey)] = std::to_string(qrAdvertisement->formatVersion);
    record[std::string(protocolVersionKey)] = std::to_string(qrAdvertisement->protocolVersion);
    // Written lower-cased because parseQRAdvertisement refuses an invitation ID that lower-casing
    // would change.
    record[std::string(invitationIDKey)] = platform::unicode::lowercased(qrAdvertisement->invitationID.toString());
    record[std::string(receiverBindingKey)] = lowercaseHexText(qrAdvertisement->receiverBinding);
    record[std::string(expiresAtKey)] = std::to_string(qrAdvertisement->expiresAtSeconds);
    record[std::string(authenticationTagKey)] = lowercaseHexText(qrAdvertisement->authenticationTag);
  }
  return record;
}

std::optional<Bytes> TrustedDiscoveryRecord::parseTrustedDiscoveryTag(const platform::TxtRecord& record) {
  // An absent entry compares unequal, as do texts such as "01" or "1 ", so only the exact text "1"
  // passes.
  if (entry(record, identityVersionKey) != identityVersion) return std::nullopt;
  return hexOfLength(record, discoveryTagKey, TrustedDiscoveryIdentity::tagLength);
}

std::optional<QRPairingAdvertisement> TrustedDiscoveryRecord::parseQRAdvertisement(
    const platform::TxtRecord& record) {
  QRPairingAdvertisement advertisement;
  const auto formatVersion = decimal(record, formatVersionKey);
  if (!formatVersion) return std::nullopt;
  advertisement.formatVersion = *formatVersion;
  const auto protocolVersion = decimal(record, protocolVersionKey);
  if (!protocolVersion) return std::nullopt;
  advertisement.protocolVersion = *protocolVersion;
  const auto invitationText = entry(record, invitationIDKey);
  // Refuses text with any character that lower-casing changes, whatever Uuid::parse would accept.
  if (!invitationText || platform::unicode::lowercased(*invitationText) != *invitationText) return std::nullopt;
  const auto invitationID = Uuid::parse(*invitationText);
  if (!invitationID) return std::nullopt;
  advertisement.invitationID = *invitationID;
  // Exactly 32 bytes, that is 64 lower-case hex digits.
  auto binding = hexOfLength(record, receiverBindingKey, advertisementFieldLength);
  if (!binding) return std::nullopt;
  advertisement.receiverBinding = std::move(*binding);
  const auto expiresAt = decimal(record, expiresAtKey);
  if (!expiresAt) return std::nullopt;
  advertisement.expiresAtSeconds = *expiresAt;
  auto authenticationTag = hexOfLength(record, authenticationTagKey, advertisementFieldLength);
  if (!authenticationTag) return std::nullopt;
  advertisement.authenticationTag = std::move(*authenticationTag);
  return advertisement;
}

std::string lowercaseHexText(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // byte >> 4 is the high nibble, 0 to 15, so both indices stay within the 16 digits.
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0f]);
  }
  return text;
}

std::optional<Bytes> decodeLowercaseHex(std::string_view text) {
  // An odd length would leave half a byte.
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::optional<std::int64_t> decodeTXTDecimal(std::string_view text) {
  bool negative = false;
  // One leading sign is taken: "+7" reads as 7, while a lone "-" leaves no digits and gives none.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so that the most negative value fits.
  const std::string signedDigits = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  // from_chars reports out of range for 9223372036854775808, giving none, while
  // -9223372036854775808 fits because the sign is included.
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return value;
}

}  // namespace quorvex
