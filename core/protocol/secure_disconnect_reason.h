// The reason text of a disconnect notice: what may be sent and shown, and the
// text used in place of one that may not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

struct SecureDisconnectReason {
  static constexpr std::size_t maximumUTF8ByteCount = 512;
  static constexpr std::string_view fallbackReason = "연결을 안전하게 종료합니다.";

  // Throws Failure<ProtocolValidationError>{invalidDisconnectReason}.
  static void validate(std::string_view reason);
  static std::string sanitized(std::string_view reason);
  static bool isAcceptable(std::string_view reason);
};

}  // namespace quorvex
