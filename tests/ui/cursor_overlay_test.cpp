// label: screens
// Where the host's pointer lands on the letterboxed picture, when it is not
// drawn, which shape each pointer type gets, and how the shapes are drawn.
#include "Lumetra_Receiver/ui/cursor_overlay.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra_Receiver/ui/cursor_overlay_item.h"
#include "Lumetra_Receiver/ui/cursor_overlay_shapes.h"
#include "Lumetra_Receiver/ui/video_surface_item.h"
#include "ui/qt_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Builds a configuration describing the host's pointer space and whether the overlay is enabled.
// Every other field keeps its default.
CursorOverlayConfiguration space(double width, double height, bool isEnabled = true) {
  CursorOverlayConfiguration configuration;
  configuration.sourceWidth = width;
  configuration.sourceHeight = height;
  configuration.isEnabled = isEnabled;
  return configuration;
}

// Wraps a pointer position and raw type in a snapshot. The packet's other values and the
// snapshot's second value stay fixed across all tests here.
LatestCursorPacketSnapshot sample(float x, float y, std::uint32_t cursorType = 0) {
  return {CursorPacket(7, x, y, cursorType, 1.5), 2.0};
}

// Exposes the raw wire value, so tests can feed types through a packet exactly as the host would,
// including numbers no enum member names.
std::uint32_t raw(CursorPointerType type) { return static_cast<std::uint32_t>(type); }

// A 4:3 picture of 1440 × 1080 in a 1920 × 1080 window: bars of 240 on
// either side.
const QRectF pillarboxed = aspectFitRect(QRectF(0, 0, 1920, 1080), QSize(1440, 1080));

TEST(CursorOverlayPlacement, TheLetterboxComesFromTheSurfacesFit) {
  // Pins the fit itself: the 4:3 picture is centred horizontally with 240 left over on each side,
  // and the mapping cases below rely on this rectangle.
  EXPECT_EQ(pillarboxed, QRectF(240, 0, 1440, 1080));
}

// The expected points fit left + x / sourceWidth × rectWidth and top + y / sourceHeight ×
// rectHeight. In the scaled case, 800 × 450 fitted to 4:3 is 600 × 450 at left 100, so x = 100 +
// 720/2880 × 600 = 250 and y = 1620/2160 × 450 = 337.5. In the letterboxed case the 16:9 picture
// is 1024 × 576 at top 96, so the bottom edge is 96 + 576 = 672.
TEST(CursorOverlayPlacement, MapsTheHostsSpaceOntoThePictureFromItsTopLeftCorner) {
  struct Case {
    std::string name;
    CursorOverlayConfiguration configuration;
    QRectF videoRect;
    float x, y;
    double expectedX, expectedY;
  };
  const CursorOverlayConfiguration picture = space(1440, 1080);
  const Case cases[] = {
      {"top-left corner", picture, pillarboxed, 0, 0, 240, 0},
      {"top-right corner", picture, pillarboxed, 1440, 0, 1680, 0},
      {"bottom-left corner", picture, pillarboxed, 0, 1080, 240, 1080},
      {"bottom-right corner", picture, pillarboxed, 1440, 1080, 1680, 1080},
      {"centre", picture, pillarboxed, 720, 540, 960, 540},
      // Unequal offsets catch swapped or mirrored axes.
      {"left and low", picture, pillarboxed, 360, 810, 600, 810},
      // A space twice the picture's pixels, shown in a smaller window.
      {"scaled space and window", space(2880, 2160), aspectFitRect(QRectF(0, 0, 800, 450), QSize(1440, 1080)), 720,
       1620, 250, 337.5},
      // A 16:9 picture in a 4:3 window: bars above and below.
      {"letterboxed bottom-right", space(1920, 1080), aspectFitRect(QRectF(0, 0, 1024, 768), QSize(1920, 1080)), 1920,
       1080, 1024, 672},
      {"letterboxed quarter", space(1920, 1080), aspectFitRect(QRectF(0, 0, 1024, 768), QSize(1920, 1080)), 480, 270,
       256, 240},
      {"fractional position", space(100, 100), QRectF(10, 20, 200, 400), 0.25f, 99.75f, 10.5, 419},
  };
  for (const Case& mapping : cases) {
    // Every case uses the default cursor type 0, which the shape expectation below confirms draws
    // as an arrow.
    const auto placement = CursorOverlay::place(mapping.configuration, sample(mapping.x, mapping.y), mapping.videoRect);
    ASSERT_TRUE(placement) << mapping.name;
    EXPECT_EQ(placement->shape, CursorOverlayShape::arrow) << mapping.name;
    EXPECT_DOUBLE_EQ(placement->x, mapping.expectedX) << mapping.name;
    // The corner cases show that both ends of the space, 0 and the full width or height, are
    // accepted and land on the picture's edges.
    EXPECT_DOUBLE_EQ(placement->y, mapping.expectedY) << mapping.name;
  }
}

// Any single bad input hides the overlay. This includes a missing or disabled configuration, a
// missing snapshot, a hidden or unnamed pointer type, a position just outside [0, size] on either
// axis, a non-finite coordinate, an empty picture rectangle, and a zero, negative or NaN source
// dimension.
TEST(CursorOverlayPlacement, HiddenWheneverOneInputSaysSo) {
  struct Case {
    std::string name;
    std::optional<CursorOverlayConfiguration> configuration;
    std::optional<LatestCursorPacketSnapshot> snapshot;
    QRectF videoRect;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const CursorOverlayConfiguration picture = space(1440, 1080);
  const auto inside = sample(720, 540);
  const Case cases[] = {
      {"no configuration", std::nullopt, inside, pillarboxed},
      {"overlay disabled", space(1440, 1080, false), inside, pillarboxed},
      {"store reset", picture, std::nullopt, pillarboxed},
      {"hidden pointer", picture, sample(720, 540, raw(CursorPointerType::hidden)), pillarboxed},
      {"pointer type past the last", picture, sample(720, 540, 7), pillarboxed},
      {"unknown pointer type", picture, sample(720, 540, 0x8000'0000u), pillarboxed},
      {"left of the space", picture, sample(-0.5f, 540), pillarboxed},
      {"right of the space", picture, sample(1440.5f, 540), pillarboxed},
      {"above the space", picture, sample(720, -0.01f), pillarboxed},
      {"below the space", picture, sample(720, 1080.5f), pillarboxed},
      {"x not a number", picture, sample(nan, 540), pillarboxed},
      {"y infinite", picture, sample(720, infinity), pillarboxed},
      {"no picture shown", picture, inside, QRectF()},
      {"picture without height", picture, inside, QRectF(240, 0, 1440, 0)},
      {"space without width", space(0, 1080), sample(0, 540), pillarboxed},
      {"space of NaN height", space(1440, std::nan("")), inside, pillarboxed},
      {"space of negative width", space(-1440, 1080), sample(0, 0), pillarboxed},
  };
  // Each case differs from this one in one input only.
  ASSERT_TRUE(CursorOverlay::place(picture, inside, pillarboxed));
  // Each case is compared against nullopt directly, so a returned placement of any shape or
  // position fails it.
  for (const Case& hidden : cases) {
    EXPECT_EQ(CursorOverlay::place(hidden.configuration, hidden.snapshot, hidden.videoRect), std::nullopt)
        << hidden.name;
  }
}

// shapeFor and place must agree. Every visible pointer type yields the shape of the same name both
// directly and through a placement, and hidden yields no shape from either.
TEST(CursorOverlayPlacement, EachVisiblePointerTypeHasItsOwnShape) {
  struct Case {
    CursorPointerType type;
    std::optional<CursorOverlayShape> shape;
  };
  const Case cases[] = {
      {CursorPointerType::arrow, CursorOverlayShape::arrow},
      {CursorPointerType::iBeam, CursorOverlayShape::iBeam},
      {CursorPointerType::pointingHand, CursorOverlayShape::pointingHand},
      {CursorPointerType::crosshair, CursorOverlayShape::crosshair},
      {CursorPointerType::resizeLeftRight, CursorOverlayShape::resizeLeftRight},
      {CursorPointerType::resizeUpDown, CursorOverlayShape::resizeUpDown},
      {CursorPointerType::operationNotAllowed, CursorOverlayShape::operationNotAllowed},
      {CursorPointerType::hidden, std::nullopt},
  };
  for (const Case& pointer : cases) {
    EXPECT_EQ(CursorOverlay::shapeFor(pointer.type), pointer.shape) << raw(pointer.type);
    const auto placement =
        CursorOverlay::place(space(100, 100), sample(50, 50, raw(pointer.type)), QRectF(0, 0, 10, 10));
    // Reduces the placement to its shape, so the hidden case compares a missing placement against
    // a missing shape.
    EXPECT_EQ(placement ? std::optional(placement->shape) : std::nullopt, pointer.shape) << raw(pointer.type);
  }
  // An absent pointer type has no shape, just like hidden.
  EXPECT_EQ(CursorOverlay::shapeFor(std::nullopt), std::nullopt);
}

// --- The configuration as QML carries it ---------------------------------------------------------------------------

TEST(CursorOverlayConfigurationValue, CarriesTheFieldsTheOverlayReadsAndRefusesAnythingElse) {
  // The value round-trips through the QML form: both dimensions and the enabled flag come back
  // unchanged.
  const auto carried = cursorOverlayConfigurationFrom(cursorOverlayConfigurationValue(space(1440, 900, false)));
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->sourceWidth, 1440);
  EXPECT_EQ(carried->sourceHeight, 900);
  EXPECT_FALSE(carried->isEnabled);
  // An absent configuration becomes an invalid QVariant, not an empty map.
  EXPECT_FALSE(cursorOverlayConfigurationValue(std::nullopt).isValid());

  struct Case {
    std::string name;
    QVariant value;
    bool accepted;
  };
  // Integers are accepted as dimensions alongside doubles, but a dimension given as text is
  // refused, and isEnabled must be a real bool, so 1 is refused. A missing key, a null, or a
  // non-map value is also refused.
  const Case cases[] = {
      {"whole numbers", QVariantMap{{"sourceWidth", 1440}, {"sourceHeight", 900}, {"isEnabled", true}}, true},
      {"no value", QVariant(), false},
      {"null", QVariant::fromValue(nullptr), false},
      {"not a map", QVariant(1440), false},
      {"width missing", QVariantMap{{"sourceHeight", 900.0}, {"isEnabled", true}}, false},
      {"width as text", QVariantMap{{"sourceWidth", "1440"}, {"sourceHeight", 900.0}, {"isEnabled", true}}, false},
      {"enabled as a number", QVariantMap{{"sourceWidth", 1440.0}, {"sourceHeight", 900.0}, {"isEnabled", 1}}, false},
  };
  for (const Case& value : cases) {
    EXPECT_EQ(cursorOverlayConfigurationFrom(value.value).has_value(), value.accepted) << value.name;
  }
}

// --- The drawn shapes ----------------------------------------------------------------------------------------------

const CursorOverlayShape allShapes[] = {
    CursorOverlayShape::arrow,
    CursorOverlayShape::iBeam,
    CursorOverlayShape::pointingHand,
    CursorOverlayShape::crosshair,
    CursorOverlayShape::resizeLeftRight,
    CursorOverlayShape::resizeUpDown,
    CursorOverlayShape::operationNotAllowed,
};

// Colours are compared exactly, so antialiased edge pixels, which blend fill, outline and
// transparency, count as neither fill nor outline.
bool isFill(QRgb pixel) { return pixel == CursorShapeColors::fill; }
bool isOutline(QRgb pixel) { return pixel == CursorShapeColors::outline; }

// The rows holding any visible pixel.
int opaqueHeight(const QImage& image) {
  // top starts past the last row and bottom before the first. An image with no visible pixel
  // leaves bottom < top and yields 0; rows 3 to 22 visible yield 20.
  int top = image.height();
  int bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 0) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return bottom < top ? 0 : bottom - top + 1;
}

TEST(CursorOverlayShapes, EachIsADarkBodyInALightOutlineAroundItsHotSpot) {
  // Sets up the Qt GUI application before any shape is drawn.
  test::guiApplication();
  for (const double ratio : {1.0, 2.0}) {
    for (const CursorOverlayShape shape : allShapes) {
      const std::string name = std::to_string(static_cast<int>(shape)) + " at " + std::to_string(ratio);
      const CursorShapeImage drawn = drawCursorShape(shape, ratio);
      ASSERT_FALSE(drawn.image.isNull()) << name;
      EXPECT_EQ(drawn.image.devicePixelRatio(), ratio) << name;
      // Converting to ARGB32 gives pixel() plain colour values that can be compared with the shape
      // colours exactly.
      const QImage image = drawn.image.convertToFormat(QImage::Format_ARGB32);
      int fill = 0;
      int outline = 0;
      bool bodyNearHotSpot = false;
      // The hot spot is in logical pixels, so it is scaled into device pixels: (1, 1) at ratio 2
      // becomes (2, 2).
      const QPointF hotSpot = drawn.hotSpot * ratio;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QRgb pixel = image.pixel(x, y);
          fill += isFill(pixel);
          outline += isOutline(pixel);
          // The hot spot is on the body (the arrow's tip within a pixel or two).
          if (isFill(pixel) && std::hypot(x + 0.5 - hotSpot.x(), y + 0.5 - hotSpot.y()) <= 3 * ratio) {
            bodyNearHotSpot = true;
          }
        }
      }
      // Both thresholds grow with ratio squared, because the pixel count of a shape scales with
      // area.
      EXPECT_GT(fill, 10 * ratio * ratio) << name;
      EXPECT_GT(outline, 10 * ratio * ratio) << name;
      EXPECT_TRUE(bodyNearHotSpot) << name;
      // The picture shows around the pointer: the corners hold at most a
      // trace of a rounded outline's edge.
      for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                  QPoint(image.width() - 1, image.height() - 1)}) {
        // Alpha 8 or less allows faint antialiasing from a rounded outline without letting the
        // shape fill a corner.
        EXPECT_LE(qAlpha(image.pixel(corner)), 8) << name;
      }
    }
  }
}

TEST(CursorOverlayShapes, TheArrowIsAboutTwentyLogicalPixelsTallAtEveryDensity) {
  test::guiApplication();
  for (const double ratio : {1.0, 1.5, 2.0, 3.0}) {
    const CursorShapeImage drawn = drawCursorShape(CursorOverlayShape::arrow, ratio);
    // Visible device rows divided by the ratio give the logical height. For example, 44 rows at
    // ratio 2 is 22.
    const double logicalHeight = opaqueHeight(drawn.image) / ratio;
    EXPECT_GE(logicalHeight, 19) << ratio;
    EXPECT_LE(logicalHeight, 24) << ratio;
    // The image's logical size is its pixel size divided by its device pixel ratio, consistent
    // with the height measured above.
    EXPECT_NEAR(drawn.image.deviceIndependentSize().height(), drawn.image.height() / ratio, 1e-9) << ratio;
  }
}

// Out-of-range ratios are clamped, not rejected. NaN and anything below one draw at one, and
// anything above the limit draws at the limit.
TEST(CursorOverlayShapes, ADensityBeyondTheUsableRangeDrawsAtItsNearestEnd) {
  test::guiApplication();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  constexpr double densest = CursorShapeLimits::maximumDevicePixelRatio;
  struct Case {
    double given;
    double drawnAt;
  };
  // Below one or none at all draws at one; no screen is denser than the
  // limit, and a canvas any denser would not fit an image's side.
  for (const Case& c : {Case{0.5, 1}, Case{0, 1}, Case{-infinity, 1}, Case{std::nan(""), 1}, Case{densest, densest},
                        Case{densest + 1, densest}, Case{1e12, densest}, Case{infinity, densest}}) {
    const CursorShapeImage drawn = drawCursorShape(CursorOverlayShape::arrow, c.given);
    // Comparing against a drawing made at the clamped ratio checks that the canvas really has that
    // ratio's size, not just its ratio tag.
    EXPECT_EQ(drawn.image.size(), drawCursorShape(CursorOverlayShape::arrow, c.drawnAt).image.size()) << c.given;
    EXPECT_EQ(drawn.image.devicePixelRatio(), c.drawnAt) << c.given;
  }
}

TEST(CursorOverlayShapes, NoTwoShapesLookAlike) {
  test::guiApplication();
  std::vector<QImage> images;
  // All seven shapes are drawn at ratio 1 and compared pairwise, so any two identical images fail.
  for (const CursorOverlayShape shape : allShapes) images.push_back(drawCursorShape(shape, 1).image);
  for (std::size_t a = 0; a < images.size(); ++a) {
    for (std::size_t b = a + 1; b < images.size(); ++b) EXPECT_NE(images[a], images[b]) << a << " and " << b;
  }

  // For the eye: every shape at densities 1 and 4 on a mid-grey picture.
  QImage sheet(48 * 7, 48 + 160, QImage::Format_RGB32);
  sheet.fill(QColor(128, 128, 128));
  {
    QPainter painter(&sheet);
    for (std::size_t index = 0; index < std::size(allShapes); ++index) {
      const int left = static_cast<int>(index) * 48;
      painter.drawImage(QPoint(left + 8, 8), drawCursorShape(allShapes[index], 1).image);
      QImage large = drawCursorShape(allShapes[index], 4).image;
      // Resetting the ratio makes drawImage treat the 4× image as plain pixels, so it is scaled
      // into the target rectangle. max(1, width) keeps the height calculation from dividing by
      // zero.
      large.setDevicePixelRatio(1);
      painter.drawImage(QRect(left + 2, 56, 44, 44 * large.height() / std::max(1, large.width())), large);
    }
  }
  QDir folder(QDir::current().filePath(QStringLiteral("screenshots")));
  // mkpath creates the screenshots folder under the working directory if it is missing. Only the
  // save's result is checked.
  folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(sheet.save(folder.filePath(QStringLiteral("cursor-shapes.png"))));
}

}  // namespace
}  // namespace quorvex
