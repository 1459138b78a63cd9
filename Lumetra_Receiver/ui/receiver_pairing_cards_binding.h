// The pairing-code and approval cards as QML sees them: the code as the model
// adapter publishes it (six digits) and whether a live session exists in; the
// code's text and accessibility name and the cards' texts out. The actions
// come back as signals, the approval ones only while a session can take them.
#pragma once

#include <QString>
#include <optional>

#include "Lumetra_Receiver/ui/receiver_pairing_cards.h"
#include "Lumetra_Receiver/ui/screen_binding.h"
#include "core/pairing/pairing_code.h"

namespace quorvex {

class ReceiverPairingCardsBinding : public ScreenBinding {
  Q_OBJECT
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
  Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY changed)
  Q_PROPERTY(bool hasPairingSession READ hasPairingSession WRITE setHasPairingSession NOTIFY changed)
  // Empty unless `code` holds a valid code.
  Q_PROPERTY(QString codeText READ codeText NOTIFY changed)
  Q_PROPERTY(QString codeAccessibilityName READ codeAccessibilityName NOTIFY changed)
  Q_PROPERTY(qreal codePointSize READ codePointSize CONSTANT)
  Q_PROPERTY(qreal minimumCodePointSize READ minimumCodePointSize CONSTANT)

 public:
  using ScreenBinding::ScreenBinding;

  QString code() const { return code_; }
  void setCode(const QString& code);
  bool isRunning() const { return isRunning_; }
  void setIsRunning(bool running) { update(isRunning_, running); }
  bool hasPairingSession() const { return hasPairingSession_; }
  void setHasPairingSession(bool hasSession) { update(hasPairingSession_, hasSession); }
  QString codeText() const;
  QString codeAccessibilityName() const;
  qreal codePointSize() const;
  qreal minimumCodePointSize() const;

  QV_TEXT_PROPERTY(codeHeading, ReceiverPairingCodeCard::heading)
  QV_TEXT_PROPERTY(cancelTitle, ReceiverPairingCodeCard::cancelTitle)
  QV_TEXT_PROPERTY(approvalHeading, ReceiverLocalApprovalCard::heading)
  QV_TEXT_PROPERTY(rejectTitle, ReceiverLocalApprovalCard::rejectTitle)
  QV_TEXT_PROPERTY(approveTitle, ReceiverLocalApprovalCard::approveTitle)
  QV_TEXT_PROPERTY(caution, ReceiverLocalApprovalCard::caution)

  // "번호가 다름 · 취소": the model decides whether there is an attempt to cancel.
  Q_INVOKABLE void cancel() { emit cancelRequested(); }
  Q_INVOKABLE void approve();
  Q_INVOKABLE void reject();

 signals:
  void cancelRequested();
  void approveRequested();
  void rejectRequested();

 private:
  QString code_;
  std::optional<PairingCode> parsedCode_;
  bool isRunning_ = false;
  bool hasPairingSession_ = false;
};

}  // namespace quorvex
