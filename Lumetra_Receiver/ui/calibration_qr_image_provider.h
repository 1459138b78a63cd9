// Serves the QR images of the calibration markers to QML under
// "image://calibrationqr/<percent-encoded marker text>". A text that cannot
// become a code yields no image, which the QML Image reports as an error.
#pragma once

#include <QQuickImageProvider>

#include "Lumetra_Receiver/ui/qr_code_image.h"

namespace quorvex {

class CalibrationQrImageProvider : public QQuickImageProvider {
 public:
  static constexpr const char* providerName = "calibrationqr";

  explicit CalibrationQrImageProvider(QrSymbolEncoder encode = encodeQrSymbol);

  // The source URL of the code for `markerText`.
  static QString imageSource(std::string_view markerText);

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  QrSymbolEncoder encode_;
};

}  // namespace quorvex
