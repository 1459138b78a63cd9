// label: screens
// The host's pointer on the streaming screen: drawn over the picture where
// the store's sample maps to, following the letterbox, and gone when the
// store is reset or the overlay configuration says so.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QQuickWindow>
#include <QVariantMap>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lumetra_Receiver/ui/cursor_overlay_item.h"
#include "Lumetra_Receiver/ui/picture_effects.h"
#include "Lumetra_Receiver/ui/streaming_screen_binding.h"
#include "Lumetra_Receiver/ui/video_color_conversion.h"
#include "platform/video_decoder.h"
#include "ui/receiver_screen_scene.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::DecodedVideoFrame;
using platform::LatestVideoFrameMailbox;
using test::ReceiverScreenScene;
using Rgb = std::array<int, 3>;

// A uniform BT.709 studio-range picture.
constexpr std::uint8_t lumaSample = 150;
constexpr std::uint8_t blueSample = 70;
constexpr std::uint8_t redSample = 190;

std::shared_ptr<const DecodedVideoFrame> uniformFrame(int width, int height) {
  const auto chroma = static_cast<std::size_t>((width / 2) * (height / 2));
  return DecodedVideoFrame::fromPlanes(width, height, Bytes(static_cast<std::size_t>(width * height), lumaSample),
                                       Bytes(chroma, blueSample), Bytes(chroma, redSample), 1000);
}

Rgb pictureColour() {
  const std::array<float, 3> converted = YCbCrToRgbTransform::forColors({}).apply(lumaSample, blueSample, redSample);
  const std::array<float, 3> shown = PictureEffects::forAppearance({}).apply(converted);
  return {static_cast<int>(std::lround(shown[0] * 255)), static_cast<int>(std::lround(shown[1] * 255)),
          static_cast<int>(std::lround(shown[2] * 255))};
}

const Rgb dark{0, 0, 0};
const Rgb light{255, 255, 255};

QVariant overlaySpace(double width, double height, bool isEnabled = true) {
  CursorOverlayConfiguration configuration;
  configuration.sourceWidth = width;
  configuration.sourceHeight = height;
  configuration.isEnabled = isEnabled;
  return cursorOverlayConfigurationValue(configuration);
}

// A 208 × 156 (4:3) picture in a 1600 × 900 window spans x 200…1400; the
// host's space is five times the picture, so (520, 390) is the window's centre.
constexpr double sourceWidth = 1040;
constexpr double sourceHeight = 780;

class StreamingCursorScene : public ::testing::Test {
 protected:
  StreamingCursorScene()
      : scene_("import QtQuick\nStreamingScreen {}\n",
               {{"frameSource", QVariant::fromValue(static_cast<QObject*>(&frames_))},
                {"cursorSource", QVariant::fromValue(static_cast<QObject*>(&cursor_))},
                {"cursorConfiguration", overlaySpace(sourceWidth, sourceHeight)},
                {"isShowingDisplayUseHint", false}},
               QSize(1600, 900)) {}

  void store(float x, float y, CursorPointerType type = CursorPointerType::arrow) {
    store_->update(CursorPacket(++sequence_, x, y, type, 0.5), 1.0);
  }

  QQuickItem* overlay() const { return scene_.find(QStringLiteral("streamingCursorOverlay")); }

  // Waits until every probe shows its colour; on failure the last image
  // tells what was there.
  ::testing::AssertionResult shows(const std::vector<std::pair<QPoint, Rgb>>& probes, int tolerance) {
    QImage last;
    QDeadlineTimer deadline(20000);
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      last = scene_.root()->window()->grabWindow();
      bool matched = true;
      for (const auto& [point, colour] : probes) matched = matched && near(pixel(last, point), colour, tolerance);
      if (matched) return ::testing::AssertionSuccess();
      if (deadline.hasExpired()) break;
    }
    auto failure = ::testing::AssertionFailure();
    for (const auto& [point, colour] : probes) {
      const Rgb got = pixel(last, point);
      failure << "\n  at (" << point.x() << ", " << point.y() << ") got (" << got[0] << ", " << got[1] << ", " << got[2]
              << "), expected (" << colour[0] << ", " << colour[1] << ", " << colour[2] << ")";
    }
    return failure;
  }

  // The arrow's body a little below and right of its tip, and its outline
  // just left of that; both in the picture when the tip is.
  std::vector<std::pair<QPoint, Rgb>> arrowAt(QPoint tip) const {
    return {{tip + QPoint(3, 8), dark}, {tip + QPoint(-1, 8), light}};
  }
  std::vector<std::pair<QPoint, Rgb>> noArrowAt(QPoint tip) const {
    return {{tip + QPoint(3, 8), pictureColour()}, {tip + QPoint(-1, 8), pictureColour()}};
  }

  std::shared_ptr<LatestVideoFrameMailbox> mailbox_ = std::make_shared<LatestVideoFrameMailbox>();
  std::shared_ptr<LatestCursorPacketStore> store_ = std::make_shared<LatestCursorPacketStore>();
  VideoFrameSource frames_{mailbox_};
  CursorPacketSource cursor_{store_};
  ReceiverScreenScene scene_;
  std::uint64_t sequence_ = 0;

 private:
  static Rgb pixel(const QImage& image, QPoint point) {
    if (!image.valid(point)) return {-1, -1, -1};
    const QRgb value = image.pixel(point);
    return {qRed(value), qGreen(value), qBlue(value)};
  }
  static bool near(const Rgb& actual, const Rgb& expected, int tolerance) {
    for (int channel = 0; channel < 3; ++channel) {
      if (std::abs(actual[channel] - expected[channel]) > tolerance) return false;
    }
    return true;
  }
};

TEST_F(StreamingCursorScene, ThePointerIsDrawnAtItsSampleOnThePictureAndLeavesWithTheStoresReset) {
  ASSERT_NE(overlay(), nullptr);
  const QPoint centre(800, 450);
  store(520, 390);
  // No picture yet: nothing to place the pointer on.
  EXPECT_TRUE(shows({{centre + QPoint(3, 8), dark}, {centre + QPoint(-1, 8), dark}}, 0));
  EXPECT_FALSE(overlay()->property("isShowingCursor").toBool());

  mailbox_->publish(uniformFrame(208, 156));
  auto probes = arrowAt(centre);
  probes.push_back({centre + QPoint(40, 40), pictureColour()});
  probes.push_back({{500, 225}, pictureColour()});
  probes.push_back({{100, 450}, dark});
  EXPECT_TRUE(shows(probes, 2));
  EXPECT_TRUE(overlay()->property("isShowingCursor").toBool());
  scene_.screenshot(QStringLiteral("streaming-cursor"));

  // The top-left corner of the picture, next to the bar.
  store(0, 0);
  EXPECT_TRUE(shows(arrowAt({200, 0}), 2));
  EXPECT_TRUE(shows(noArrowAt(centre), 2));

  store_->reset();
  // The picture and the bar as they were.
  EXPECT_TRUE(shows({{{203, 8}, pictureColour()}, {{199, 8}, dark}}, 2));
  EXPECT_FALSE(overlay()->property("isShowingCursor").toBool());
}

TEST_F(StreamingCursorScene, ThePointerFollowsThePictureWhenTheWindowChanges) {
  mailbox_->publish(uniformFrame(208, 156));
  store(520, 390);
  EXPECT_TRUE(shows(arrowAt({800, 450}), 2));
  // 1200 × 900 is the picture's own shape: no bars, the centre moves left.
  scene_.resize(QSize(1200, 900));
  EXPECT_TRUE(shows(arrowAt({600, 450}), 2));
  store(260, 78);
  EXPECT_TRUE(shows(arrowAt({300, 90}), 2));
  // A picture of another shape moves it again: 16:9 fills the width, 675
  // tall between bars of 112.5.
  mailbox_->publish(uniformFrame(320, 180));
  EXPECT_TRUE(shows(arrowAt({300, 180}), 2));
}

TEST_F(StreamingCursorScene, TheConfigurationDecidesWhetherThePointerShows) {
  mailbox_->publish(uniformFrame(208, 156));
  store(520, 390);
  const QPoint centre(800, 450);
  EXPECT_TRUE(shows(arrowAt(centre), 2));

  scene_.root()->setProperty("cursorConfiguration", overlaySpace(sourceWidth, sourceHeight, false));
  EXPECT_TRUE(shows(noArrowAt(centre), 2));
  scene_.root()->setProperty("cursorConfiguration", overlaySpace(sourceWidth, sourceHeight));
  EXPECT_TRUE(shows(arrowAt(centre), 2));
  scene_.root()->setProperty("cursorConfiguration", QVariant());
  EXPECT_TRUE(shows(noArrowAt(centre), 2));
  // A space twice as large puts the same sample at the picture's quarter.
  scene_.root()->setProperty("cursorConfiguration", overlaySpace(2 * sourceWidth, 2 * sourceHeight));
  EXPECT_TRUE(shows(arrowAt({500, 225}), 2));
}

TEST_F(StreamingCursorScene, EachShapeIsDrawnAroundItsHotSpotAndTheHiddenPointerIsNot) {
  mailbox_->publish(uniformFrame(208, 156));
  const QPoint centre(800, 450);
  // Shapes centred on their hot spot cover it; the outline is around.
  for (const CursorPointerType type :
       {CursorPointerType::crosshair, CursorPointerType::resizeLeftRight, CursorPointerType::resizeUpDown}) {
    store(520, 390, type);
    EXPECT_TRUE(shows({{centre, dark}, {centre + QPoint(30, 30), pictureColour()}}, 2)) << static_cast<int>(type);
  }
  store(520, 390, CursorPointerType::hidden);
  EXPECT_TRUE(shows({{centre, pictureColour()}}, 2));
  EXPECT_FALSE(overlay()->property("isShowingCursor").toBool());
}

}  // namespace
}  // namespace quorvex
