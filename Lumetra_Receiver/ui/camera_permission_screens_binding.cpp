// Binds the camera-permission screens' texts to QML.
#include "Lumetra_Receiver/ui/camera_permission_screens_binding.h"

#include "Lumetra_Receiver/ui/camera_permission_screens.h"
#include "Lumetra_Receiver/ui/qt_text.h"

namespace quorvex {

// The text is recomputed from the flag on every read. The flag and this property share the changed
// signal, so setting the flag from QML refreshes the explanation.
QString CameraPermissionScreensBinding::explanation() const {
  return qtText(CameraApprovalScreen::explanation(usesGuidedHandheldReference_));
}

// One map holds the fixed texts of both screens. Keys take an approval or submitted prefix where
// the two screens' names would clash, as with title.
QVariantMap CameraPermissionScreensBinding::texts() const {
  return {
      {"approvalSymbol", qtText(CameraApprovalScreen::symbol)},
      {"approvalTitle", qtText(CameraApprovalScreen::title)},
      {"privacyText", qtText(CameraApprovalScreen::privacyText)},
      {"privacySymbol", qtText(CameraApprovalScreen::privacySymbol)},
      {"declineTitle", qtText(CameraApprovalScreen::declineTitle)},
      {"allowTitle", qtText(CameraApprovalScreen::allowTitle)},
      {"submittedTitle", qtText(CameraSubmittedScreen::title)},
      {"submittedMessage", qtText(CameraSubmittedScreen::message)},
  };
}

}  // namespace quorvex
