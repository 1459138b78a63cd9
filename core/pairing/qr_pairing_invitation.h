// An invitation to pair shown by a host as a QR code, and the advertisement
// through which the receiver that scanned it makes itself known.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/codec/date.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

// Defaulted equality compares both kind and status, so two randomGenerationFailed errors with
// different statuses are unequal.
struct QRPairingInvitationError {
  enum class Kind {
    randomGenerationFailed,
    invalidPayload,
    protocolVersionMismatch,
    expired,
    lifetimeTooLong,
    invalidAdvertisement,
    unexpectedHostIdentity,
    unexpectedReceiverIdentity,
  };
  Kind kind;
  std::int32_t status = 0;  // for randomGenerationFailed

  friend bool operator==(const QRPairingInvitationError&, const QRPairingInvitationError&) = default;
};
std::string describe(const QRPairingInvitationError& error);

// The defaults 1 and 33 match currentFormatVersion and pairingProtocolVersion of
// QRPairingInvitation below, but they are written as literals, so changing either constant means
// changing both places.
struct QRPairingAdvertisement {
  std::int64_t formatVersion = 1;
  std::int64_t protocolVersion = 33;
  Uuid invitationID;
  Bytes receiverBinding;
  std::int64_t expiresAtSeconds = 0;
  Bytes authenticationTag;

  QV_RECORD(QRPairingAdvertisement, formatVersion, protocolVersion, invitationID, receiverBinding, expiresAtSeconds,
            authenticationTag)
};

struct QRPairingInvitation {
  static constexpr std::int64_t currentFormatVersion = 1;
  static constexpr std::int64_t pairingProtocolVersion = 33;
  static constexpr std::int64_t defaultLifetimeSeconds = 60;
  static constexpr std::int64_t maximumLifetimeSeconds = 90;
  static constexpr std::size_t maximumEncodedLength = 1024;
  static constexpr std::size_t secretLength = 32;
  static constexpr std::size_t hostSigningKeyHashLength = 32;
  // The string_view refers to a literal with static storage, so it stays valid for the program's
  // lifetime.
  static constexpr std::string_view urlPrefix = "quorvex://pair/v1/";

  std::int64_t formatVersion = currentFormatVersion;
  std::int64_t protocolVersion = pairingProtocolVersion;
  Uuid id;
  Bytes secret;
  Bytes hostSigningKeyHash;
  // Seconds since the Unix epoch, as expiresAt reads it through Date::fromUnixSeconds.
  std::int64_t expiresAtSeconds = 0;

  // All operations throw Failure<QRPairingInvitationError>.
  static QRPairingInvitation create(ByteView hostSigningPublicKey, Date now,
                                    std::int64_t lifetimeSeconds = defaultLifetimeSeconds);
  static QRPairingInvitation parse(std::string_view urlString, Date now);

  void validate(Date now) const;
  std::string urlString(Date now) const;
  QRPairingAdvertisement makeAdvertisement(const DeviceID& receiverID, ByteView receiverSigningPublicKey,
                                           Date now) const;
  void verifyAdvertisement(const QRPairingAdvertisement& advertisement, Date now) const;
  void verifyReceiver(const QRPairingAdvertisement& advertisement, const DeviceID& receiverID,
                      ByteView receiverSigningPublicKey, Date now) const;
  void verifyHost(ByteView signingPublicKey) const;
  // The conversion to double is exact for any seconds count up to 2^53, which covers every
  // realistic expiry.
  Date expiresAt() const { return Date::fromUnixSeconds(static_cast<double>(expiresAtSeconds)); }

  // The field list includes secret, so whatever serializes this record through the macro carries
  // the secret with it, while the advertisement record above carries no secret field.
  QV_RECORD(QRPairingInvitation, formatVersion, protocolVersion, id, secret, hostSigningKeyHash, expiresAtSeconds)
};

}  // namespace quorvex
