// What the setup screen shows: the step its status card names, the accent
// colour, which content sits under the status card and how wide the column is.
// Everything is derived from the model's published values on each read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// What the status card adds under the status when hosts cannot find the
// receiver through DNS-SD. A warning asks the user to act.
struct ReceiverDirectConnectionNotice {
  std::string text;
  bool isWarning = false;

  friend bool operator==(const ReceiverDirectConnectionNotice&, const ReceiverDirectConnectionNotice&) = default;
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

  static constexpr std::string_view discoveryOffNotice =
      "네트워크 검색이 꺼져 있어 호스트 Mac 목록에 이 기기가 보이지 않습니다. 호스트에서 아래 주소와 포트로 직접 "
      "연결할 수 있습니다.";
  static constexpr std::string_view portInUseRetryHint = "그 프로그램을 끝낸 뒤 연결 방식을 다시 선택하면 다시 시도합니다.";

  // The first matching step wins; the accent follows the approval alone, so a
  // code shown while a host name is also published has an orange badge.
  static ReceiverSetupStatus status(const ReceiverSetupScreenInput& input);
  static ReceiverSetupContent content(const ReceiverSetupScreenInput& input);
  // Once the advertiser gave up: while the receiver still listens (only the
  // publication failed), that hosts can come to the addresses shown under it;
  // when another program holds `port`, which port and how to choose another.
  // None for any other status.
  static std::optional<ReceiverDirectConnectionNotice> directConnectionNotice(std::string_view statusMessage,
                                                                             bool isListening, std::uint16_t port);
  // The column keeps a margin on each side, is never narrower than 1 pt and
  // never wider than the maximum, whatever the window.
  static double columnWidth(double availableWidth);
};

}  // namespace quorvex
