// Binds the audio-only screen's controller to QML.
#include "Lumetra_Receiver/ui/audio_only_screen_binding.h"

#include "Lumetra_Receiver/ui/audio_only_screen.h"
#include "Lumetra_Receiver/ui/qt_text.h"

namespace quorvex {

namespace {

// A fresh model is built from the binding's properties on every call. Only the low 8 bits of roles
// are kept, so 0x1FF becomes 0xFF.
AudioOnlyScreen audioOnlyScreen(const QString& name, const QString& roleTitle, int roles) {
  return AudioOnlyScreen::of({.receiverName = name.toStdString(),
                              .sessionRoleTitle = roleTitle.toStdString(),
                              .readySessionRoles = DeviceSessionRoles{static_cast<std::uint8_t>(roles & 0xFF)}});
}

}  // namespace

// Both getters rebuild the model from the current properties. They share the changed signal, so
// any property write refreshes the symbol and colour together.
QString AudioOnlyScreenBinding::roleSymbol() const {
  return qtText(audioOnlyScreen(receiverName_, sessionRoleTitle_, readySessionRoles_).roleSymbol);
}

QString AudioOnlyScreenBinding::roleColor() const {
  return qtText(audioOnlyScreen(receiverName_, sessionRoleTitle_, readySessionRoles_).roleColor);
}

// Every value comes from a static constant and none depends on a property, which is what allows
// the property to be CONSTANT.
QVariantMap AudioOnlyScreenBinding::texts() const {
  return {
      {"title", qtText(AudioOnlyScreen::title)},
      {"heroSymbol", qtText(AudioOnlyScreen::heroSymbol)},
      {"idleMachineryText", qtText(AudioOnlyScreen::idleMachineryText)},
      {"idleMachinerySymbol", qtText(AudioOnlyScreen::idleMachinerySymbol)},
      {"disconnectTitle", qtText(AudioOnlyScreen::disconnectTitle)},
  };
}

}  // namespace quorvex
