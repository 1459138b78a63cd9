// Formats the code and gates the approval actions.
#include "Lumetra_Receiver/ui/receiver_pairing_cards_binding.h"

#include "core/pairing/pairing_error.h"

namespace quorvex {

// The same text returns early, without re-parsing or emitting. A text that fails to parse throws
// `Failure<PairingError>` and clears `parsedCode_`, so `codeText` and `codeAccessibilityName`
// become empty instead of showing the previous code. `changed` is emitted either way, because
// `code_` itself changed.
void ReceiverPairingCardsBinding::setCode(const QString& code) {
  if (code == code_) return;
  code_ = code;
  try {
    parsedCode_ = PairingCode::parsing(code.toStdString());
  } catch (const Failure<PairingError>&) {
    parsedCode_.reset();
  }
  emit changed();
}

QString ReceiverPairingCardsBinding::codeText() const {
  // The formatted code is produced from the parsed value, never from the raw `code_` string.
  return parsedCode_ ? QString::fromStdString(ReceiverPairingCodeCard::codeText(*parsedCode_)) : QString();
}

QString ReceiverPairingCardsBinding::codeAccessibilityName() const {
  return parsedCode_ ? QString::fromStdString(ReceiverPairingCodeCard::codeAccessibilityLabel(*parsedCode_))
                     : QString();
}

qreal ReceiverPairingCardsBinding::codePointSize() const { return ReceiverPairingCodeCard::codePointSize; }

// 48 × 0.7 = 33.6 points is the smallest size the code may shrink to.
qreal ReceiverPairingCardsBinding::minimumCodePointSize() const {
  return ReceiverPairingCodeCard::codePointSize * ReceiverPairingCodeCard::minimumCodeScale;
}

void ReceiverPairingCardsBinding::approve() {
  // The gate reads `isRunning_` and `hasPairingSession_` at tap time. A tap after the model
  // stopped or the session ended emits nothing; `reject` shares the same rule.
  if (ReceiverLocalApprovalCard::canPerformPairingAction({isRunning_, hasPairingSession_})) emit approveRequested();
}

void ReceiverPairingCardsBinding::reject() {
  if (ReceiverLocalApprovalCard::canPerformPairingAction({isRunning_, hasPairingSession_})) emit rejectRequested();
}

}  // namespace quorvex
