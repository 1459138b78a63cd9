// The records that a host and a receiver exchange while they pair. Reading and
// writing check only shape and types; the handshake decides what widths,
// versions and roles it accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"

namespace quorvex {

// The raw text of a role also completes the handshake's per-role labels, so
// both texts are part of the protocol.
enum class SessionRole { host, receiver };
QV_STRING_ENUM(SessionRole, host, receiver)

struct PairingHello {
  static constexpr std::int64_t currentProtocolVersion = 33;

  std::int64_t protocolVersion = currentProtocolVersion;
  SessionRole role = SessionRole::host;
  DeviceID deviceID;
  std::string deviceName;
  Bytes nonce;
  Bytes ephemeralPublicKey;

  // The bytes both ends hash for the commitment digest and the transcript:
  // compact, keys sorted at every level, "/" unescaped, the name as raw UTF-8
  // exactly as received (never normalised, or the two ends would disagree).
  std::string canonicalJSON() const;

  QV_RECORD(PairingHello, protocolVersion, role, deviceID, deviceName, nonce, ephemeralPublicKey)
};

struct PairingCommitment {
  std::int64_t protocolVersion = PairingHello::currentProtocolVersion;
  SessionRole role = SessionRole::receiver;
  Bytes digest;

  QV_RECORD(PairingCommitment, protocolVersion, role, digest)
};

struct PairingPINProof {
  std::int64_t protocolVersion = PairingHello::currentProtocolVersion;
  SessionRole role = SessionRole::host;
  Bytes authenticationTag;

  QV_RECORD(PairingPINProof, protocolVersion, role, authenticationTag)
};

struct PairingPINResponse {
  std::int64_t protocolVersion = PairingHello::currentProtocolVersion;
  SessionRole role = SessionRole::receiver;
  bool accepted = false;
  // Empty when the proof was refused.
  Bytes authenticationTag;

  QV_RECORD(PairingPINResponse, protocolVersion, role, accepted, authenticationTag)
};

struct PairingConfirmation {
  SessionRole role = SessionRole::host;
  Bytes authenticationTag;

  QV_RECORD(PairingConfirmation, role, authenticationTag)
};

struct IdentityClaim {
  SessionRole role = SessionRole::host;
  Bytes signingPublicKey;
  Bytes signature;
  Bytes channelBindingTag;

  QV_RECORD(IdentityClaim, role, signingPublicKey, signature, channelBindingTag)
};

struct TrustedResumptionProof {
  std::int64_t protocolVersion = PairingHello::currentProtocolVersion;
  SessionRole role = SessionRole::host;
  Bytes signingPublicKey;
  Bytes signature;

  QV_RECORD(TrustedResumptionProof, protocolVersion, role, signingPublicKey, signature)
};

struct TrustedResumptionRequest {
  std::int64_t protocolVersion = PairingHello::currentProtocolVersion;
  // Present only when the receiver holds a stored trust record for this host.
  std::optional<TrustedResumptionProof> proof;

  QV_RECORD(TrustedResumptionRequest, protocolVersion, proof)
};

struct TrustedResumptionResponse {
  std::int64_t protocolVersion = PairingHello::currentProtocolVersion;
  bool accepted = false;
  std::optional<TrustedResumptionProof> proof;

  QV_RECORD(TrustedResumptionResponse, protocolVersion, accepted, proof)
};

}  // namespace quorvex
