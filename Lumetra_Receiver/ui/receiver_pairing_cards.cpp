// Texts of the pairing-code card.
#include "Lumetra_Receiver/ui/receiver_pairing_cards.h"

namespace quorvex {

std::string ReceiverPairingCodeCard::codeText(const PairingCode& code) { return code.description(); }

std::string ReceiverPairingCodeCard::codeAccessibilityLabel(const PairingCode& code) {
  return "인증 번호 " + code.description();
}

}  // namespace quorvex
