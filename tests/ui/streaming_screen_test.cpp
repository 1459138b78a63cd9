// label: screens
#include "Lumetra_Receiver/ui/streaming_screen.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>

#include "Lumetra_Receiver/ui/picture_effects.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Returns the first control of the given kind by linear search. Throwing when none exists turns a
// missing control into a failed test rather than a bad reference.
const StreamingControl& control(const std::vector<StreamingControl>& controls, StreamingControlKind kind) {
  for (const StreamingControl& candidate : controls) {
    if (candidate.kind == kind) return candidate;
  }
  throw std::logic_error("no such control");
}

// The four cases cover every pair of the two flags. The window buttons follow canTransferWindows,
// reconnect is present exactly when input is not active, and disconnect stays enabled throughout.
TEST(StreamingScreenControls, EnablementAndPresenceFollowTheModel) {
  struct Case {
    bool canTransferWindows;
    bool isRemoteInputActive;
    bool windowButtonsEnabled;
    bool reconnectPresent;
  };
  for (const Case& c : {Case{true, false, true, true}, Case{false, false, false, true}, Case{true, true, true, false},
                        Case{false, true, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.canTransferWindows << c.isRemoteInputActive);
    const StreamingScreen screen =
        StreamingScreen::of({.canTransferWindows = c.canTransferWindows, .isRemoteInputActive = c.isRemoteInputActive});
    // The same expectations hold for both layouts. Only the narrow one has windowMenu, so that
    // control is checked separately below.
    for (const auto* controls : {&screen.wideControls, &screen.narrowControls}) {
      EXPECT_EQ(control(*controls, StreamingControlKind::bringWindow).isEnabled, c.windowButtonsEnabled);
      EXPECT_EQ(control(*controls, StreamingControlKind::sendWindowBack).isEnabled, c.windowButtonsEnabled);
      EXPECT_EQ(control(*controls, StreamingControlKind::reconnectInput).isPresent, c.reconnectPresent);
      EXPECT_TRUE(control(*controls, StreamingControlKind::disconnect).isEnabled);
    }
    // The narrow menu opens even when both of its items are disabled.
    EXPECT_TRUE(control(screen.narrowControls, StreamingControlKind::windowMenu).isEnabled);
    // The hint's bring-window button follows the same flag as the window buttons.
    EXPECT_EQ(screen.hintBringWindowEnabled, c.windowButtonsEnabled);
    // The status menu always offers reconnection, so it needs no flag: its
    // texts are there in either state.
    EXPECT_EQ(screen.statusPill.menuTexts.size(), 3u);
  }
}

// Compares each layout index by index, so the order of the controls is part of what is checked.
// The wide row has four controls; the narrow column has five, starting with windowMenu.
TEST(StreamingScreenControls, LabelsSymbolsAndIdentifiersOfBothLayouts) {
  const StreamingScreen screen = StreamingScreen::of({});
  struct Expected {
    StreamingControlKind kind;
    std::string_view label, symbol, accessibilityLabel, accessibilityHint, identifier;
  };
  const Expected wide[] = {
      {StreamingControlKind::bringWindow, "창 가져오기", "macwindow.on.rectangle", "창 가져오기", "", ""},
      {StreamingControlKind::sendWindowBack, "기본 화면으로", "arrow.turn.up.left", "기본 화면으로", "", ""},
      {StreamingControlKind::reconnectInput, "입력 다시 연결", "keyboard.badge.ellipsis", "입력 다시 연결", "", ""},
      {StreamingControlKind::disconnect, "연결 종료", "xmark.circle.fill", "연결 종료", "", ""},
  };
  const Expected narrow[] = {
      {StreamingControlKind::windowMenu, "", "macwindow", "창 이동",
       "현재 Mac 창을 가져오거나 기본 화면으로 돌려보냅니다.", ""},
      {StreamingControlKind::bringWindow, "창 가져오기", "macwindow.on.rectangle", "창 가져오기", "", ""},
      {StreamingControlKind::sendWindowBack, "기본 화면으로", "arrow.turn.up.left", "기본 화면으로", "", ""},
      {StreamingControlKind::reconnectInput, "입력 다시 연결", "keyboard.badge.ellipsis", "입력 다시 연결", "", ""},
      // Only the narrow layout's disconnect button carries the identifier.
      {StreamingControlKind::disconnect, "", "xmark.circle.fill", "연결 종료", "", "receiver.streaming.disconnect"},
  };
  // An ASSERT_EQ failure returns only from this lambda. It skips indexing past a short list, and
  // the other layout is still checked.
  const auto check = [](const std::vector<StreamingControl>& controls, std::span<const Expected> expected) {
    ASSERT_EQ(controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(controls[i].kind, expected[i].kind);
      EXPECT_EQ(controls[i].label, expected[i].label);
      EXPECT_EQ(controls[i].symbol, expected[i].symbol);
      EXPECT_EQ(controls[i].accessibilityLabel, expected[i].accessibilityLabel);
      EXPECT_EQ(controls[i].accessibilityHint, expected[i].accessibilityHint);
      EXPECT_EQ(controls[i].identifier, expected[i].identifier);
    }
  };
  check(screen.wideControls, wide);
  check(screen.narrowControls, narrow);
}

// The pill for each input state: its symbol, its colour, and a title that the accessibility label
// joins between the role and a fixed suffix. The menu lists the role, the status message and the
// input text in that order.
TEST(StreamingScreenStatusPill, TextsSymbolAndAccessibilityLabelByInputState) {
  struct Case {
    bool active;
    std::string_view symbol, color, title, accessibilityLabel;
  };
  const std::string role = "확장 화면 + 동기화 오디오";
  for (const Case& c : {Case{true, "checkmark.circle.fill", "#34C759", "입력 연결됨",
                             "확장 화면 + 동기화 오디오, 입력 연결됨, 상태 보기"},
                        Case{false, "exclamationmark.circle.fill", "#FF9500", "입력 확인 필요",
                             "확장 화면 + 동기화 오디오, 입력 확인 필요, 상태 보기"}}) {
    SCOPED_TRACE(c.active);
    const StreamingStatusPill pill = StreamingScreen::of({.canTransferWindows = true,
                                                          .isRemoteInputActive = c.active,
                                                          .sessionRoleTitle = role,
                                                          .statusMessage = "상태",
                                                          .inputStatusText = "입력 상태"})
                                         .statusPill;
    EXPECT_EQ(pill.symbol, c.symbol);
    EXPECT_EQ(pill.symbolColor, c.color);
    EXPECT_EQ(pill.title, c.title);
    EXPECT_EQ(pill.subtitle, role);
    EXPECT_EQ(pill.accessibilityLabel, c.accessibilityLabel);
    EXPECT_EQ(pill.menuSectionTitle, "연결 상태");
    EXPECT_EQ(pill.menuTexts, (std::vector<std::string>{role, "상태", "입력 상태"}));
  }
}

// Wide is chosen when the ideal width is at most the available width: 700 in 700 is wide, while
// 699.5 and 0 are narrow.
TEST(StreamingScreenLayout, TheWideLayoutOnlyWhenItsIdealWidthFits) {
  struct Case {
    double ideal, available;
    StreamingLayout expected;
  };
  for (const Case& c : {Case{700, 1280, StreamingLayout::wide}, Case{700, 700, StreamingLayout::wide},
                        Case{700, 699.5, StreamingLayout::narrow}, Case{700, 0, StreamingLayout::narrow}}) {
    EXPECT_EQ(firstLayoutThatFits(c.ideal, c.available), c.expected) << c.ideal << " in " << c.available;
  }
}

// The tint the picture is multiplied by, at the white points that matter.
TEST(StreamingScreenWhitePointTint, NeutralAtDaylightAndBoundedByItsFloors) {
  struct Case {
    std::int64_t kelvin;
    double red, green, blue;
  };
  // The cases imply linear slopes away from 6500 with floors. Above 6500, red drops 1/12500 per
  // kelvin, so 8000 gives 1 − 1500/12500 = 0.88, which is also red's floor. Below 6500, blue drops
  // 1/13900, so 4000 gives 1 − 2500/13900. Green drops 1/100000 on either side, down to 0.96, and
  // blue stops at 0.82, as seen at 20000 and 0.
  for (const Case& c : {Case{6500, 1, 1, 1}, Case{6501, 1 - 1.0 / 12500, 1 - 1.0 / 100000, 1},
                        Case{6499, 1, 1 - 1.0 / 100000, 1 - 1.0 / 13900}, Case{4000, 1, 0.975, 1 - 2500.0 / 13900},
                        Case{8000, 0.88, 0.985, 1}, Case{20000, 0.88, 0.96, 1}, Case{0, 1, 0.96, 0.82}}) {
    SCOPED_TRACE(c.kelvin);
    // Only whitePointKelvin is set; every other field keeps its default.
    const TintColor tint = whitePointTint({.whitePointKelvin = c.kelvin});
    EXPECT_DOUBLE_EQ(tint.red, c.red);
    EXPECT_DOUBLE_EQ(tint.green, c.green);
    EXPECT_DOUBLE_EQ(tint.blue, c.blue);
  }
}

}  // namespace
}  // namespace quorvex
