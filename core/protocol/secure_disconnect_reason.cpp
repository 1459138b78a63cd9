/*
 * One acceptability test backs both a throwing check and a substitution: validate fails with
 * invalidDisconnectReason, while sanitized returns fallbackReason instead.
 */
#include "core/protocol/secure_disconnect_reason.h"

#include "core/codec/control_characters.h"
#include "core/protocol/protocol_validation_error.h"
#include "platform/failure.h"
#include "platform/unicode.h"

namespace quorvex {

bool SecureDisconnectReason::isAcceptable(std::string_view reason) {
  // An empty reason never clears this flag, so it is refused like a blank one.
  bool onlyBlank = true;
  for (char32_t scalar : platform::unicode::scalars(reason)) {
    if (!platform::unicode::isWhiteSpaceOrNewline(scalar)) {
      onlyBlank = false;
      break;
    }
  }
  // The byte limit applies to the whole untrimmed reason.
  return !onlyBlank && reason.size() <= maximumUTF8ByteCount && !containsControlCharacter(reason);
}

void SecureDisconnectReason::validate(std::string_view reason) {
  if (!isAcceptable(reason)) fail(ProtocolValidationError::invalidDisconnectReason);
}

std::string SecureDisconnectReason::sanitized(std::string_view reason) {
  return std::string(isAcceptable(reason) ? reason : fallbackReason);
}

}  // namespace quorvex
