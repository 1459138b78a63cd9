// Every way the pairing handshake refuses a step. No case carries a text: the
// pairing sessions decide what the user is told.
#pragma once

#include "core/json_codec.h"

namespace quorvex {

enum class PairingError {
  invalidNonce,
  invalidDeviceName,
  invalidPublicKey,
  sameRole,
  protocolVersionMismatch,
  handshakeNotDerived,
  invalidCode,
  invalidConfirmation,
  invalidIdentityClaim,
  invalidCommitment,
  invalidPINProof,
  invalidPINResponse,
  invalidTrustedResumptionProof,
  unexpectedHandshakeMessage,
};
QV_STRING_ENUM(PairingError, invalidNonce, invalidDeviceName, invalidPublicKey, sameRole, protocolVersionMismatch,
               handshakeNotDerived, invalidCode, invalidConfirmation, invalidIdentityClaim, invalidCommitment,
               invalidPINProof, invalidPINResponse, invalidTrustedResumptionProof, unexpectedHandshakeMessage)

}  // namespace quorvex
