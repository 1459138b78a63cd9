// Formats the code and gates the approval actions.
#include "Lumetra_Receiver/ui/receiver_pairing_cards_binding.h"

#include "Lumetra_Receiver/ui/qt_text.h"
#include "Lumetra_Receiver/ui/receiver_pairing_cards.h"
#include "core/pairing_error.h"

namespace quorvex {

ReceiverPairingCardsBinding::ReceiverPairingCardsBinding(QObject* parent) : QObject(parent) {}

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

void ReceiverPairingCardsBinding::setIsRunning(bool running) {
  if (running == isRunning_) return;
  isRunning_ = running;
  emit changed();
}

void ReceiverPairingCardsBinding::setHasPairingSession(bool hasSession) {
  if (hasSession == hasPairingSession_) return;
  hasPairingSession_ = hasSession;
  emit changed();
}

QString ReceiverPairingCardsBinding::codeText() const {
  return parsedCode_ ? QString::fromStdString(ReceiverPairingCodeCard::codeText(*parsedCode_)) : QString();
}

QString ReceiverPairingCardsBinding::codeAccessibilityName() const {
  return parsedCode_ ? QString::fromStdString(ReceiverPairingCodeCard::codeAccessibilityLabel(*parsedCode_))
                     : QString();
}

qreal ReceiverPairingCardsBinding::codePointSize() const { return ReceiverPairingCodeCard::codePointSize; }

qreal ReceiverPairingCardsBinding::minimumCodePointSize() const {
  return ReceiverPairingCodeCard::codePointSize * ReceiverPairingCodeCard::minimumCodeScale;
}

QString ReceiverPairingCardsBinding::codeHeading() const { return qtText(ReceiverPairingCodeCard::heading); }

QString ReceiverPairingCardsBinding::cancelTitle() const { return qtText(ReceiverPairingCodeCard::cancelTitle); }

QString ReceiverPairingCardsBinding::approvalHeading() const { return qtText(ReceiverLocalApprovalCard::heading); }

QString ReceiverPairingCardsBinding::rejectTitle() const { return qtText(ReceiverLocalApprovalCard::rejectTitle); }

QString ReceiverPairingCardsBinding::approveTitle() const { return qtText(ReceiverLocalApprovalCard::approveTitle); }

QString ReceiverPairingCardsBinding::caution() const { return qtText(ReceiverLocalApprovalCard::caution); }

void ReceiverPairingCardsBinding::approve() {
  if (ReceiverLocalApprovalCard::canPerformPairingAction({isRunning_, hasPairingSession_})) emit approveRequested();
}

void ReceiverPairingCardsBinding::reject() {
  if (ReceiverLocalApprovalCard::canPerformPairingAction({isRunning_, hasPairingSession_})) emit rejectRequested();
}

}  // namespace quorvex
