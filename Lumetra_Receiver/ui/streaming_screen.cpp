// The streaming screen's controls, texts and accessibility labels.
#include "Lumetra_Receiver/ui/streaming_screen.h"

#include "Lumetra_Receiver/ui/system_palette.h"

namespace quorvex {

// Maps a layout to the text QML compares against; the binding's layoutFor passes this text through
// unchanged.
std::string_view caseName(StreamingLayout layout) {
  switch (layout) {
    case StreamingLayout::wide:
      return "wide";
    case StreamingLayout::narrow:
      return "narrow";
  }
  // Reached only for a value outside the two enumerators, which then yields an empty view.
  return {};
}

// Wide wins ties: an ideal width of 600 in 600 available gives wide, while 600 in 599.5 gives
// narrow.
StreamingLayout firstLayoutThatFits(double wideIdealWidth, double availableWidth) {
  return wideIdealWidth <= availableWidth ? StreamingLayout::wide : StreamingLayout::narrow;
}

namespace {

constexpr std::string_view reconnectLabel = "입력 다시 연결";
constexpr std::string_view reconnectSymbol = "keyboard.badge.ellipsis";
constexpr std::string_view disconnectLabel = "연결 종료";
constexpr std::string_view disconnectSymbol = "xmark.circle.fill";

// One builder serves both rows, so the wide and narrow entries for this kind cannot drift apart;
// enabled follows the model's ability to move windows.
StreamingControl bringWindow(bool enabled) {
  return {.kind = StreamingControlKind::bringWindow,
          .label = "창 가져오기",
          .symbol = "macwindow.on.rectangle",
          .accessibilityLabel = "창 가져오기",
          .accessibilityHint = {},
          .identifier = {},
          .isEnabled = enabled};
}

StreamingControl sendWindowBack(bool enabled) {
  return {.kind = StreamingControlKind::sendWindowBack,
          .label = "기본 화면으로",
          .symbol = "arrow.turn.up.left",
          .accessibilityLabel = "기본 화면으로",
          .accessibilityHint = {},
          .identifier = {},
          .isEnabled = enabled};
}

// Unlike the window controls, this one is hidden rather than disabled: it is absent while remote
// input is already active.
StreamingControl reconnectInput(bool present) {
  return {.kind = StreamingControlKind::reconnectInput,
          .label = reconnectLabel,
          .symbol = reconnectSymbol,
          .accessibilityLabel = reconnectLabel,
          .accessibilityHint = {},
          .identifier = {},
          .isPresent = present};
}

}  // namespace

// Both rows are built from the same two flags, so each kind shows the same enabled and present
// state in either layout.
StreamingScreen StreamingScreen::of(const StreamingScreenInput& input) {
  StreamingScreen screen;
  const bool transfers = input.canTransferWindows;
  // Reconnect is offered exactly when remote input is not active.
  const bool offersReconnect = !input.isRemoteInputActive;
  // The wide disconnect keeps its text label and carries no identifier; the narrow one below drops
  // the label and is the one that carries disconnectIdentifier.
  screen.wideControls = {bringWindow(transfers), sendWindowBack(transfers), reconnectInput(offersReconnect),
                         StreamingControl{.kind = StreamingControlKind::disconnect,
                                          .label = disconnectLabel,
                                          .symbol = disconnectSymbol,
                                          .accessibilityLabel = disconnectLabel,
                                          .accessibilityHint = {},
                                          .identifier = {}}};
  // The narrow row shows symbols only, so each control carries its meaning
  // as an accessibility label; the menu itself always opens.
  screen.narrowControls = {
      StreamingControl{.kind = StreamingControlKind::windowMenu,
                       .label = {},
                       .symbol = "macwindow",
                       .accessibilityLabel = "창 이동",
                       .accessibilityHint = "현재 Mac 창을 가져오거나 기본 화면으로 돌려보냅니다.",
                       .identifier = {}},
      bringWindow(transfers),
      sendWindowBack(transfers),
      reconnectInput(offersReconnect),
      StreamingControl{.kind = StreamingControlKind::disconnect,
                       .label = {},
                       .symbol = disconnectSymbol,
                       .accessibilityLabel = disconnectLabel,
                       .accessibilityHint = {},
                       .identifier = disconnectIdentifier},
  };

  // The pill's symbol, colour, title and accessibility label all switch on the same active flag,
  // so they always agree with each other.
  StreamingStatusPill& pill = screen.statusPill;
  const bool active = input.isRemoteInputActive;
  pill.symbol = active ? "checkmark.circle.fill" : "exclamationmark.circle.fill";
  pill.symbolColor = active ? SystemPalette::green : SystemPalette::orange;
  pill.title = active ? "입력 연결됨" : "입력 확인 필요";
  pill.subtitle = input.sessionRoleTitle;
  // Role title first, then a fixed suffix for the current state, so a role title X reads as X
  // followed by that suffix.
  pill.accessibilityLabel =
      input.sessionRoleTitle + (active ? ", 입력 연결됨, 상태 보기" : ", 입력 확인 필요, 상태 보기");
  pill.menuSectionTitle = "연결 상태";
  pill.menuTexts = {input.sessionRoleTitle, input.statusMessage, input.inputStatusText};

  // The hint card's button follows the same flag as the two window controls.
  screen.hintBringWindowEnabled = transfers;
  return screen;
}

}  // namespace quorvex
