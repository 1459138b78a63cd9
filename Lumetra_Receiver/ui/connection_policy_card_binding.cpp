// Binds the connection-policy card's controller to QML.
#include "Lumetra_Receiver/ui/connection_policy_card_binding.h"

#include "Lumetra_Receiver/ui/connection_policy_card.h"
#include "Lumetra_Receiver/ui/qt_text.h"

namespace quorvex {

// Calls recompute at once, so every output property holds a card built from the default inputs
// before QML first reads it.
ConnectionPolicyCardBinding::ConnectionPolicyCardBinding(QObject* parent) : RecomputedScreenBinding(parent) {
  recompute();
}

QVariantMap ConnectionPolicyCardBinding::texts() const {
  return {
      {"headerTitle", qtText(ConnectionPolicyCard::headerTitle)},
      {"headerSymbol", qtText(ConnectionPolicyCard::headerSymbol)},
      {"headerIdentifier", qtText(ConnectionPolicyCard::headerIdentifier)},
      {"selectedSymbol", qtText(ConnectionPolicyCard::selectedSymbol)},
      {"switchSymbol", qtText(InputCaptureSwitch::symbol)},
      {"switchTitle", qtText(InputCaptureSwitch::title)},
      {"switchSubtitle", qtText(InputCaptureSwitch::subtitle)},
      {"switchAccessibilityLabel", qtText(InputCaptureSwitch::accessibilityLabel)},
  };
}

void ConnectionPolicyCardBinding::recompute() {
  // Until the model's policy arrives the card reads as not chosen.
  const std::optional<ConnectionPolicy> policy = connectionPolicyFromRawValue(connectionPolicy_.toStdString());
  // The selection flag counts only when the policy name also parses, so a flag set without a
  // readable name still shows the card as unchosen; automatic is then passed only because the
  // field needs a value.
  const ConnectionPolicyCard card =
      ConnectionPolicyCard::of({.hasSelectedConnectionPolicy = hasSelectedConnectionPolicy_ && policy.has_value(),
                                .connectionPolicy = policy.value_or(ConnectionPolicy::automatic)});
  badgeText_ = qtText(card.badgeText);
  badgeColor_ = qtText(card.badgeColor);
  // The list is rebuilt from scratch in the card's tile order, so no tile from an earlier
  // recompute survives.
  tiles_.clear();
  for (const ReceiverConnectionTile& tile : card.tiles) {
    // The policy goes out as its raw name, the same form the connectionPolicy input takes.
    tiles_.append(QVariantMap{
        {"policy", qtText(rawValue(tile.policy))},
        {"symbol", qtText(tile.symbol())},
        {"shortTitle", qtText(tile.shortTitle())},
        {"accessibilityTitle", qtText(tile.accessibilityTitle())},
        {"accessibilityValue", qtText(tile.accessibilityValue())},
        {"isSelected", tile.isSelected},
    });
  }
  footnote_ = qtText(card.footnote);
  footnoteSymbol_ = qtText(card.footnoteSymbol);
  // The layout follows the grid's rule of at least one column; a zero width still yields one
  // column.
  const ConnectionPolicyGrid grid = ConnectionPolicyGrid::forWidth(gridWidth_);
  gridColumns_ = grid.columns;
  gridColumnWidth_ = grid.columnWidth;
  // A single signal after every output is set, so QML never reads a half-updated card.
  emit changed();
}

}  // namespace quorvex
