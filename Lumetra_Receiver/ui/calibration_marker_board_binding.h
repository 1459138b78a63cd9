// The calibration marker board as QML sees it: the board's identifiers and
// size in, each marker's frame, anchors, code source and label out.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include "Lumetra_Receiver/ui/calibration_marker_board.h"
#include "Lumetra_Receiver/ui/screen_binding.h"

namespace quorvex {

class CalibrationMarkerBoardBinding : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString sessionID READ sessionID WRITE setSessionID NOTIFY sessionIDChanged)
  Q_PROPERTY(QString deviceID READ deviceID WRITE setDeviceID NOTIFY deviceIDChanged)
  Q_PROPERTY(qreal boardWidth READ boardWidth WRITE setBoardWidth NOTIFY boardWidthChanged)
  Q_PROPERTY(qreal boardHeight READ boardHeight WRITE setBoardHeight NOTIFY boardHeightChanged)
  // One map per corner, topLeft first: corner, x, y, side, quietMargin,
  // anchorX, anchorY, imageSource (empty without a payload) and
  // accessibilityLabel.
  Q_PROPERTY(QVariantList markers READ markers NOTIFY markersChanged)

 public:
  explicit CalibrationMarkerBoardBinding(QObject* parent = nullptr);

  QString sessionID() const { return sessionID_; }
  void setSessionID(const QString& sessionID);
  QString deviceID() const { return deviceID_; }
  void setDeviceID(const QString& deviceID);
  qreal boardWidth() const { return boardWidth_; }
  void setBoardWidth(qreal width);
  qreal boardHeight() const { return boardHeight_; }
  void setBoardHeight(qreal height);
  QVariantList markers() const { return markers_; }

  QV_TEXT_PROPERTY(title, CalibrationMarkerBoard::title)
  QV_TEXT_PROPERTY(instruction, CalibrationMarkerBoard::instruction)

 signals:
  void sessionIDChanged();
  void deviceIDChanged();
  void boardWidthChanged();
  void boardHeightChanged();
  void markersChanged();

 private:
  void relayout();

  QString sessionID_;
  QString deviceID_;
  qreal boardWidth_ = 0;
  qreal boardHeight_ = 0;
  QVariantList markers_;
};

// Makes the C++ types CalibrationMarkerBoard.qml uses available to QML as
// CalibrationMarkerBoardBinding and SystemSymbolItem 1.0 of
// calibrationMarkerBoardQmlModule; call once before loading it.
inline constexpr const char* calibrationMarkerBoardQmlModule = "Lumetra.Receiver.Ui";
void registerCalibrationMarkerBoardQmlTypes();

}  // namespace quorvex
