// label: screens
// The marker board drawn by its QML scene and read back by a QR reader we
// did not write (zbarimg): every marker must decode to its payload, stand in
// its corner and have its code's outer corner where its anchors say.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra_Receiver/ui/calibration_marker_board.h"
#include "Lumetra_Receiver/ui/calibration_marker_board_binding.h"
#include "Lumetra_Receiver/ui/calibration_qr_image_provider.h"
#include "ui/qt_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

const QString sessionText = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
// The device is given in upper case here, while textWithAnchors writes both identifiers in lower
// case, so the payload is expected in lower case.
const QString deviceText = QStringLiteral("A1B2C3D4-E5F6-4789-8ABC-DEF012345678");
const QSize boardSize(1920, 1080);

// The layout the QML scene should reproduce: the same identifiers, the 1920×1080 board and no
// insets.
CalibrationMarkerBoardLayout expectedLayout() {
  return CalibrationMarkerBoard{*Uuid::parse(sessionText.toStdString()),
                                DeviceID{*Uuid::parse(deviceText.toStdString())}}
      .layout(QSizeF(boardSize), QMarginsF());
}

// Payload format: fixed head with both identifiers, then corner name, anchor x and anchor y,
// separated by colons.
std::string textWithAnchors(CalibrationMarkerCorner corner, CalibrationMarkerAnchor anchor) {
  return "quorvex-calibration:v2:3f2504e0-4f89-41d3-9a0c-0305e82c3301:a1b2c3d4-e5f6-4789-8abc-def012345678:" +
         std::string(rawValue(corner)) + ":" + std::to_string(anchor.x) + ":" + std::to_string(anchor.y);
}

// Depth-first search that returns the first item with the name in pre-order, or nullptr if none
// matches.
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
  if (item->objectName() == objectName) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findItem(child, objectName)) return found;
  }
  return nullptr;
}

class CalibrationMarkerBoardRender : public testing::Test {
 protected:
  // Runs once per suite, so the GUI application and QML types exist before any view loads the
  // board.
  static void SetUpTestSuite() {
    test::guiApplication();
    registerCalibrationMarkerBoardQmlTypes();
  }

  void SetUp() override {
    zbarimg_ = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Without zbarimg every test in the suite is skipped rather than failed.
    if (zbarimg_.isEmpty())
      GTEST_SKIP() << "zbarimg (Debian package zbar-tools) is not installed; the QR codes cannot be read back";
  }

  void TearDown() override {
    // The view was built on engine_ and does not own it, so the view is destroyed first.
    view_.reset();
    engine_.reset();
  }

  // Draws the 1920×1080 board with `encode` behind its codes and saves it as
  // screenshots/<name>.png in the test's working (build) directory.
  QString render(QrSymbolEncoder encode, const QString& name) {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImageProvider(QLatin1String(CalibrationQrImageProvider::providerName),
                              new CalibrationQrImageProvider(std::move(encode)));
    view_ = std::make_unique<QQuickView>(engine_.get(), nullptr);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties are set before setSource so the root object is created with both
    // identifiers.
    view_->setInitialProperties({{QStringLiteral("sessionID"), sessionText}, {QStringLiteral("deviceID"), deviceText}});
    view_->setSource(QUrl::fromLocalFile(test::receiverQmlDirectory() + QStringLiteral("/CalibrationMarkerBoard.qml")));
    // Each QML load error is reported on its own, and the test continues to the status check.
    for (const QQmlError& error : view_->errors()) ADD_FAILURE() << error.toString().toStdString();
    EXPECT_EQ(view_->status(), QQuickView::Ready);
    // The view is resized after loading; with SizeRootObjectToView the root item follows the
    // window.
    view_->resize(boardSize);
    view_->show();
    // The window's resize reaches the root item as an event.
    QCoreApplication::processEvents();
    EXPECT_EQ(view_->rootObject()->size(), QSizeF(boardSize));
    // The grab is kept in image_ for the pixel checks in the tests.
    image_ = view_->grabWindow();
    EXPECT_EQ(image_.size(), boardSize);

    QDir directory(QDir::current().filePath(QStringLiteral("screenshots")));
    // mkpath(".") creates the screenshots directory if needed and does not fail when it already
    // exists.
    directory.mkpath(QStringLiteral("."));
    QString path = directory.filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(image_.save(path));
    return path;
  }

  QByteArray runZbarimg(const QStringList& arguments) {
    QProcess process;
    process.start(zbarimg_, arguments);
    // Waits up to 120 seconds; a timeout is recorded as a failure, but the output read so far is
    // still returned.
    EXPECT_TRUE(process.waitForFinished(120000)) << "zbarimg did not finish";
    // 0: codes found, 4: none found.
    EXPECT_TRUE(process.exitCode() == 0 || process.exitCode() == 4)
        << "zbarimg exit " << process.exitCode() << ": " << process.readAllStandardError().toStdString();
    // With exit code 4 the output is empty, which gives an empty list of texts.
    return process.readAllStandardOutput();
  }

  // --raw prints only the decoded texts, one per line, and -q suppresses the statistics. Sorting
  // makes the result independent of the order in which zbarimg finds codes.
  std::vector<std::string> decodeRaw(const QString& path) {
    std::vector<std::string> texts;
    for (const QByteArray& line :
         runZbarimg({QStringLiteral("--nodbus"), QStringLiteral("--raw"), QStringLiteral("-q"), path}).split('\n')) {
      if (!line.isEmpty()) texts.push_back(line.toStdString());
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  // The texts zbarimg reads in one quarter of the board, cut out and saved
  // next to the board's screenshot.
  std::vector<std::string> decodeQuarter(const QString& boardPath, CalibrationMarkerCorner corner) {
    // On the 1920×1080 board each quarter is 960×540, so the top-right quarter covers x 960–1919
    // and y 0–539.
    const int halfWidth = image_.width() / 2;
    const int halfHeight = image_.height() / 2;
    const bool right = corner == CalibrationMarkerCorner::topRight || corner == CalibrationMarkerCorner::bottomRight;
    const bool bottom = corner == CalibrationMarkerCorner::bottomRight || corner == CalibrationMarkerCorner::bottomLeft;
    QImage quarter = image_.copy(right ? halfWidth : 0, bottom ? halfHeight : 0, halfWidth, halfHeight);
    // Removes ".png" (4 characters) and adds the corner name, e.g.
    // screenshots/marker_board_top-left.png.
    QString path =
        boardPath.chopped(4) + QStringLiteral("_") + QString::fromLatin1(rawValue(corner)) + QStringLiteral(".png");
    EXPECT_TRUE(quarter.save(path));
    return decodeRaw(path);
  }

  QString zbarimg_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickView> view_;
  QImage image_;
};

// The code's outer corner for the marker's corner.
QPointF outerCorner(const QRectF& bounds, CalibrationMarkerCorner corner) {
  switch (corner) {
    case CalibrationMarkerCorner::topLeft: return bounds.topLeft();
    case CalibrationMarkerCorner::topRight: return bounds.topRight();
    case CalibrationMarkerCorner::bottomRight: return bounds.bottomRight();
    case CalibrationMarkerCorner::bottomLeft: return bounds.bottomLeft();
  }
  // Reached only for a value outside the four named corners.
  return {};
}

TEST_F(CalibrationMarkerBoardRender, EveryMarkerDecodesInItsCornerWithItsAnchors) {
  QString path = render(encodeQrSymbol, QStringLiteral("marker_board"));
  CalibrationMarkerBoardLayout layout = expectedLayout();

  std::vector<std::string> expectedTexts;
  for (const CalibrationMarkerLayout& marker : layout.markers) expectedTexts.push_back(*marker.markerText);
  std::sort(expectedTexts.begin(), expectedTexts.end());
  // The whole board must decode to exactly the four payloads, with none missing or extra.
  EXPECT_EQ(decodeRaw(path), expectedTexts);

  for (const CalibrationMarkerLayout& marker : layout.markers) {
    SCOPED_TRACE(*marker.markerText);
    // Each quarter must hold only its own marker, which proves the marker is drawn in its corner.
    EXPECT_EQ(decodeQuarter(path, marker.corner), std::vector<std::string>{*marker.markerText});
    // The code fills the frame inside the quiet margin: its dark modules
    // reach out to the anchor point, and the margin around them is white.
    QRect frame = marker.frame.toAlignedRect();
    // Starts as a null QRect; OR-ing in each dark pixel grows it to the bounding box of all dark
    // pixels inside the frame.
    QRect dark;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
      for (int x = frame.left(); x <= frame.right(); ++x) {
        if (qGray(image_.pixel(x, y)) < 128) dark |= QRect(x, y, 1, 1);
      }
    }
    // Built as a QRectF so the right edge is left + width, the same convention as the
    // floating-point codeRect; the tolerance is one pixel.
    QRectF code(dark.x(), dark.y(), dark.width(), dark.height());
    EXPECT_NEAR(code.left(), marker.codeRect.left(), 1.0);
    EXPECT_NEAR(code.top(), marker.codeRect.top(), 1.0);
    EXPECT_NEAR(code.right(), marker.codeRect.right(), 1.0);
    EXPECT_NEAR(code.bottom(), marker.codeRect.bottom(), 1.0);
    QPointF anchor = outerCorner(code, marker.corner);
    EXPECT_NEAR(anchor.x(), marker.anchorPoint.x(), 1.0);
    EXPECT_NEAR(anchor.y(), marker.anchorPoint.y(), 1.0);
    EXPECT_EQ(*marker.markerText, textWithAnchors(marker.corner, marker.anchor));
  }
  // 34 / 1920 × 10000 ≈ 177.1 → 177 and 34 / 1080 × 10000 ≈ 314.8 → 315.
  EXPECT_EQ(*layout.markers[0].markerText, textWithAnchors(CalibrationMarkerCorner::topLeft, {177, 315}));
  // 1886 / 1920 × 10000 ≈ 9822.9 → 9823 and 1046 / 1080 × 10000 ≈ 9685.2 → 9685.
  EXPECT_EQ(*layout.markers[2].markerText, textWithAnchors(CalibrationMarkerCorner::bottomRight, {9823, 9685}));
}

// Scaling with interpolation would blur module edges into greys that a
// reader may misjudge; nearest-neighbour leaves only black and white.
TEST_F(CalibrationMarkerBoardRender, CodesAreDrawnWithoutInterpolation) {
  render(encodeQrSymbol, QStringLiteral("marker_board_sampling"));
  for (const CalibrationMarkerLayout& marker : expectedLayout().markers) {
    SCOPED_TRACE(std::string(rawValue(marker.corner)));
    QRect code = marker.codeRect.toAlignedRect();
    int dark = 0;
    int grey = 0;
    for (int y = code.top(); y <= code.bottom(); ++y) {
      for (int x = code.left(); x <= code.right(); ++x) {
        int value = qGray(image_.pixel(x, y));
        // Below 64 counts as dark and 64–191 as grey; 192 and above counts as light and is not
        // tallied.
        if (value < 64)
          ++dark;
        else if (value < 192)
          ++grey;
      }
    }
    // A real code must be more than a quarter dark, so an empty or missing code cannot pass the
    // no-grey check.
    EXPECT_GT(dark, code.width() * code.height() / 4);
    EXPECT_EQ(grey, 0);
  }
}

TEST_F(CalibrationMarkerBoardRender, FailedCodeShowsWarningFaceAndOthersStayReadable) {
  // Fails only the payload that contains ":bottom-right:", leaving the other three encoded
  // normally.
  auto failBottomRight = [](std::string_view text) -> std::optional<QrSymbol> {
    if (text.find(":bottom-right:") != std::string_view::npos) return std::nullopt;
    return encodeQrSymbol(text);
  };
  QString path = render(failBottomRight, QStringLiteral("marker_board_failed_corner"));
  CalibrationMarkerBoardLayout layout = expectedLayout();

  std::vector<std::string> expectedTexts;
  for (const CalibrationMarkerLayout& marker : layout.markers) {
    if (marker.corner != CalibrationMarkerCorner::bottomRight) expectedTexts.push_back(*marker.markerText);
  }
  std::sort(expectedTexts.begin(), expectedTexts.end());
  // The failed corner must decode to nothing, while the other three still decode.
  EXPECT_EQ(decodeRaw(path), expectedTexts);

  for (const CalibrationMarkerLayout& marker : layout.markers) {
    SCOPED_TRACE(std::string(rawValue(marker.corner)));
    // Each marker item is named calibrationMarker.<corner>, e.g. calibrationMarker.bottom-right.
    QQuickItem* item = findItem(view_->rootObject(),
                                QStringLiteral("calibrationMarker.") + QString::fromLatin1(rawValue(marker.corner)));
    ASSERT_NE(item, nullptr);
    // Even the failed marker keeps the frame from the layout.
    EXPECT_EQ(QRectF(item->x(), item->y(), item->width(), item->height()), marker.frame);
    // Accessible.name is an attached property, so it is read through QQmlProperty with the item's
    // QML context; the failed marker's label is empty.
    QString label = QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item)).read().toString();
    const bool failed = marker.corner == CalibrationMarkerCorner::bottomRight;
    EXPECT_EQ(label, failed ? QString()
                            : QString::fromUtf8(marker.accessibilityLabel.data(),
                                                static_cast<qsizetype>(marker.accessibilityLabel.size())));

    // The warning face is a white square with a red triangle and no code.
    QRect frame = marker.frame.toAlignedRect().intersected(image_.rect());
    int red = 0;
    int dark = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
      for (int x = frame.left(); x <= frame.right(); ++x) {
        QRgb pixel = image_.pixel(x, y);
        if (qRed(pixel) > 200 && qGreen(pixel) < 100 && qBlue(pixel) < 100) ++red;
        if (qGray(pixel) < 64) ++dark;
      }
    }
    if (failed) {
      // The failed face needs a clearly red area and no dark pixels; readable markers must have
      // dark modules and no red.
      EXPECT_GT(red, 500);
      EXPECT_EQ(dark, 0);
    } else {
      EXPECT_EQ(red, 0);
      EXPECT_GT(dark, 1000);
    }
  }
}

}  // namespace
}  // namespace quorvex
