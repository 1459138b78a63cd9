// label: screens
#include "Lumetra_Receiver/ui/calibration_marker_board_binding.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include "Lumetra_Receiver/ui/calibration_marker_board.h"
#include "Lumetra_Receiver/ui/calibration_qr_image_provider.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

const QString sessionText = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const QString deviceText = QStringLiteral("a1b2c3d4-e5f6-4789-8abc-def012345678");

// Builds the QString from an explicit length, because a string_view need not end in a null byte.
QString qString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Sets all four inputs the binding needs before any markers are read: both identifiers and both
// board extents.
void configure(CalibrationMarkerBoardBinding& binding, const QString& session, const QString& device, QSizeF size) {
  binding.setSessionID(session);
  binding.setDeviceID(device);
  binding.setBoardWidth(size.width());
  binding.setBoardHeight(size.height());
}

// Compares the binding's published markers with a layout computed directly from the same
// identifiers and size, so the binding must pass geometry and text through unchanged.
TEST(CalibrationMarkerBoardBinding, PublishesEachMarkerOfTheBoard) {
  CalibrationMarkerBoardBinding binding;
  // Side 216 is 0.24 × 900, and the quiet margin 21.6 is one tenth of that side.
  configure(binding, sessionText, deviceText, {1440, 900});
  CalibrationMarkerBoardLayout layout =
      CalibrationMarkerBoard{*Uuid::parse(sessionText.toStdString()), DeviceID{*Uuid::parse(deviceText.toStdString())}}
          .layout({1440, 900}, {});
  QVariantList markers = binding.markers();
  // One entry per corner, in the same order as layout.markers.
  ASSERT_EQ(markers.size(), 4);
  for (int index = 0; index < 4; ++index) {
    const CalibrationMarkerLayout& expected = layout.markers[static_cast<std::size_t>(index)];
    QVariantMap marker = markers[index].toMap();
    SCOPED_TRACE(std::string(rawValue(expected.corner)));
    EXPECT_EQ(marker["corner"].toString(), qString(rawValue(expected.corner)));
    EXPECT_DOUBLE_EQ(marker["x"].toDouble(), expected.frame.x());
    EXPECT_DOUBLE_EQ(marker["y"].toDouble(), expected.frame.y());
    EXPECT_DOUBLE_EQ(marker["side"].toDouble(), 216);
    EXPECT_DOUBLE_EQ(marker["quietMargin"].toDouble(), 21.6);
    EXPECT_EQ(marker["anchorX"].toLongLong(), expected.anchor.x);
    EXPECT_EQ(marker["anchorY"].toLongLong(), expected.anchor.y);
    // The image source comes from the marker text, so a marker without text cannot be checked this
    // way.
    EXPECT_EQ(marker["imageSource"].toString(), CalibrationQrImageProvider::imageSource(*expected.markerText));
    EXPECT_EQ(marker["accessibilityLabel"].toString(), qString(expected.accessibilityLabel));
  }
  EXPECT_EQ(binding.title(), QStringLiteral("화면 위치 마커"));
  EXPECT_EQ(binding.instruction(), QStringLiteral("카메라 기기에서 QR과 흰색 바깥 테두리 전체가 보이게 맞추세요."));
}

// Identifiers that are not UUIDs must not reach a code: the markers show the
// warning face, in their places.
TEST(CalibrationMarkerBoardBinding, UnreadableIdentifiersGiveNoCodes) {
  struct Case {
    const char* name;
    QString session;
    QString device;
  };
  // Each case breaks one identifier: it is empty, a truncated UUID, or a valid UUID followed by
  // extra text.
  const std::vector<Case> cases = {
      {"empty session", QString(), deviceText},
      {"empty device", sessionText, QString()},
      {"session not a UUID", QStringLiteral("3F2504E0-4F89-41D3-9A0C"), deviceText},
      {"device with extra text", sessionText, deviceText + QStringLiteral(":top-left")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalibrationMarkerBoardBinding binding;
    configure(binding, c.session, c.device, {1920, 1080});
    // Unreadable identifiers still give four markers with the full-HD side of 220; only the image
    // source is empty.
    ASSERT_EQ(binding.markers().size(), 4);
    for (const QVariant& marker : binding.markers()) {
      EXPECT_TRUE(marker.toMap()["imageSource"].toString().isEmpty());
      EXPECT_DOUBLE_EQ(marker.toMap()["side"].toDouble(), 220);
    }
  }
}

TEST(CalibrationMarkerBoardBinding, NewGeometryGivesNewMarkersOnlyWhenTheyChange) {
  CalibrationMarkerBoardBinding binding;
  configure(binding, sessionText, deviceText, {1920, 1080});
  int changes = 0;
  // Counts markersChanged emissions after configuration, so the initial setup is not counted.
  QObject::connect(&binding, &CalibrationMarkerBoardBinding::markersChanged, [&] { ++changes; });
  // Setting the height it already has must not emit.
  binding.setBoardHeight(1080);
  EXPECT_EQ(changes, 0);
  // The new anchor is 33.6 / 900 × 10000 ≈ 373.3, which rounds to 373.
  binding.setBoardHeight(900);
  EXPECT_EQ(changes, 1);
  // The side shrinks to 216: the anchor point moves to 33.6 of 900.
  EXPECT_EQ(binding.markers()[0].toMap()["anchorY"].toLongLong(), 373);
}

TEST(CalibrationMarkerBoardBinding, ImageSourceLeadsTheProviderToTheCode) {
  const std::string text =
      "quorvex-calibration:v2:3f2504e0-4f89-41d3-9a0c-0305e82c3301:"
      "a1b2c3d4-e5f6-4789-8abc-def012345678:top-left:177:315";
  QString source = CalibrationQrImageProvider::imageSource(text);
  const QString prefix = QStringLiteral("image://calibrationqr/");
  ASSERT_TRUE(source.startsWith(prefix));
  QString id = source.mid(prefix.size());

  std::string encoded;
  // The encoder lambda records the text the provider decoded from the id, so the test can compare
  // it with the original.
  CalibrationQrImageProvider provider([&](std::string_view requested) {
    encoded = std::string(requested);
    return encodeQrSymbol(requested);
  });
  QSize size;
  // The 10×10 requested size does not limit the image: it still comes out at least 600 pixels
  // wide, and the size out-parameter reports the real size.
  QImage image = provider.requestImage(id, &size, QSize(10, 10));
  EXPECT_EQ(encoded, text);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(size, image.size());
  EXPECT_GE(image.width(), 600);

  // An encoder that returns no symbol makes the provider return a null image.
  CalibrationQrImageProvider failing([](std::string_view) { return std::optional<QrSymbol>(); });
  EXPECT_TRUE(failing.requestImage(id, &size, QSize()).isNull());
}

}  // namespace
}  // namespace quorvex
