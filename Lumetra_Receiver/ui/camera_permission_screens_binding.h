// The camera-permission screens as QML sees them: the round's guided flag
// in, the approval prompt's explanation and the fixed texts out.
#pragma once

#include <QString>
#include <QVariantMap>

#include "Lumetra_Receiver/ui/screen_binding.h"

namespace quorvex {

class CameraPermissionScreensBinding : public ScreenBinding {
  Q_OBJECT
  Q_PROPERTY(bool usesGuidedHandheldReference MEMBER usesGuidedHandheldReference_ NOTIFY changed)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  // approvalSymbol, approvalTitle, privacyText, privacySymbol, declineTitle,
  // allowTitle, submittedTitle, submittedMessage.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  using ScreenBinding::ScreenBinding;

  QString explanation() const;
  QVariantMap texts() const;

 private:
  bool usesGuidedHandheldReference_ = false;
};

}  // namespace quorvex
