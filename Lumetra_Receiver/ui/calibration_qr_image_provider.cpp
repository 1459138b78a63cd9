// The image provider behind the calibration markers' codes.
#include "Lumetra_Receiver/ui/calibration_qr_image_provider.h"

#include <QByteArray>
#include <QUrl>
#include <utility>

namespace quorvex {

CalibrationQrImageProvider::CalibrationQrImageProvider(QrSymbolEncoder encode)
    : QQuickImageProvider(QQuickImageProvider::Image), encode_(std::move(encode)) {}

QString CalibrationQrImageProvider::imageSource(std::string_view markerText) {
  QByteArray encoded =
      QUrl::toPercentEncoding(QByteArray(markerText.data(), static_cast<qsizetype>(markerText.size())));
  return QStringLiteral("image://%1/%2").arg(QLatin1String(providerName), QString::fromLatin1(encoded));
}

// The requested size is ignored on purpose: the code keeps its whole pixels
// per module and the Image scales it with nearest-neighbour sampling.
QImage CalibrationQrImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
  QByteArray text = QByteArray::fromPercentEncoding(id.toLatin1());
  auto result = qrCodeImage(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), encode_);
  QImage* image = std::get_if<QImage>(&result);
  if (image == nullptr) return {};
  if (size != nullptr) *size = image->size();
  return std::move(*image);
}

}  // namespace quorvex
