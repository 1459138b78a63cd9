// label: screens
#include "Lumetra_Receiver/ui/receiver_pairing_cards.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// The code is padded to six digits, and a space is placed after the third. The accessibility label
// adds a fixed prefix to the same text.
TEST(ReceiverPairingCodeCardText, KeepsLeadingZerosAndTheBlankAfterTheThirdDigit) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, "000 000"}, {42, "000 042"}, {12345, "012 345"}, {100000, "100 000"}, {999999, "999 999"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ReceiverPairingCodeCard::codeText(PairingCode(c.value)), c.text);
    EXPECT_EQ(ReceiverPairingCodeCard::codeAccessibilityLabel(PairingCode(c.value)),
              std::string("인증 번호 ") + c.text);
  }
}

// The rows cover all four flag pairs. Only {running, with session} may act on the session.
TEST(ReceiverLocalApprovalCardAction, ReachesTheSessionOnlyWhileRunningWithOne) {
  const struct {
    ReceiverPairingActionInput input;
    bool acts;
  } cases[] = {{{true, true}, true}, {{true, false}, false}, {{false, true}, false}, {{false, false}, false}};
  for (const auto& c : cases) {
    // Prints both flags of the failing row.
    SCOPED_TRACE(::testing::Message() << c.input.isRunning << c.input.hasPairingSession);
    EXPECT_EQ(ReceiverLocalApprovalCard::canPerformPairingAction(c.input), c.acts);
  }
}

}  // namespace
}  // namespace quorvex
