// label: screens
#include "Lumetra_Receiver/ui/video_surface_item.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QOpenGLContext>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <QQuickWindow>
#include <QScreen>
#include <QStringList>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Lumetra_Receiver/ui/cursor_overlay_item.h"
#include "Lumetra_Receiver/ui/picture_effects.h"
#include "Lumetra_Receiver/ui/video_color_conversion.h"
#include "ui/qt_test_support.h"
#include "ui/xvfb_server.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::DecodedVideoFrame;
using platform::LatestVideoFrameMailbox;
using platform::VideoColorDescription;

// One 8-bit Y, Cb and Cr triple, applied uniformly over an area.
struct Sample {
  std::uint8_t y, cb, cr;
};

// A picture in four uniform quadrants, top-left, top-right, bottom-left,
// bottom-right; even sizes keep each chroma sample inside one quadrant.
std::shared_ptr<const DecodedVideoFrame> quadrantFrame(int width, int height, const std::array<Sample, 4>& quadrants,
                                                       VideoColorDescription colors = {}) {
  // Chroma planes are half size, rounded up, so an odd width such as 5 still gets 3 chroma
  // columns.
  const int chromaWidth = width / 2 + width % 2;
  const int chromaHeight = height / 2 + height % 2;
  Bytes luma(static_cast<std::size_t>(width * height));
  Bytes blue(static_cast<std::size_t>(chromaWidth * chromaHeight));
  Bytes red(blue.size());
  // Index 0…3 is +2 for the lower half and +1 for the right half, each measured against the
  // plane's own size. With width 208, luma column 104 is on the right, as is chroma column 52 of
  // 104.
  const auto quadrant = [&](int x, int y, int w, int h) { return quadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) luma[static_cast<std::size_t>(y * width + x)] = quadrant(x, y, width, height).y;
  }
  for (int y = 0; y < chromaHeight; ++y) {
    for (int x = 0; x < chromaWidth; ++x) {
      const Sample sample = quadrant(x, y, chromaWidth, chromaHeight);
      blue[static_cast<std::size_t>(y * chromaWidth + x)] = sample.cb;
      red[static_cast<std::size_t>(y * chromaWidth + x)] = sample.cr;
    }
  }
  // A presentation time of 1000 is arbitrary here; callers test the result, because mismatched
  // plane sizes yield an empty pointer.
  return DecodedVideoFrame::fromPlanes(width, height, luma, blue, red, 1000, colors);
}

std::shared_ptr<const DecodedVideoFrame> uniformFrame(int width, int height, Sample sample) {
  return quadrantFrame(width, height, {sample, sample, sample, sample});
}

using Rgb = std::array<int, 3>;

// Rounds to the nearest byte; for example, 0.5 × 255 = 127.5 becomes 128.
Rgb toBytes(const std::array<float, 3>& colour) {
  return {static_cast<int>(std::lround(colour[0] * 255.0f)), static_cast<int>(std::lround(colour[1] * 255.0f)),
          static_cast<int>(std::lround(colour[2] * 255.0f))};
}

// What the surface should show for one sample under one appearance.
Rgb expectedColour(Sample sample, const DisplayAppearanceConfiguration& appearance = {}) {
  // Assumes the frame carries the default description, which is what quadrantFrame and
  // uniformFrame give unless told otherwise. The effects are then applied to the converted colour,
  // the same arithmetic the surface must match.
  const std::array<float, 3> converted = YCbCrToRgbTransform::forColors({}).apply(sample.y, sample.cb, sample.cr);
  return toBytes(PictureEffects::forAppearance(appearance).apply(converted));
}

Rgb pixelAt(const QImage& image, QPoint point) {
  // The alpha of the grabbed pixel is ignored; only the three colour channels are compared.
  const QRgb pixel = image.pixel(point);
  return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
}

::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance) {
  // Stops at the first channel that is off by more than the tolerance. The message still shows
  // both whole triples, so a hue shift is easy to read.
  for (int channel = 0; channel < 3; ++channel) {
    if (std::abs(actual[channel] - expected[channel]) > tolerance) {
      return ::testing::AssertionFailure() << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                           << "), expected (" << expected[0] << ", " << expected[1] << ", "
                                           << expected[2] << ") within " << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

// The colour of the letterbox bars and of a surface with no frame.
const Rgb black{0, 0, 0};

// BT.709 studio-range samples of distinct colours.
constexpr Sample midGrey{126, 128, 128};
// These sit on different sides of 128 in Cb and Cr, so the quadrants differ in hue and not only in
// brightness. A swapped plane or channel therefore shows up.
constexpr Sample orange{150, 70, 190};
constexpr Sample teal{110, 150, 80};
constexpr Sample violet{80, 180, 170};
constexpr Sample lightGrey{200, 128, 128};

// --- Pictures made from planes --------------------------------------------------------------------------------------

TEST(DecodedVideoFrameFromPlanes, KeepsEveryRowBehindTheDecodersStride) {
  // 5 × 3: chroma is 3 × 2, and rows are padded to the library's alignment.
  const Bytes luma = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The 3 × 2 chroma plane needs six bytes per colour.
  const Bytes blue = {21, 22, 23, 24, 25, 26};
  const Bytes red = {31, 32, 33, 34, 35, 36};
  // The presentation time of 77 is checked below; no description is passed, so the default is
  // expected back.
  const auto frame = DecodedVideoFrame::fromPlanes(5, 3, luma, blue, red, 77);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 5);
  EXPECT_EQ(frame->height(), 3);
  EXPECT_EQ(frame->presentationTimeNanoseconds(), 77u);
  EXPECT_EQ(frame->colorDescription(), VideoColorDescription{});
  const auto planes = frame->planes();
  ASSERT_EQ(planes.size(), 3u);
  const Bytes* sources[3] = {&luma, &blue, &red};
  for (std::size_t index = 0; index < 3; ++index) {
    const auto& plane = planes[index];
    // The luma plane is the full 5 wide; the chroma planes are the rounded-up 3.
    const int width = index == 0 ? 5 : 3;
    EXPECT_EQ(plane.rowBytes, width);
    EXPECT_EQ(plane.rows, index == 0 ? 3 : 2);
    // Padding may make the stride longer than a row, so every read below steps by stride rather
    // than by width.
    EXPECT_GE(plane.stride, plane.rowBytes);
    for (int row = 0; row < plane.rows; ++row) {
      for (int column = 0; column < width; ++column) {
        // Compares the strided plane against the tightly packed source bytes; a lost or shifted
        // row fails here.
        EXPECT_EQ(plane.data[row * plane.stride + column], (*sources[index])[static_cast<std::size_t>(row * width + column)]);
      }
    }
  }
}

TEST(DecodedVideoFrameFromPlanes, RefusesSizesThatDoNotMatchThePlanes) {
  const Bytes four(4), one(1), two(2);
  // At 2 × 2, a frame needs exactly 4 luma bytes and 1 byte of each chroma.
  EXPECT_TRUE(DecodedVideoFrame::fromPlanes(2, 2, four, one, one, 0));
  // Zero or negative sizes are refused even when the planes would match them. Each of the next
  // three cases makes one plane the wrong size.
  EXPECT_FALSE(DecodedVideoFrame::fromPlanes(0, 2, {}, {}, {}, 0));
  EXPECT_FALSE(DecodedVideoFrame::fromPlanes(2, -2, four, one, one, 0));
  EXPECT_FALSE(DecodedVideoFrame::fromPlanes(2, 2, two, one, one, 0));
  EXPECT_FALSE(DecodedVideoFrame::fromPlanes(2, 2, four, two, one, 0));
  EXPECT_FALSE(DecodedVideoFrame::fromPlanes(2, 2, four, one, two, 0));
}

TEST(DecodedVideoFrameFromPlanes, ConvertsToPixelsByItsOwnColourDescription) {
  const VideoColorDescription descriptions[] = {
      {}, {VideoColorDescription::Matrix::bt601, false}, {VideoColorDescription::Matrix::bt709, true},
      {VideoColorDescription::Matrix::bt2020, false}};
  for (const VideoColorDescription& colors : descriptions) {
    // On a 16 × 16 frame, the luma quadrant edges are at 8 and the chroma edges at 4.
    const auto frame = quadrantFrame(16, 16, {orange, teal, violet, lightGrey}, colors);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->colorDescription(), colors);
    std::vector<std::uint8_t> pixels(16 * 16 * 4);
    // The destination is 4 bytes per pixel with rows of 64 bytes, packed tightly.
    ASSERT_TRUE(frame->convertToBgra(pixels, 16 * 4));
    const YCbCrToRgbTransform transform = YCbCrToRgbTransform::forColors(colors);
    const std::array<Sample, 4> samples = {orange, teal, violet, lightGrey};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      // Columns and rows 4 and 12 are quadrant centres, well away from the edges at 8, so
      // neighbouring colours cannot bleed in.
      const int x = quadrant % 2 == 0 ? 4 : 12;
      const int y = quadrant < 2 ? 4 : 12;
      const std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * 16 + x) * 4)];
      const Sample sample = samples[static_cast<std::size_t>(quadrant)];
      // BGRA byte order puts red at index 2 and blue at index 0. A tolerance of 2 allows for
      // rounding differences between the frame's conversion and the reference transform.
      EXPECT_TRUE(near({pixel[2], pixel[1], pixel[0]}, toBytes(transform.apply(sample.y, sample.cb, sample.cr)), 2))
          << "matrix " << static_cast<int>(colors.matrix) << " full " << colors.fullRange << " quadrant " << quadrant;
    }
  }
}

// --- Placement -----------------------------------------------------------------------------------------------------

TEST(VideoSurfaceAspectFit, FitsCentredWithBarsOnTheSpareAxis) {
  struct Case {
    QRectF bounds;
    QSize picture;
    QRectF expected;
  };
  // Traced: 640 × 480 in 1600 × 900 is height-bound at scale 1.875, giving 1200 wide with x offset
  // (1600 − 1200)/2 = 200. 1920 × 1080 in 900 × 900 is width-bound at scale 0.46875, giving 506.25
  // high with y offset 196.875. A square in 400 × 300 at (10, 20) is 300 wide at x 10 + 50 = 60. A
  // zero picture or zero bounds gives an empty rectangle.
  const Case cases[] = {
      {{0, 0, 1600, 900}, {1920, 1080}, {0, 0, 1600, 900}},
      {{0, 0, 1600, 900}, {640, 480}, {200, 0, 1200, 900}},
      {{0, 0, 900, 900}, {1920, 1080}, {0, 196.875, 900, 506.25}},
      {{10, 20, 400, 300}, {100, 100}, {60, 20, 300, 300}},
      {{0, 0, 1600, 900}, {0, 480}, {}},
      {{0, 0, 0, 900}, {640, 480}, {}},
  };
  for (const Case& fit : cases) {
    EXPECT_EQ(aspectFitRect(fit.bounds, fit.picture), fit.expected)
        << fit.picture.width() << "x" << fit.picture.height() << " in " << fit.bounds.width() << "x"
        << fit.bounds.height();
  }
}

TEST(VideoSurfacePolling, LooksOncePerRefreshOfTheScreen) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double refreshRate;
    int milliseconds;
  };
  // A screen reporting no rate at all (NaN) counts as one of 60 Hz, as a
  // window without a screen does.
  for (const Case& c : {Case{60, 16}, Case{120, 8}, Case{59.94, 16}, Case{1000, 1}, Case{5000, 1}, Case{infinity, 1},
                        Case{1, 1000}, Case{0.5, 1000}, Case{0, 1000}, Case{-infinity, 1000},
                        Case{std::nan(""), 16}}) {
    // The cases expect 1000/rate rounded down, kept within 1…1000 ms. So 59.94 Hz gives 16, 5000
    // Hz and infinity give 1, and 0.5 Hz, 0 and −infinity give 1000.
    EXPECT_EQ(framePollIntervalMilliseconds(c.refreshRate), c.milliseconds) << c.refreshRate;
  }
}

// --- Drawing --------------------------------------------------------------------------------------------------------

bool waitUntil(const std::function<bool()>& condition) {
  // Twenty seconds covers slow software rendering on a loaded machine. A passing condition returns
  // at once.
  QDeadlineTimer deadline(20000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    // Keeps events, timers and render updates running while the test waits, in slices of up to 20
    // ms.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void saveScreenshot(const QImage& image, const std::string& name) {
  // A screenshots folder beside the binary's folder, created when missing; a failed save does not
  // fail the test.
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
  QDir().mkpath(folder);
  image.save(folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"));
}

// Quadrant centres of a 208 × 156 (4:3) picture fitted into 1600 × 900:
// it spans x 200…1400.
const std::array<QPoint, 4> quadrantCentres = {QPoint(500, 225), QPoint(1100, 225), QPoint(500, 675),
                                               QPoint(1100, 675)};

// One window with the surface, and what it shows.
class SurfaceWindow {
 public:
  // grabFromScreen picks a real X screen capture over grabWindow, which renders the scene itself.
  explicit SurfaceWindow(bool grabFromScreen) : grabFromScreen_(grabFromScreen) {
    window_.resize(1600, 900);
    window_.setColor(Qt::magenta);  // never seen: the surface paints its own black
    window_.show();
  }
  // Deleted here, before the window_ member is destroyed, so the item never outlives the window it
  // draws into.
  ~SurfaceWindow() { delete surface_; }

  QQuickWindow& window() { return window_; }
  VideoSurfaceItem* surface() { return surface_; }

  VideoSurfaceItem* addSurface(std::shared_ptr<LatestVideoFrameMailbox> mailbox) {
    // The surface is a child of the content item, and the raw pointer is owned by this class.
    // removeSurface deletes it and clears the pointer, so the destructor does not delete it a
    // second time.
    surface_ = new VideoSurfaceItem(window_.contentItem());
    // Sized to the whole 1600 × 900 window, which the aspect-fit coordinates below depend on.
    surface_->setSize(window_.size());
    surface_->setFrameSource(std::move(mailbox));
    return surface_;
  }
  void removeSurface() {
    delete surface_;
    surface_ = nullptr;
  }

  // On a real display, what the X server holds for the window: taking it
  // renders nothing, so only what the render loop drew by itself is seen.
  QImage image() {
    // grabWindow asks the scene graph for a fresh render, so it does not show what is really on
    // screen.
    if (!grabFromScreen_) return window_.grabWindow();
    return window_.screen()->grabWindow(window_.winId()).toImage();
  }

  // Waits until every probe shows its colour; on failure the last image
  // tells what was there.
  ::testing::AssertionResult shows(const std::vector<std::pair<QPoint, Rgb>>& probes, int tolerance,
                                   const std::string& screenshot) {
    QImage last;
    const bool matched = waitUntil([&] {
      // Grabs again on each poll, so later renders are seen.
      last = image();
      // Until the window reaches 1600 × 900, the probe coordinates would not mean the same places.
      if (last.size() != window_.size()) return false;
      for (const auto& [point, colour] : probes) {
        if (!near(pixelAt(last, point), colour, tolerance)) return false;
      }
      return true;
    });
    // Saved whether the check passed or not, so each named state can be looked at afterwards.
    saveScreenshot(last, screenshot);
    if (matched) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "screenshot " << screenshot << ":";
    for (const auto& [point, colour] : probes) {
      // A null image has no pixels to report, so only the screenshot name is given.
      if (last.isNull()) break;
      failure << "\n  at (" << point.x() << ", " << point.y() << ") "
              << near(pixelAt(last, point), colour, tolerance).message();
    }
    return failure;
  }

 private:
  bool grabFromScreen_;
  QQuickWindow window_;
  VideoSurfaceItem* surface_ = nullptr;
};

std::vector<std::pair<QPoint, Rgb>> quadrantProbes(const std::array<Sample, 4>& samples,
                                                   const DisplayAppearanceConfiguration& appearance = {}) {
  // Order follows quadrantCentres: top-left, top-right, bottom-left, bottom-right.
  std::vector<std::pair<QPoint, Rgb>> probes;
  for (std::size_t index = 0; index < 4; ++index) {
    probes.emplace_back(quadrantCentres[index], expectedColour(samples[index], appearance));
  }
  return probes;
}

// In the same order as quadrantCentres, so each sample is probed in its own quadrant.
const std::array<Sample, 4> quadrantSamples = {orange, teal, violet, lightGrey};

void setAppearance(VideoSurfaceItem& surface, const DisplayAppearanceConfiguration& appearance) {
  surface.setBrightness(appearance.brightness);
  surface.setContrast(appearance.contrast);
  surface.setSaturation(appearance.saturation);
  // The configuration holds a 64-bit kelvin, while the item's setter is given an int.
  surface.setWhitePointKelvin(static_cast<int>(appearance.whitePointKelvin));
}

// All other fields keep their defaults, so only the white point changes.
DisplayAppearanceConfiguration withKelvin(std::int64_t kelvin) {
  DisplayAppearanceConfiguration appearance;
  appearance.whitePointKelvin = kelvin;
  return appearance;
}

// Changes all four effects at once. The QML test below sets the same four numbers in its source
// text, so both are checked against this one reference.
DisplayAppearanceConfiguration adjusted() {
  DisplayAppearanceConfiguration appearance;
  appearance.brightness = 0.1;
  appearance.contrast = 1.3;
  appearance.saturation = 0.6;
  appearance.whitePointKelvin = 7200;
  return appearance;
}

// The software scene graph of the offscreen platform: the converted-image
// path with the reference effects.
class VideoSurfaceSoftwareScene : public ::testing::Test {
 protected:
  void SetUp() override {
    // One QGuiApplication per process fixes the platform; if another suite already chose something
    // other than offscreen, this suite skips.
    if (QCoreApplication::instance() && QGuiApplication::platformName() != QStringLiteral("offscreen")) {
      GTEST_SKIP() << "this process already runs Qt on " << QGuiApplication::platformName().toStdString()
                   << "; ctest runs each suite in a process of its own";
    }
    test::guiApplication();
    // false means the window's own grabWindow, which renders through the software scene graph.
    window_.emplace(false);
  }

  std::optional<SurfaceWindow> window_;
  // Each test gets a fresh, empty mailbox.
  std::shared_ptr<LatestVideoFrameMailbox> mailbox_ = std::make_shared<LatestVideoFrameMailbox>();
};

TEST_F(VideoSurfaceSoftwareScene, ShowsThePictureWithTheEffectsAndBlackAround) {
  window_->addSurface(mailbox_);
  // With no frame yet, both the bar area and the centre must be pure black, with no tolerance.
  EXPECT_TRUE(window_->shows({{{100, 450}, black}, {{800, 450}, black}}, 0, "software-no-frame"));

  // At 208 × 156 (4:3), the picture fits to 1200 × 900 at x 200…1400.
  mailbox_->publish(quadrantFrame(208, 156, quadrantSamples));
  auto probes = quadrantProbes(quadrantSamples);
  // x 100 and x 1500 lie in the side bars.
  probes.push_back({{100, 450}, black});
  probes.push_back({{1500, 450}, black});
  EXPECT_TRUE(window_->shows(probes, 2, "software-default"));

  // Applied to the frame already on show; shows waits until a repaint reflects it.
  setAppearance(*window_->surface(), adjusted());
  EXPECT_TRUE(window_->shows(quadrantProbes(quadrantSamples, adjusted()), 2, "software-adjusted"));

  // After clear, the surface must go back to black where the picture was.
  mailbox_->clear();
  EXPECT_TRUE(window_->shows({{quadrantCentres[0], black}, {quadrantCentres[3], black}}, 0, "software-cleared"));
}

TEST_F(VideoSurfaceSoftwareScene, TheAppearanceBindsFromQml) {
  // Registered under a module name used only by this test, so the QML below can create the item.
  qmlRegisterType<VideoSurfaceItem>("Lumetra.VideoSurfaceTest", 1, 0, "VideoSurface");
  QQmlEngine engine;
  QQmlComponent component(&engine);
  // The same brightness, contrast, saturation and white point as adjusted(), so the probes reuse
  // that reference.
  component.setData("import QtQuick\nimport Lumetra.VideoSurfaceTest\n"
                    "VideoSurface { width: 1600; height: 900; brightness: 0.1; contrast: 1.3; saturation: 0.6;"
                    " whitePointKelvin: 7200 }",
                    QUrl());
  // The unique_ptr owns the item, so it is deleted at the end of the test, before the fixture's
  // window.
  const std::unique_ptr<QObject> created(component.create());
  auto* surface = qobject_cast<VideoSurfaceItem*>(created.get());
  // When creation fails, the component's error text tells why the QML did not load.
  ASSERT_TRUE(surface) << component.errorString().toStdString();
  surface->setParentItem(window_->window().contentItem());
  surface->setFrameSource(mailbox_);
  mailbox_->publish(quadrantFrame(208, 156, quadrantSamples));
  EXPECT_TRUE(window_->shows(quadrantProbes(quadrantSamples, adjusted()), 2, "software-qml"));
}

// The OpenGL scene graph on a private X server: the plane textures and the
// shader.
class VideoSurfaceOpenGlScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The xcb platform cannot be chosen once Qt has started, so the reason is stored and every
    // test skips.
    if (QCoreApplication::instance()) {
      skipReason() = "this process already runs Qt on " + QGuiApplication::platformName().toStdString() +
                     "; ctest runs each suite in a process of its own";
      return;
    }
    std::string whyNot;
    // The server object stays in a static, so Xvfb keeps running for the whole process.
    if (auto started = test::XvfbServer::start(whyNot)) server().emplace(std::move(*started));
    if (!server()) {
      skipReason() = whyNot;
      return;
    }
    // The platform and display must be set before the QGuiApplication below is constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(server()->display()));
    // Forces OpenGL before any window exists, so the plane-texture and shader path is used.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Captures the surface's log lines so a test can confirm which drawing path ran.
    qInstallMessageHandler(&VideoSurfaceOpenGlScene::recordMessage);
    // Static because QGuiApplication keeps references to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process, like the X server, which stops only
    // once nothing is left to draw on it.
    new QGuiApplication(argc, argv);
    // A throwaway context proves that OpenGL works on this server. If it does not, only the skip
    // reason is set; the application stays alive.
    QOpenGLContext probe;
    if (!probe.create()) skipReason() = "no OpenGL context on Xvfb (is libgl1-mesa-dri installed?)";
  }


  void SetUp() override {
    // Every test in the suite skips with the one stored reason.
    if (!skipReason().empty()) GTEST_SKIP() << skipReason();
    // true means the X server's copy of the window is read, so only what the render loop drew by
    // itself counts.
    window_.emplace(true);
    // Without exposure, nothing renders, and every grab would show nothing useful.
    ASSERT_TRUE(waitUntil([&] { return window_->window().isExposed(); }));
    // Guards against a silent fallback to another graphics API, which would make these tests check
    // the wrong path.
    ASSERT_EQ(window_->window().rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
  }

  static void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // Only this category is kept. The handler does not pass anything on, so every other message is
    // dropped.
    if (context.category && std::string(context.category) == "lumetra.video-surface") {
      // Logging may arrive from the render thread while the test thread reads the list, so both
      // sides lock.
      QMutexLocker locker(&messagesLock());
      messages().append(message);
    }
  }
  // Returns a copy taken under the lock, so the caller can read it without holding the mutex.
  static QStringList surfaceMessages() {
    QMutexLocker locker(&messagesLock());
    return messages();
  }

  // Function-local statics hold the state shared across the suite. They are created on first use
  // and live to the end of the process.
  static std::string& skipReason() {
    static std::string reason;
    return reason;
  }
  static std::optional<test::XvfbServer>& server() {
    static std::optional<test::XvfbServer> running;
    return running;
  }
  static QMutex& messagesLock() {
    static QMutex lock;
    return lock;
  }
  static QStringList& messages() {
    static QStringList list;
    return list;
  }

  std::optional<SurfaceWindow> window_;
  std::shared_ptr<LatestVideoFrameMailbox> mailbox_ = std::make_shared<LatestVideoFrameMailbox>();
};

TEST_F(VideoSurfaceOpenGlScene, AFramePublishedOnAnotherThreadReachesTheScreenUnchanged) {
  window_->addSurface(mailbox_);
  ASSERT_TRUE(window_->shows({{{800, 450}, black}}, 0, "gl-before-frame"));

  // The frame is built first so its planes can be checked before it is handed over.
  const auto frame = quadrantFrame(208, 156, quadrantSamples);
  // Rows padded past the picture, as the decoder leaves them.
  ASSERT_GT(frame->planes()[0].stride, frame->planes()[0].rowBytes);
  ASSERT_GT(frame->planes()[1].stride, frame->planes()[1].rowBytes);
  // Publishing from another thread, joined before checking, exercises the mailbox hand-off to the
  // render thread.
  std::thread decoder([&] { mailbox_->publish(frame); });
  decoder.join();
  // Each quadrant in its place (rows and columns not mirrored), each colour
  // within one step of the conversion.
  EXPECT_TRUE(window_->shows(quadrantProbes(quadrantSamples), 1, "gl-default"));
  // This log line shows that the shader path drew the frame, not the converted-image path.
  EXPECT_TRUE(surfaceMessages().contains(QStringLiteral("drawing YCbCr planes with the shader")))
      << surfaceMessages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(VideoSurfaceOpenGlScene, TheEffectsMatchTheReferenceArithmetic) {
  VideoSurfaceItem* surface = window_->addSurface(mailbox_);
  // A different arrangement from the other tests, so mid-grey also shows the white point shift.
  mailbox_->publish(quadrantFrame(208, 156, {midGrey, orange, lightGrey, violet}));
  const std::array<Sample, 4> samples = {midGrey, orange, lightGrey, violet};
  struct Case {
    std::string name;
    DisplayAppearanceConfiguration appearance;
  };
  // 6499 and 6501 test both sides of 6500. 6500 comes last, after adjusted(), to check that the
  // picture returns to neutral.
  const Case cases[] = {
      {"gl-4000K", withKelvin(4000)}, {"gl-8000K", withKelvin(8000)}, {"gl-6499K", withKelvin(6499)},
      {"gl-6501K", withKelvin(6501)}, {"gl-adjusted", adjusted()},    {"gl-6500K", withKelvin(6500)},
  };
  for (const Case& effect : cases) {
    // Every case sets all four values, so nothing carries over from the previous case.
    setAppearance(*surface, effect.appearance);
    EXPECT_TRUE(window_->shows(quadrantProbes(samples, effect.appearance), 2, effect.name));
  }
  // Mid-grey under 4000 K keeps red and scales blue by 0.8201.
  const Rgb grey = expectedColour(midGrey);
  const Rgb warm = expectedColour(midGrey, withKelvin(4000));
  EXPECT_EQ(warm[0], grey[0]);
  EXPECT_NEAR(warm[2], grey[2] * 0.8201, 1.0);
}

TEST_F(VideoSurfaceOpenGlScene, AFourByThreePictureInASixteenByNineWindowHasBlackBars) {
  window_->addSurface(mailbox_);
  mailbox_->publish(uniformFrame(208, 156, lightGrey));
  const Rgb picture = expectedColour(lightGrey);
  // The picture spans x 200…1400 over the full height. x 195 and x 1405 must be bars, while x 205
  // and x 1395 near the top and bottom edges must already be picture.
  EXPECT_TRUE(window_->shows({{{100, 450}, black},
                              {{195, 10}, black},
                              {{1405, 890}, black},
                              {{1500, 450}, black},
                              {{205, 10}, picture},
                              {{1395, 890}, picture}},
                             1, "gl-bars"));
}

TEST_F(VideoSurfaceOpenGlScene, NoFrameAndAClearedMailboxShowBlack) {
  window_->addSurface(mailbox_);
  // Corners and centre must all be black before any frame arrives.
  EXPECT_TRUE(window_->shows({{{10, 10}, black}, {{800, 450}, black}, {{1590, 890}, black}}, 0, "gl-no-frame"));
  mailbox_->publish(uniformFrame(208, 156, lightGrey));
  EXPECT_TRUE(window_->shows({{{800, 450}, expectedColour(lightGrey)}}, 1, "gl-frame-before-clear"));
  // A clear from another thread must reach the screen just like a publish.
  std::thread([&] { mailbox_->clear(); }).join();
  EXPECT_TRUE(window_->shows({{{800, 450}, black}, {{500, 225}, black}}, 0, "gl-cleared"));
}

TEST_F(VideoSurfaceOpenGlScene, ARecreatedSurfaceOnTheSameMailboxShowsTheFrameAgain) {
  window_->addSurface(mailbox_);
  mailbox_->publish(quadrantFrame(208, 156, quadrantSamples));
  EXPECT_TRUE(window_->shows(quadrantProbes(quadrantSamples), 1, "gl-first-surface"));

  window_->removeSurface();
  // With no surface, the window's magenta background shows, which proves the surface paints its
  // own black.
  EXPECT_TRUE(window_->shows({{{800, 450}, {255, 0, 255}}}, 0, "gl-no-surface"));

  window_->addSurface(mailbox_);
  // The new surface shows the frame already in the mailbox without a new publish.
  EXPECT_TRUE(window_->shows(quadrantProbes(quadrantSamples), 1, "gl-second-surface"));

  // A new picture of another size reaches the new surface too.
  mailbox_->publish(uniformFrame(320, 180, teal));
  EXPECT_TRUE(window_->shows({{{10, 10}, expectedColour(teal)}, {{1590, 890}, expectedColour(teal)}}, 1,
                             "gl-second-surface-new-size"));
}

// --- The host's pointer over the picture ---------------------------------------------------------------------------

TEST_F(VideoSurfaceOpenGlScene, ACursorSampleFromAnotherThreadIsDrawnOnThePictureUntilTheStoreIsReset) {
  VideoSurfaceItem* surface = window_->addSurface(mailbox_);
  const auto store = std::make_shared<LatestCursorPacketStore>();
  CursorPacketSource source(store);
  CursorOverlayConfiguration configuration;
  // Five times the 208 × 156 picture, which spans x 200…1400.
  configuration.sourceWidth = 1040;
  configuration.sourceHeight = 780;
  configuration.isEnabled = true;
  // The overlay is a separate item over the window, tied to the surface so it can follow where the
  // picture is placed.
  CursorOverlayItem overlay(window_->window().contentItem());
  overlay.setSize(window_->window().size());
  overlay.setSurface(surface);
  overlay.setCursorSource(&source);
  overlay.setConfiguration(cursorOverlayConfigurationValue(configuration));

  mailbox_->publish(uniformFrame(208, 156, teal));
  // The update is made from another thread and joined, as a network thread would make it.
  std::thread([&] { store->update(CursorPacket(1, 520, 390, CursorPointerType::arrow, 0.5), 1.0); }).join();
  // The arrow's tip at the window's centre: its dark body just below and
  // right of the tip, its light outline just left; the picture elsewhere.
  const Rgb picture = expectedColour(teal);
  // The quadrant centre and the side bar confirm the cursor draws only near its tip and leaves the
  // rest untouched.
  EXPECT_TRUE(window_->shows({{{803, 458}, black},
                              {{799, 458}, {255, 255, 255}},
                              {{840, 490}, picture},
                              {quadrantCentres[0], picture},
                              {{100, 450}, black}},
                             1, "gl-cursor"));

  std::thread([&] { store->reset(); }).join();
  // After reset, the pixels that showed the arrow must show the picture again.
  EXPECT_TRUE(window_->shows({{{803, 458}, picture}, {{799, 458}, picture}}, 1, "gl-cursor-reset"));
  // The overlay must also report that it is no longer showing a cursor.
  EXPECT_FALSE(overlay.isShowingCursor());
}

}  // namespace
}  // namespace quorvex
