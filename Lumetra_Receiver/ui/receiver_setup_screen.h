// What the setup screen shows: the step its status card names, the accent
// colour, which content sits under the status card and how wide the column is.
// Everything is derived from the model's published values on each read.
#pragma once

#include <string_view>

namespace quorvex {

// What the setup screen reads of the application model.
struct ReceiverSetupScreenInput {
  bool hasDisplayedCode = false;
  bool hasApprovalPeer = false;
  bool hasSelectedConnectionPolicy = false;
};

enum class ReceiverSetupStep { confirmCode, approveHost, waitingForHost, chooseConnectionPolicy };

enum class ReceiverSetupAccent { blue, orange };

// The one block under the status card.
enum class ReceiverSetupContent { pairingCodeCard, localApprovalCard, settingsCards };

struct ReceiverSetupStatus {
  ReceiverSetupStep step;
  std::string_view title;
  std::string_view symbolName;
  // The waiting step shows a spinner in place of its symbol.
  bool showsSpinner;
  ReceiverSetupAccent accent;

  friend bool operator==(const ReceiverSetupStatus&, const ReceiverSetupStatus&) = default;
};

struct ReceiverSetupScreenLimits {
  static constexpr double columnMargin = 20;
  static constexpr double maximumColumnWidth = 680;
};

struct ReceiverSetupScreen {
  static constexpr std::string_view headerTitle = "Lumetra";
  static constexpr std::string_view securityLabel = "보안 연결";
  static constexpr std::string_view footerText = "PIN + 이 기기의 승인으로 보호됨";

  static constexpr std::string_view scrollIdentifier = "receiver.setup.scroll";
  static constexpr std::string_view topAnchorIdentifier = "receiver.setup.top";
  static constexpr std::string_view headerTitleIdentifier = "receiver.setup.header.title";

  // The first matching step wins; the accent follows the approval alone, so a
  // code shown while a host name is also published has an orange badge.
  static ReceiverSetupStatus status(const ReceiverSetupScreenInput& input);
  static ReceiverSetupContent content(const ReceiverSetupScreenInput& input);
  // The column keeps a margin on each side, is never narrower than 1 pt and
  // never wider than the maximum, whatever the window.
  static double columnWidth(double availableWidth);
};

}  // namespace quorvex
