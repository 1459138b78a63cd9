// QR symbols from libqrencode and their images.
#include "Lumetra_Receiver/ui/qr_code_image.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace quorvex {

std::string_view caseName(QrCodeImageError error) {
  switch (error) {
    case QrCodeImageError::notAscii: return "notAscii";
    case QrCodeImageError::encodingFailed: return "encodingFailed";
  }
  return {};
}

std::optional<QrSymbol> encodeQrSymbol(std::string_view text) {
  // Byte mode over the exact length: the text is not NUL-terminated and is
  // carried as its bytes, without the encoder choosing other modes.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  QrSymbol symbol;
  symbol.width = code->width;
  const auto moduleCount = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
  symbol.darkModules.reserve(moduleCount);
  // Bit 0 of each byte is the module's colour; the other bits describe its role.
  for (std::size_t index = 0; index < moduleCount; ++index) symbol.darkModules.push_back((code->data[index] & 1) != 0);
  return symbol;
}

std::variant<QImage, QrCodeImageError> qrCodeImage(std::string_view text, const QrSymbolEncoder& encode) {
  if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return QrCodeImageError::notAscii;
  }
  std::optional<QrSymbol> symbol = encode(text);
  if (!symbol || symbol->width <= 0 ||
      symbol->darkModules.size() != static_cast<std::size_t>(symbol->width) * static_cast<std::size_t>(symbol->width)) {
    return QrCodeImageError::encodingFailed;
  }
  const int scale = std::max(1, QrCodeImageLimits::targetImageWidth / symbol->width);
  const int side = symbol->width * scale;
  QImage image(side, side, QImage::Format_Grayscale8);
  if (image.isNull()) return QrCodeImageError::encodingFailed;
  for (int y = 0; y < side; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < side; ++x) line[x] = symbol->isDark(x / scale, y / scale) ? 0 : 255;
  }
  return image;
}

}  // namespace quorvex
