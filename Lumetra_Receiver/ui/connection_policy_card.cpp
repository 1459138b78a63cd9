// Texts, symbols and selection of the connection-policy card.
#include "Lumetra_Receiver/ui/connection_policy_card.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/ui/system_palette.h"

namespace quorvex {

std::string_view connectionPolicyShortTitle(ConnectionPolicy policy) {
  switch (policy) {
    case ConnectionPolicy::automatic:
      return "자동";
    case ConnectionPolicy::wiredOnly:
      return "유선";
    case ConnectionPolicy::ethernetOnly:
      return "Ethernet";
    case ConnectionPolicy::usbOnly:
      return "USB";
    case ConnectionPolicy::wirelessOnly:
      return "Wi\u2011Fi";
  }
  // Reached only for a value outside the enumerators, which gets an empty title.
  return {};
}

std::string_view connectionPolicyFootnote(ConnectionPolicy policy) {
  switch (policy) {
    // Shorter than the policy's own description, which the status text shows.
    case ConnectionPolicy::automatic:
      return "USB와 Thunderbolt/Ethernet을 우선하고 없으면 Wi\u2011Fi 또는 P2P를 사용합니다.";
    case ConnectionPolicy::wiredOnly:
    case ConnectionPolicy::ethernetOnly:
    case ConnectionPolicy::usbOnly:
    case ConnectionPolicy::wirelessOnly:
      // The four single-transport policies show the same detailText the status line uses. Only
      // automatic has a text of its own.
      return detailText(policy);
  }
  return {};
}

std::string_view connectionPolicyTileSymbol(ConnectionPolicy policy) {
  switch (policy) {
    case ConnectionPolicy::automatic:
      return "arrow.triangle.2.circlepath";
    case ConnectionPolicy::wiredOnly:
      return "bolt.fill";
    case ConnectionPolicy::ethernetOnly:
      return "network";
    case ConnectionPolicy::usbOnly:
      return "cable.connector";
    case ConnectionPolicy::wirelessOnly:
      return "wifi";
  }
  return {};
}

ConnectionPolicyGrid ConnectionPolicyGrid::forWidth(double width) {
  // A NaN or infinite width counts as 0, and so does a negative one.
  const double usable = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
  // A finite width can still hold more columns than an int counts.
  const double fitting = std::min(std::floor((usable + spacing) / (minimumColumnWidth + spacing)),
                                  static_cast<double>(std::numeric_limits<int>::max()));
  // At least one column is kept even when none fits. Its width is then the whole usable width, or
  // 0 for an unusable one.
  const int columns = std::max(1, static_cast<int>(fitting));
  // The width left after the gaps is split evenly and capped at maximumColumnWidth. A wide
  // container therefore leaves space unused rather than stretching columns.
  const double share = (usable - spacing * (columns - 1)) / columns;
  return {.columns = columns, .columnWidth = std::clamp(share, 0.0, maximumColumnWidth)};
}

ConnectionPolicyCard ConnectionPolicyCard::of(const ConnectionPolicyCardInput& input) {
  // Until a policy is chosen the card shows the required badge in orange, selects no tile, and
  // shows the unchosen footnote with a lock symbol.
  const bool chosen = input.hasSelectedConnectionPolicy;
  ConnectionPolicyCard card;
  card.badgeText = chosen ? connectionPolicyShortTitle(input.connectionPolicy) : requiredBadge;
  card.badgeColor = chosen ? SystemPalette::blue : SystemPalette::orange;
  for (ConnectionPolicy policy : ReceiverAppModel::selectableConnectionPolicies())
    card.tiles.push_back({.policy = policy, .isSelected = chosen && input.connectionPolicy == policy});
  card.footnote = chosen ? connectionPolicyFootnote(input.connectionPolicy) : unchosenFootnote;
  card.footnoteSymbol = chosen ? "info.circle" : "lock.fill";
  return card;
}

}  // namespace quorvex
