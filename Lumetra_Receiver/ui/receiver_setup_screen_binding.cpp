// Re-announces the setup screen's derived values after any input changes.
#include "Lumetra_Receiver/ui/receiver_setup_screen_binding.h"

#include <QtQml/qqml.h>

#include "Lumetra_Receiver/ui/calibration_marker_board_binding.h"
#include "Lumetra_Receiver/ui/qt_text.h"
#include "Lumetra_Receiver/ui/receiver_name_editor_binding.h"
#include "Lumetra_Receiver/ui/receiver_pairing_cards_binding.h"
#include "Lumetra_Receiver/ui/receiver_support_card_binding.h"
#include "Lumetra_Receiver/ui/system_palette.h"
#include "Lumetra_Receiver/ui/system_symbol_item.h"

namespace quorvex {

// Each getter re-runs `ReceiverSetupScreen::status` on the current `input_`. Title, symbol and
// accent are never cached, so they stay consistent after any setter.
QString ReceiverSetupScreenBinding::stepTitle() const { return qtText(ReceiverSetupScreen::status(input_).title); }

QString ReceiverSetupScreenBinding::stepSymbolName() const {
  return qtText(ReceiverSetupScreen::status(input_).symbolName);
}

// The accent is orange exactly when an approval peer exists. QColor parses the palette entry after
// it is converted through `qtText`.
QColor ReceiverSetupScreenBinding::accentColor() const {
  const bool orange = ReceiverSetupScreen::status(input_).accent == ReceiverSetupAccent::orange;
  return QColor(qtText(orange ? SystemPalette::orange : SystemPalette::blue));
}

// These strings are what QML matches on to pick the block under the status card. `settingsCards`
// breaks out of the switch to the final return, and any value outside the enum would land there
// too.
QString ReceiverSetupScreenBinding::content() const {
  switch (ReceiverSetupScreen::content(input_)) {
    case ReceiverSetupContent::pairingCodeCard:
      return QStringLiteral("pairingCode");
    case ReceiverSetupContent::localApprovalCard:
      return QStringLiteral("localApproval");
    case ReceiverSetupContent::settingsCards:
      break;
  }
  return QStringLiteral("settings");
}

// All five types, `SystemSymbolItem` included, are registered under
// `calibrationMarkerBoardQmlModule` 1.0, not `receiverScreenQmlModule`. A setup screen that
// imports that module can then create its pairing, support and name-editor bindings and draw
// symbols.
void registerReceiverSetupQmlTypes() {
  qmlRegisterType<ReceiverSetupScreenBinding>(calibrationMarkerBoardQmlModule, 1, 0, "ReceiverSetupScreenBinding");
  qmlRegisterType<ReceiverPairingCardsBinding>(calibrationMarkerBoardQmlModule, 1, 0, "ReceiverPairingCardsBinding");
  qmlRegisterType<ReceiverSupportCardBinding>(calibrationMarkerBoardQmlModule, 1, 0, "ReceiverSupportCardBinding");
  qmlRegisterType<ReceiverNameEditorBinding>(calibrationMarkerBoardQmlModule, 1, 0, "ReceiverNameEditorBinding");
  // `SystemSymbolItem` is registered here, with the setup bindings, so the status card and every
  // other card importing this module can draw their symbols.
  qmlRegisterType<SystemSymbolItem>(calibrationMarkerBoardQmlModule, 1, 0, "SystemSymbolItem");
}

}  // namespace quorvex
