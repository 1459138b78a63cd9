// label: screens
#include "Lumetra_Receiver/ui/qr_code_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lumetra_Receiver/ui/calibration_marker_board.h"
#include "receiver_kit/calibration_marker_payload.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Corner and coordinates are at their smallest here and at their largest below, which bounds the
// length of marker texts the board must draw.
const std::string shortestMarkerText =
    CalibrationMarkerPayload(*Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301"),
                             DeviceID{*Uuid::parse("A1B2C3D4-E5F6-4789-8ABC-DEF012345678")},
                             CalibrationMarkerCorner::topLeft, 0, 0)
        .encodedString();
const std::string longestMarkerText =
    CalibrationMarkerPayload(*Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301"),
                             DeviceID{*Uuid::parse("A1B2C3D4-E5F6-4789-8ABC-DEF012345678")},
                             CalibrationMarkerCorner::bottomRight, 10000, 10000)
        .encodedString();

// A pixel counts as dark when its grey level is below the midpoint.
bool isDarkPixel(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// Whole pixels per module, no quiet zone and nothing cropped: every pixel has
// the colour of the module it lies in, and the three finder patterns sit in
// the image's corners.
void expectSymbolImage(const QImage& image, const QrSymbol& symbol) {
  // Integer division gives each module a whole number of pixels, so the image can be narrower than
  // the target. A symbol wider than the target still gets one pixel per module.
  const int scale = std::max(1, QrCodeImageLimits::targetImageWidth / symbol.width);
  ASSERT_EQ(image.width(), symbol.width * scale);
  ASSERT_EQ(image.height(), symbol.width * scale);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Integer division maps each pixel to the module that contains it, so any blurred or shifted
      // pixel fails.
      if (isDarkPixel(image, x, y) != symbol.isDark(x / scale, y / scale)) {
        FAIL() << "pixel (" << x << ", " << y << ") differs from its module";
      }
    }
  }
  // Each finder pattern occupies 7 × 7 modules: a dark outer ring, a light ring just inside it,
  // and a dark centre. Checking all three corners confirms that nothing was cropped or offset.
  const int last = symbol.width - 7;
  for (auto [column, row] : {std::pair{0, 0}, std::pair{last, 0}, std::pair{0, last}}) {
    SCOPED_TRACE(::testing::Message() << "finder at module (" << column << ", " << row << ")");
    for (int i = 0; i < 7; ++i) {
      EXPECT_TRUE(symbol.isDark(column + i, row));
      EXPECT_TRUE(symbol.isDark(column + i, row + 6));
      EXPECT_TRUE(symbol.isDark(column, row + i));
      EXPECT_TRUE(symbol.isDark(column + 6, row + i));
    }
    EXPECT_FALSE(symbol.isDark(column + 1, row + 1));
    EXPECT_TRUE(symbol.isDark(column + 3, row + 3));
  }
}

// The texts range from one byte to 1000 digits, including the longest marker payload, so both
// small and large symbols are checked.
TEST(QrCodeImage, DrawsTheWholeSymbolWithWholePixelsPerModule) {
  const std::vector<std::string> texts = {"A", shortestMarkerText, longestMarkerText,
                                          std::string(CalibrationMarkerPayload::maximumEncodedByteCount, 'x'),
                                          std::string(1000, '7')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    std::optional<QrSymbol> symbol = encodeQrSymbol(text);
    ASSERT_TRUE(symbol);
    auto result = qrCodeImage(text);
    ASSERT_TRUE(std::holds_alternative<QImage>(result));
    expectSymbolImage(std::get<QImage>(result), *symbol);
  }
}

// The board's white border is the code's quiet zone. It is a fixed share of
// the code's side, so it is wide enough for a reader (4 modules) only while
// the code has enough modules: at least 32 for every marker text.
TEST(QrCodeImage, MarkerBorderIsAQuietZoneOfAtLeastFourModules) {
  // The margin share applies to each side of the board, so the code gets the rest. With a share of
  // 0.1 and a 33-module code, the border is 0.1/0.8 × 33 ≈ 4.1 modules.
  const double codeShare = 1 - 2 * CalibrationMarkerBoardLimits::quietMarginShare;
  for (const std::string& text : {shortestMarkerText, longestMarkerText}) {
    SCOPED_TRACE(text);
    std::optional<QrSymbol> symbol = encodeQrSymbol(text);
    ASSERT_TRUE(symbol);
    const double borderInModules = CalibrationMarkerBoardLimits::quietMarginShare / codeShare * symbol->width;
    EXPECT_GE(borderInModules, 4.0);
  }
}

TEST(QrCodeImage, ReportsFailuresAsErrors) {
  struct Case {
    const char* name;
    std::string text;
    QrSymbolEncoder encoder;
    QrCodeImageError expected;
  };
  // Two kinds of error are kept apart: text outside ASCII, and any encoder that returns nothing or
  // a symbol it cannot draw.
  const std::vector<Case> cases = {
      {"non-ASCII text", "화면 마커", encodeQrSymbol, QrCodeImageError::notAscii},
      {"a byte above 0x7F", std::string("abc\x80"), encodeQrSymbol, QrCodeImageError::notAscii},
      {"empty text: the encoder returns no symbol", "", encodeQrSymbol, QrCodeImageError::encodingFailed},
      {"beyond the largest symbol", std::string(3000, 'x'), encodeQrSymbol, QrCodeImageError::encodingFailed},
      {"an encoder that fails", "A", [](std::string_view) { return std::optional<QrSymbol>(); },
       QrCodeImageError::encodingFailed},
      {"an encoder with a malformed symbol", "A",
       [](std::string_view) {
         // A symbol of width 3 needs 9 modules but carries 2, and this mismatch must be reported
         // as an error, not drawn.
         return std::optional<QrSymbol>(QrSymbol{3, {true, false}});
       },
       QrCodeImageError::encodingFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = qrCodeImage(c.text, c.encoder);
    ASSERT_TRUE(std::holds_alternative<QrCodeImageError>(result));
    EXPECT_EQ(std::get<QrCodeImageError>(result), c.expected);
  }
}

// ASCII is checked before the encoder is called, so a rejected text never reaches it.
TEST(QrCodeImage, NonAsciiTextNeverReachesTheEncoder) {
  bool called = false;
  qrCodeImage("é", [&](std::string_view) {
    called = true;
    return std::optional<QrSymbol>();
  });
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace quorvex
