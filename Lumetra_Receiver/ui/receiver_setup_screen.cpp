// The setup screen's derived step, accent, content and column width.
#include "Lumetra_Receiver/ui/receiver_setup_screen.h"

#include <algorithm>

#include "Lumetra_Receiver/app_model/receiver_app_network.h"

namespace quorvex {

// The accent is decided before the step, from `hasApprovalPeer` alone, so every step carries it.
// For example, a displayed code plus an approval peer gives `confirmCode` with an orange accent.
// Only the waiting step sets `showsSpinner`.
ReceiverSetupStatus ReceiverSetupScreen::status(const ReceiverSetupScreenInput& input) {
  const ReceiverSetupAccent accent = input.hasApprovalPeer ? ReceiverSetupAccent::orange : ReceiverSetupAccent::blue;
  if (input.hasDisplayedCode)
    return {ReceiverSetupStep::confirmCode, "Mac과 번호 확인", "number.circle.fill", false, accent};
  if (input.hasApprovalPeer)
    return {ReceiverSetupStep::approveHost, "마지막 연결 승인", "hand.raised.fill", false, accent};
  if (input.hasSelectedConnectionPolicy)
    return {ReceiverSetupStep::waitingForHost, "안전하게 연결 대기 중", "slider.horizontal.3", true, accent};
  return {ReceiverSetupStep::chooseConnectionPolicy, "연결 방식을 선택하세요", "slider.horizontal.3", false, accent};
}

// The precedence is the same as in `status`, so the block under the card always matches the named
// step. Both the waiting and the choose-policy steps show the settings cards.
ReceiverSetupContent ReceiverSetupScreen::content(const ReceiverSetupScreenInput& input) {
  if (input.hasDisplayedCode) return ReceiverSetupContent::pairingCodeCard;
  if (input.hasApprovalPeer) return ReceiverSetupContent::localApprovalCard;
  return ReceiverSetupContent::settingsCards;
}

std::optional<ReceiverDirectConnectionNotice> ReceiverSetupScreen::directConnectionNotice(
    std::string_view statusMessage, bool isListening, std::uint16_t port) {
  // A port-in-use note wins regardless of `isListening`. It is joined to the retry hint with one
  // blank and marked as a warning, because the user must free the port.
  if (const auto note = portInUseNote(statusMessage, port)) {
    return ReceiverDirectConnectionNotice{*note + " " + std::string(portInUseRetryHint), true};
  }
  constexpr std::string_view discoveryFailure = "검색 서비스 오류: ";
  // `substr(0, n)` on a message shorter than the prefix returns the whole message, which then
  // fails the comparison. The discovery notice also needs `isListening`, since direct connection
  // only works while the receiver listens.
  if (isListening && statusMessage.substr(0, discoveryFailure.size()) == discoveryFailure) {
    return ReceiverDirectConnectionNotice{std::string(discoveryOffNotice), false};
  }
  return std::nullopt;
}

double ReceiverSetupScreen::columnWidth(double availableWidth) {
  // For example, 300 gives 260, 1000 gives 960 capped to 680, and 30 gives -10 raised to 1. The
  // lower bound keeps the width positive in a very narrow window.
  return std::min(std::max(availableWidth - 2 * ReceiverSetupScreenLimits::columnMargin, 1.0),
                  ReceiverSetupScreenLimits::maximumColumnWidth);
}

}  // namespace quorvex
