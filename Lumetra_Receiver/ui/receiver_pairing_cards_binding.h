// The pairing-code and approval cards as QML sees them: the code as the model
// adapter publishes it (six digits) and whether a live session exists in; the
// code's text and accessibility name and the cards' texts out. The actions
// come back as signals, the approval ones only while a session can take them.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "core/pairing_code.h"

namespace quorvex {

class ReceiverPairingCardsBinding : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
  Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY changed)
  Q_PROPERTY(bool hasPairingSession READ hasPairingSession WRITE setHasPairingSession NOTIFY changed)
  // Empty unless `code` holds a valid code.
  Q_PROPERTY(QString codeText READ codeText NOTIFY changed)
  Q_PROPERTY(QString codeAccessibilityName READ codeAccessibilityName NOTIFY changed)
  Q_PROPERTY(qreal codePointSize READ codePointSize CONSTANT)
  Q_PROPERTY(qreal minimumCodePointSize READ minimumCodePointSize CONSTANT)
  Q_PROPERTY(QString codeHeading READ codeHeading CONSTANT)
  Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
  Q_PROPERTY(QString approvalHeading READ approvalHeading CONSTANT)
  Q_PROPERTY(QString rejectTitle READ rejectTitle CONSTANT)
  Q_PROPERTY(QString approveTitle READ approveTitle CONSTANT)
  Q_PROPERTY(QString caution READ caution CONSTANT)

 public:
  explicit ReceiverPairingCardsBinding(QObject* parent = nullptr);

  QString code() const { return code_; }
  void setCode(const QString& code);
  bool isRunning() const { return isRunning_; }
  void setIsRunning(bool running);
  bool hasPairingSession() const { return hasPairingSession_; }
  void setHasPairingSession(bool hasSession);
  QString codeText() const;
  QString codeAccessibilityName() const;
  qreal codePointSize() const;
  qreal minimumCodePointSize() const;
  QString codeHeading() const;
  QString cancelTitle() const;
  QString approvalHeading() const;
  QString rejectTitle() const;
  QString approveTitle() const;
  QString caution() const;

  // "번호가 다름 · 취소": the model decides whether there is an attempt to cancel.
  Q_INVOKABLE void cancel() { emit cancelRequested(); }
  Q_INVOKABLE void approve();
  Q_INVOKABLE void reject();

 signals:
  void changed();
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
