// What the streaming screen floats over the host's picture — the controls
// panel, its status pill and the display-use hint card — derived from the
// few values of the model it reads. Every control calls one model operation
// or sets one root-view flag; this only says what each shows and allows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// The model's values the screen reads (its derived values and status text).
struct StreamingScreenInput {
  bool canTransferWindows = false;
  bool isRemoteInputActive = false;
  std::string sessionRoleTitle;
  std::string statusMessage;
  std::string inputStatusText;
};

// The panel and the hint card each show the first of their two layouts that
// fits the available width.
enum class StreamingLayout { wide, narrow };
std::string_view caseName(StreamingLayout layout);
StreamingLayout firstLayoutThatFits(double wideIdealWidth, double availableWidth);

enum class StreamingControlKind {
  bringWindow,     // window from the Mac to this screen
  sendWindowBack,  // window from this screen to the Mac's main monitor
  windowMenu,      // the narrow layout's menu holding the two above
  reconnectInput,
  disconnect,
};

struct StreamingControl {
  StreamingControlKind kind;
  std::string_view label;
  std::string_view symbol;
  std::string_view accessibilityLabel;
  std::string_view accessibilityHint;
  // Empty where automation needs no handle on the control.
  std::string_view identifier;
  bool isPresent = true;
  bool isEnabled = true;

  friend bool operator==(const StreamingControl&, const StreamingControl&) = default;
};

struct StreamingStatusPill {
  std::string_view symbol;
  std::string_view symbolColor;
  std::string_view title;
  std::string subtitle;
  std::string accessibilityLabel;
  std::string_view menuSectionTitle;
  // Role title, status message, input status, in that order.
  std::vector<std::string> menuTexts;

  friend bool operator==(const StreamingStatusPill&, const StreamingStatusPill&) = default;
};

struct StreamingScreen {
  static constexpr std::string_view controlsIdentifier = "receiver.streaming.controls";
  static constexpr std::string_view statusIdentifier = "receiver.streaming.status";
  static constexpr std::string_view disconnectIdentifier = "receiver.streaming.disconnect";
  static constexpr std::string_view hintTitle = "검정 화면인가요?";
  static constexpr std::string_view hintMessage =
      "연결 직후 창이 없는 확장 데스크톱은 검게 보일 수 있습니다. ‘현재 창 가져오기’를 누르세요. Mac 커서는 현재 "
      "포인터가 있는 화면 한 곳에만 표시됩니다.";
  static constexpr std::string_view hintSymbol = "macwindow.on.rectangle";
  static constexpr std::string_view hintBringWindowTitle = "현재 창 가져오기";
  static constexpr std::string_view hintDismissSymbol = "xmark.circle.fill";
  static constexpr std::string_view hintDismissAccessibilityLabel = "확장 화면 안내 닫기";

  // The wide row's controls left to right (spacer and status pill left out);
  // the narrow row's window menu, the menu's two items, then its icon
  // buttons.
  std::vector<StreamingControl> wideControls;
  std::vector<StreamingControl> narrowControls;
  StreamingStatusPill statusPill;
  bool hintBringWindowEnabled = false;

  static StreamingScreen of(const StreamingScreenInput& input);
};

}  // namespace quorvex
