// Every way the pairing handshake refuses a step. The sessions show their own
// texts for the failures users meet often (a wrong code, a refusal); these are
// the texts of the rest.
#pragma once

#include "core/codec/json_record.h"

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

std::string_view describe(PairingError error);

}  // namespace quorvex
