// Failures of the session cipher and of every fixed-layout reader.
#pragma once

#include "core/codec/json_record.h"
#include "platform/crypto.h"

namespace quorvex {

enum class SessionCryptoError {
  malformedEnvelope,
  replayedSequence,
  sequenceGap,
  sequenceExhausted,
  authenticationFailed,
};
QV_STRING_ENUM(SessionCryptoError, malformedEnvelope, replayedSequence, sequenceGap, sequenceExhausted,
               authenticationFailed)

// Every tag, proof and key comparison goes through this.
using platform::constantTimeEquals;
using platform::secureRandomBytes;

}  // namespace quorvex
