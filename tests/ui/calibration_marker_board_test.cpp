// label: screens
#include "Lumetra_Receiver/ui/calibration_marker_board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Corner = CalibrationMarkerCorner;

const Uuid session = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const DeviceID device{*Uuid::parse("A1B2C3D4-E5F6-4789-8ABC-DEF012345678")};
// Identifiers are parsed from upper case but expected in lower case in the marker text.
const std::string textHead =
    "quorvex-calibration:v2:3f2504e0-4f89-41d3-9a0c-0305e82c3301:a1b2c3d4-e5f6-4789-8abc-def012345678:";

struct ExpectedMarker {
  QPointF centre;
  QPointF anchorPoint;
  CalibrationMarkerAnchor anchor;
};

// Expected side, quiet margin and per-edge padding, with the four markers in the order noted
// below.
struct LayoutCase {
  const char* name;
  QSizeF size;
  QMarginsF insets;
  double side;
  double margin;
  QMarginsF padding;
  // topLeft, topRight, bottomRight, bottomLeft
  std::vector<ExpectedMarker> markers;
};

// Full HD: 0.24 × 1080 = 259.2 is capped to 220, margin 22. Centre is padding + side/2 = 12 + 110
// = 122 (far side 1920 − 122 = 1798), and the anchor point is padding + margin = 34. Small board:
// 0.24 × 200 = 48 is raised to 96, and 21.6 / 300 × 10000 = 720. The padding in the table equals
// the larger of 12 and inset + 8: 32 → 40, 20 → 28, 10 → 18, 2 and 4 → 12. With a left padding of
// 28, the anchor is 50 / 1920 × 10000 ≈ 260.4 → 260.
const std::vector<LayoutCase> layoutCases = {
    {"full HD caps the side at 220",
     {1920, 1080},
     {},
     220,
     22,
     {12, 12, 12, 12},
     {{{122, 122}, {34, 34}, {177, 315}},
      {{1798, 122}, {1886, 34}, {9823, 315}},
      {{1798, 958}, {1886, 1046}, {9823, 9685}},
      {{122, 958}, {34, 1046}, {177, 9685}}}},
    {"1440x900 takes 0.24 of the shorter side",
     {1440, 900},
     {},
     216,
     21.6,
     {12, 12, 12, 12},
     {{{120, 120}, {33.6, 33.6}, {233, 373}},
      {{1320, 120}, {1406.4, 33.6}, {9767, 373}},
      {{1320, 780}, {1406.4, 866.4}, {9767, 9627}},
      {{120, 780}, {33.6, 866.4}, {233, 9627}}}},
    {"small board raises the side to 96",
     {300, 200},
     {},
     96,
     9.6,
     {12, 12, 12, 12},
     {{{60, 60}, {21.6, 21.6}, {720, 1080}},
      {{240, 60}, {278.4, 21.6}, {9280, 1080}},
      {{240, 140}, {278.4, 178.4}, {9280, 8920}},
      {{60, 140}, {21.6, 178.4}, {720, 8920}}}},
    {"top inset moves only the top markers down",
     {1920, 1080},
     {0, 32, 0, 0},
     220,
     22,
     {12, 40, 12, 12},
     {{{122, 150}, {34, 62}, {177, 574}},
      {{1798, 150}, {1886, 62}, {9823, 574}},
      {{1798, 958}, {1886, 1046}, {9823, 9685}},
      {{122, 958}, {34, 1046}, {177, 9685}}}},
    {"each inset pads its own edge, small insets keep 12",
     {1920, 1080},
     {20, 2, 4, 10},
     220,
     22,
     {28, 12, 12, 18},
     {{{138, 122}, {50, 34}, {260, 315}},
      {{1798, 122}, {1886, 34}, {9823, 315}},
      {{1798, 952}, {1886, 1040}, {9823, 9630}},
      {{138, 952}, {50, 1040}, {260, 9630}}}},
};

// Order in which layout.markers and each case's markers list the corners.
const Corner corners[] = {Corner::topLeft, Corner::topRight, Corner::bottomRight, Corner::bottomLeft};

TEST(CalibrationMarkerBoardLayout, GeometryAndAnchorsBySize) {
  const CalibrationMarkerBoard board{session, device};
  for (const LayoutCase& c : layoutCases) {
    SCOPED_TRACE(c.name);
    CalibrationMarkerBoardLayout layout = board.layout(c.size, c.insets);
    EXPECT_DOUBLE_EQ(layout.markerSide, c.side);
    EXPECT_DOUBLE_EQ(layout.quietMargin, c.margin);
    EXPECT_EQ(layout.padding, c.padding);
    for (std::size_t index = 0; index < 4; ++index) {
      const CalibrationMarkerLayout& marker = layout.markers[index];
      const ExpectedMarker& expected = c.markers[index];
      SCOPED_TRACE(std::string(rawValue(corners[index])));
      EXPECT_EQ(marker.corner, corners[index]);
      EXPECT_NEAR(marker.centre.x(), expected.centre.x(), 1e-9);
      EXPECT_NEAR(marker.centre.y(), expected.centre.y(), 1e-9);
      EXPECT_NEAR(marker.anchorPoint.x(), expected.anchorPoint.x(), 1e-9);
      EXPECT_NEAR(marker.anchorPoint.y(), expected.anchorPoint.y(), 1e-9);
      EXPECT_EQ(marker.anchor, expected.anchor);
      // The full payload is the fixed head, then corner, anchor x and anchor y, joined by colons.
      EXPECT_EQ(marker.markerText, textHead + std::string(rawValue(corners[index])) + ":" +
                                       std::to_string(expected.anchor.x) + ":" + std::to_string(expected.anchor.y));
    }
  }
}

// The anchor must name the code's outer corner as drawn: the frame is the
// marker side around the centre and the code sits inside it by the margin.
TEST(CalibrationMarkerBoardLayout, AnchorPointIsTheDrawnCodeCorner) {
  const CalibrationMarkerBoard board{session, device};
  for (const LayoutCase& c : layoutCases) {
    SCOPED_TRACE(c.name);
    CalibrationMarkerBoardLayout layout = board.layout(c.size, c.insets);
    for (const CalibrationMarkerLayout& marker : layout.markers) {
      SCOPED_TRACE(std::string(rawValue(marker.corner)));
      EXPECT_EQ(marker.frame.size(), QSizeF(layout.markerSide, layout.markerSide));
      EXPECT_EQ(marker.frame.center(), marker.centre);
      // Code side is the marker side minus the margin on both sides, e.g. 220 − 2 × 22 = 176 for
      // full HD.
      const double side = layout.markerSide - 2 * layout.quietMargin;
      EXPECT_NEAR(marker.codeRect.width(), side, 1e-9);
      EXPECT_NEAR(marker.codeRect.height(), side, 1e-9);
      EXPECT_EQ(marker.codeRect.center(), marker.centre);
      QPointF outerCorner;
      switch (marker.corner) {
        case Corner::topLeft: outerCorner = marker.codeRect.topLeft(); break;
        case Corner::topRight: outerCorner = marker.codeRect.topRight(); break;
        case Corner::bottomRight: outerCorner = marker.codeRect.bottomRight(); break;
        case Corner::bottomLeft: outerCorner = marker.codeRect.bottomLeft(); break;
      }
      EXPECT_NEAR(outerCorner.x(), marker.anchorPoint.x(), 1e-9);
      EXPECT_NEAR(outerCorner.y(), marker.anchorPoint.y(), 1e-9);
    }
  }
}

TEST(CalibrationMarkerBoardLayout, AccessibilityLabelsAndTexts) {
  CalibrationMarkerBoardLayout layout = CalibrationMarkerBoard{session, device}.layout({1920, 1080}, {});
  EXPECT_EQ(layout.markers[0].accessibilityLabel, "왼쪽 위 보정 마커");
  EXPECT_EQ(layout.markers[1].accessibilityLabel, "오른쪽 위 보정 마커");
  EXPECT_EQ(layout.markers[2].accessibilityLabel, "오른쪽 아래 보정 마커");
  EXPECT_EQ(layout.markers[3].accessibilityLabel, "왼쪽 아래 보정 마커");
  EXPECT_EQ(CalibrationMarkerBoard::title, "화면 위치 마커");
  EXPECT_EQ(CalibrationMarkerBoard::instruction, "카메라 기기에서 QR과 흰색 바깥 테두리 전체가 보이게 맞추세요.");
}

struct AnchorCase {
  const char* name;
  QPointF point;
  QSizeF size;
  CalibrationMarkerAnchor expected;
};

TEST(CalibrationMarkerBoardAnchor, ScalesClampsAndRounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<AnchorCase> cases = {
      {"divides, then scales", {34, 34}, {1920, 1080}, {177, 315}},
      {"halves round away from zero, not to even", {176.5, 2.5}, {10000, 10000}, {177, 3}},
      {"just below a half rounds down", {176.49, 0.49}, {10000, 10000}, {176, 0}},
      {"the leading and top edges give 0", {0, 0}, {1920, 1080}, {0, 0}},
      {"left of and above the board give 0", {-5, -0.2}, {1920, 1080}, {0, 0}},
      {"the far edges give 10000", {1920, 1080}, {1920, 1080}, {10000, 10000}},
      {"beyond the far edges clamps to 10000", {2000, 5000}, {1920, 1080}, {10000, 10000}},
      {"an extent below 1 counts as 1", {0.25, 0.5}, {0.5, 0.8}, {2500, 5000}},
      {"an empty board counts as 1 point", {0.3, 0}, {0, 0}, {3000, 0}},
      {"a negative extent counts as 1", {0.3, 0.2}, {-10, -10}, {3000, 2000}},
      {"a NaN coordinate gives 0", {nan, nan}, {1920, 1080}, {0, 0}},
      {"an infinite coordinate clamps", {infinity, -infinity}, {1920, 1080}, {10000, 0}},
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CalibrationMarkerBoard::markerAnchor(c.point, c.size), c.expected);
  }
}

}  // namespace
}  // namespace quorvex
