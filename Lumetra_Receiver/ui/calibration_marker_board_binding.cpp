// Recomputes the marker board whenever its identifiers or size change.
#include "Lumetra_Receiver/ui/calibration_marker_board_binding.h"

#include <QtQml/qqml.h>

#include <QVariantMap>
#include <optional>

#include "Lumetra_Receiver/ui/calibration_qr_image_provider.h"
#include "Lumetra_Receiver/ui/system_symbol_item.h"

namespace quorvex {

namespace {

std::optional<Uuid> uuid(const QString& text) { return Uuid::parse(text.toStdString()); }

}  // namespace

CalibrationMarkerBoardBinding::CalibrationMarkerBoardBinding(QObject* parent) : QObject(parent) { relayout(); }

void CalibrationMarkerBoardBinding::setSessionID(const QString& sessionID) {
  if (sessionID == sessionID_) return;
  sessionID_ = sessionID;
  emit sessionIDChanged();
  relayout();
}

void CalibrationMarkerBoardBinding::setDeviceID(const QString& deviceID) {
  if (deviceID == deviceID_) return;
  deviceID_ = deviceID;
  emit deviceIDChanged();
  relayout();
}

void CalibrationMarkerBoardBinding::setBoardWidth(qreal width) {
  if (width == boardWidth_) return;
  boardWidth_ = width;
  emit boardWidthChanged();
  relayout();
}

void CalibrationMarkerBoardBinding::setBoardHeight(qreal height) {
  if (height == boardHeight_) return;
  boardHeight_ = height;
  emit boardHeightChanged();
  relayout();
}

void CalibrationMarkerBoardBinding::relayout() {
  std::optional<Uuid> session = uuid(sessionID_);
  std::optional<Uuid> device = uuid(deviceID_);
  // A desktop window has no safe areas: the board is given the whole window,
  // so the anchors describe exactly the drawn code corners.
  CalibrationMarkerBoardLayout layout =
      CalibrationMarkerBoard{session.value_or(allZeroUUID), DeviceID{device.value_or(allZeroUUID)}}.layout(
          QSizeF(boardWidth_, boardHeight_), QMarginsF());
  QVariantList markers;
  for (const CalibrationMarkerLayout& marker : layout.markers) {
    // Without both identifiers there is nothing true to encode: the marker
    // shows the warning face, as for a refused payload.
    const bool hasPayload = session && device && marker.markerText;
    markers.append(QVariantMap{
        {"corner", qtText(rawValue(marker.corner))},
        {"x", marker.frame.x()},
        {"y", marker.frame.y()},
        {"side", layout.markerSide},
        {"quietMargin", layout.quietMargin},
        {"anchorX", static_cast<qlonglong>(marker.anchor.x)},
        {"anchorY", static_cast<qlonglong>(marker.anchor.y)},
        {"imageSource", hasPayload ? CalibrationQrImageProvider::imageSource(*marker.markerText) : QString()},
        {"accessibilityLabel", qtText(marker.accessibilityLabel)},
    });
  }
  if (markers == markers_) return;
  markers_ = std::move(markers);
  emit markersChanged();
}

void registerCalibrationMarkerBoardQmlTypes() {
  qmlRegisterType<CalibrationMarkerBoardBinding>(calibrationMarkerBoardQmlModule, 1, 0,
                                                 "CalibrationMarkerBoardBinding");
  qmlRegisterType<SystemSymbolItem>(calibrationMarkerBoardQmlModule, 1, 0, "SystemSymbolItem");
}

}  // namespace quorvex
