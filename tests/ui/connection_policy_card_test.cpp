// label: screens
#include "Lumetra_Receiver/ui/connection_policy_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/app_model_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Each policy maps to one symbol name, one short title, one accessibility title and one footnote,
// and all of them are compared as exact strings. A change to any wording, including the
// non-breaking hyphen in Wi‑Fi (U+2011) or the middle dot (U+00B7), has to be made here too.
TEST(ConnectionPolicyCardTexts, EveryPolicysSymbolTitlesAndFootnote) {
  struct Case {
    ConnectionPolicy policy;
    std::string_view symbol, shortTitle, accessibilityTitle, footnote;
  };
  const Case cases[] = {
      {ConnectionPolicy::automatic, "arrow.triangle.2.circlepath", "자동", "자동 \u00B7 최적 연결",
       "USB와 Thunderbolt/Ethernet을 우선하고 없으면 Wi\u2011Fi 또는 P2P를 사용합니다."},
      {ConnectionPolicy::wiredOnly, "bolt.fill", "유선", "모든 유선 \u00B7 USB + Ethernet",
       "USB, Thunderbolt Bridge, Ethernet만 허용하며 무선으로 전환하지 않습니다."},
      {ConnectionPolicy::ethernetOnly, "network", "Ethernet", "Ethernet만",
       "Thunderbolt Bridge와 Ethernet만 허용하며 USB 터널과 무선을 사용하지 않습니다."},
      {ConnectionPolicy::usbOnly, "cable.connector", "USB", "USB 케이블만",
       "iPhone/iPad USB 터널만 허용하고 네트워크 검색과 무선 폴백을 끕니다."},
      {ConnectionPolicy::wirelessOnly, "wifi", "Wi\u2011Fi", "무선 전용",
       "일반 Wi\u2011Fi와 Apple 기기 간 P2P Wi\u2011Fi를 사용합니다."},
  };
  for (const Case& c : cases) {
    // The trace carries the policy's raw value, so a failing expectation names the row it came
    // from.
    SCOPED_TRACE(rawValue(c.policy));
    // Only the policy is set. The tile's other fields keep their defaults, so these texts are
    // checked as functions of the policy.
    const ReceiverConnectionTile tile{.policy = c.policy};
    EXPECT_EQ(tile.symbol(), c.symbol);
    EXPECT_EQ(tile.shortTitle(), c.shortTitle);
    EXPECT_EQ(tile.accessibilityTitle(), c.accessibilityTitle);
    EXPECT_EQ(connectionPolicyFootnote(c.policy), c.footnote);
  }
}

// The card is built from two inputs: whether a policy has been chosen, and which one. Before a
// choice the badge turns orange (#FF9500) with the fixed "필수 선택" text, and the footnote switches
// to the lock symbol. After a choice it is blue (#007AFF) and named after the policy.
TEST(ConnectionPolicyCardSelection, BadgeTilesAndFootnoteFollowTheChoice) {
  using enum ConnectionPolicy;
  struct Case {
    bool chosen;
    ConnectionPolicy policy;
    std::string_view badge, badgeColor;
    int selectedTile;  // -1: none
    std::string_view footnoteSymbol;
  };
  const Case cases[] = {
      {true, automatic, "자동", "#007AFF", 0, "info.circle"},
      {true, ethernetOnly, "Ethernet", "#007AFF", 2, "info.circle"},
      {true, wirelessOnly, "Wi\u2011Fi", "#007AFF", 3, "info.circle"},
      // Never offered as a tile, yet named in the badge and the footnote.
      {true, usbOnly, "USB", "#007AFF", -1, "info.circle"},
      // Not chosen: nothing selected although the model holds a policy.
      {false, wiredOnly, "필수 선택", "#FF9500", -1, "lock.fill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.policy)) + (c.chosen ? " chosen" : " unchosen"));
    const ConnectionPolicyCard card =
        ConnectionPolicyCard::of({.hasSelectedConnectionPolicy = c.chosen, .connectionPolicy = c.policy});
    EXPECT_EQ(card.badgeText, c.badge);
    EXPECT_EQ(card.badgeColor, c.badgeColor);
    // The grid always offers exactly these four tiles in this order. usbOnly is not among them, so
    // choosing it selects no tile (-1), while the badge and footnote still name it.
    const ConnectionPolicy order[] = {automatic, wiredOnly, ethernetOnly, wirelessOnly};
    ASSERT_EQ(card.tiles.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(card.tiles[i].policy, order[i]);
      // Exactly one tile is selected, the one whose index equals selectedTile. With -1 every tile
      // reads as unselected.
      EXPECT_EQ(card.tiles[i].isSelected, i == c.selectedTile) << i;
      // The accessibility value is derived from isSelected, so it must flip together with the
      // selection flag.
      EXPECT_EQ(card.tiles[i].accessibilityValue(), i == c.selectedTile ? "선택됨" : "선택 안 됨");
    }
    // An unchosen card ignores the policy the model holds. It shows a fixed notice instead of that
    // policy's footnote, even though connectionPolicy is still set.
    EXPECT_EQ(card.footnote,
              c.chosen ? connectionPolicyFootnote(c.policy) : "선택하기 전에는 연결 포트를 열지 않습니다.");
    EXPECT_EQ(card.footnoteSymbol, c.footnoteSymbol);
  }
}

// The expected values fit columns of at least 80 with a gap of 10 between them, with widths capped
// at 112. For 300 that gives 3 columns of (300 − 2×10)/3 = 93.33. 169.9 is just short of two
// columns (2×80 + 10 = 170), so it gets one column capped at 112. Zero, negative, NaN and infinite
// widths all fall back to one column of width 0. A finite but huge width saturates the count at
// INT_MAX instead of overflowing.
TEST(ConnectionPolicyGridColumns, AsManyColumnsOfEightyAsFitEachAtMostOneHundredTwelve) {
  struct Case {
    double width;
    int columns;
    double columnWidth;
  };
  for (const Case& c :
       {Case{0, 1, 0}, Case{60, 1, 60}, Case{169.9, 1, 112}, Case{170, 2, 80}, Case{300, 3, 93.33333333333333},
        Case{380, 4, 87.5}, Case{600, 6, 91.66666666666667}, Case{-5, 1, 0}, Case{std::nan(""), 1, 0},
        Case{std::numeric_limits<double>::infinity(), 1, 0},
        // Wider than a column count can say: as many columns as one can.
        Case{1e300, std::numeric_limits<int>::max(), 112}}) {
    SCOPED_TRACE(c.width);
    const ConnectionPolicyGrid grid = ConnectionPolicyGrid::forWidth(c.width);
    EXPECT_EQ(grid.columns, c.columns);
    // A tolerance is used because widths such as 280/3 are not exact in binary floating point.
    EXPECT_NEAR(grid.columnWidth, c.columnWidth, 1e-9);
  }
}

// The card as the model drives it: a choice marks its tile, and the model's
// status shows the policy's description, which for automatic is longer than
// the card's footnote.
TEST(ConnectionPolicyCardSelection, FollowsTheModelsChoice) {
  testing::AppModelHarness harness;
  // Builds and starts the full app model, so the card is driven by the real model rather than
  // hand-filled inputs.
  harness.buildAndStart();
  ReceiverAppModel& model = *harness.model;
  for (ConnectionPolicy policy : {ConnectionPolicy::wirelessOnly, ConnectionPolicy::automatic}) {
    SCOPED_TRACE(rawValue(policy));
    model.selectConnectionPolicy(policy);
    // Drains the main loop so that whatever the selection scheduled has run before the model is
    // read.
    harness.main->runUntilIdle();
    const ConnectionPolicyCard card =
        ConnectionPolicyCard::of({.hasSelectedConnectionPolicy = model.hasSelectedConnectionPolicy(),
                                  .connectionPolicy = model.connectionPolicy()});
    EXPECT_EQ(card.badgeText, connectionPolicyShortTitle(policy));
    for (const ReceiverConnectionTile& tile : card.tiles) EXPECT_EQ(tile.isSelected, tile.policy == policy);
    EXPECT_EQ(model.statusMessage(), detailText(policy));
    // The expectation is a biconditional: the footnote and status message must match for every
    // policy except automatic, and must differ for automatic.
    EXPECT_EQ(card.footnote == model.statusMessage(), policy != ConnectionPolicy::automatic);
  }
}

TEST(ConnectionPolicyCardTexts, InputSwitchAndHeaderTexts) {
  EXPECT_EQ(InputCaptureSwitch::accessibilityLabel, "이 기기의 터치, 키보드 및 트랙패드 입력 사용");
  EXPECT_EQ(InputCaptureSwitch::title, "터치 · 키보드");
  // The header identifier is a fixed string that the card exposes for locating its title.
  EXPECT_EQ(ConnectionPolicyCard::headerIdentifier, "receiver.setup.connection-policy.title");
}

}  // namespace
}  // namespace quorvex
