// label: foundation
#include "core/protocol/secure_disconnect_reason.h"

#include <gtest/gtest.h>

#include "core/protocol/protocol_validation_error.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Empty and whitespace-only reasons are refused, as are any reason over 512 'a' characters and any
// containing a tab or a zero-width space. Leading and trailing spaces are kept when real text is
// present, and non-ASCII text is accepted.
TEST(SecureDisconnectReasonCheck, RefusesBlankOversizedAndControlTexts) {
  const std::string exact(512, 'a');
  struct Case {
    std::string reason;
    bool accepted;
  };
  const Case cases[] = {
      {"", false},
      {"  \n ", false},
      {exact, true},
      {exact + " ", false},
      {"closing\tnow", false},
      {"closing\xE2\x80\x8Bnow", false},  // zero-width space is a format character
      {"호스트가 연결을 종료했습니다.", true},
      {" padded ", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecureDisconnectReason::isAcceptable(c.reason), c.accepted) << c.reason;
    // sanitized returns an acceptable reason unchanged and replaces any other with fallbackReason.
    EXPECT_EQ(SecureDisconnectReason::sanitized(c.reason),
              c.accepted ? c.reason : std::string(SecureDisconnectReason::fallbackReason));
    // Every refused reason must also make validate throw invalidDisconnectReason, carrying the
    // same text listed in the protocol error table.
    if (!c.accepted) {
      try {
        SecureDisconnectReason::validate(c.reason);
        // Reached only if validate returned without throwing.
        FAIL() << c.reason;
      } catch (const Failure<ProtocolValidationError>& failure) {
        EXPECT_EQ(failure.error(), ProtocolValidationError::invalidDisconnectReason);
        EXPECT_STREQ(failure.what(), "연결 종료 사유가 허용 범위를 벗어났습니다.");
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
