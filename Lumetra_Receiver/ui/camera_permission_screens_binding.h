// The camera-permission screens as QML sees them: the round's guided flag
// in, the approval prompt's explanation and the fixed texts out.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace quorvex {

class CameraPermissionScreensBinding : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool usesGuidedHandheldReference MEMBER usesGuidedHandheldReference_ NOTIFY inputChanged)
  Q_PROPERTY(QString explanation READ explanation NOTIFY inputChanged)
  // approvalSymbol, approvalTitle, privacyText, privacySymbol, declineTitle,
  // allowTitle, submittedTitle, submittedMessage.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  using QObject::QObject;

  QString explanation() const;
  QVariantMap texts() const;

 signals:
  void inputChanged();

 private:
  bool usesGuidedHandheldReference_ = false;
};

}  // namespace quorvex
