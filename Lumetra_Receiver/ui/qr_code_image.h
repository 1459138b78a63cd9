// QR code images for the screen: a symbol from libqrencode, drawn with whole
// pixels per module so that scaling it down with nearest-neighbour sampling
// keeps every module and finder pattern intact.
#pragma once

#include <QImage>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

struct QrCodeImageLimits {
  // The image is about this wide, so that fitting it into a marker only ever
  // scales it down.
  static constexpr int targetImageWidth = 640;
};

enum class QrCodeImageError { notAscii, encodingFailed };
std::string_view caseName(QrCodeImageError error);

// The modules of one QR symbol, row by row, without a quiet zone.
struct QrSymbol {
  int width = 0;
  std::vector<bool> darkModules;

  bool isDark(int column, int row) const { return darkModules[static_cast<std::size_t>(row * width + column)]; }
};

// Encodes the bytes of `text` at error correction level M; nullopt when the
// encoder produces no symbol (empty or oversized input, out of memory).
using QrSymbolEncoder = std::function<std::optional<QrSymbol>(std::string_view text)>;
std::optional<QrSymbol> encodeQrSymbol(std::string_view text);

// The symbol of an ASCII `text`, black modules on white, each module a square
// of max(1, floor(targetImageWidth / modules)) pixels. The image carries no
// quiet zone of its own: whoever draws it leaves the white border around it.
std::variant<QImage, QrCodeImageError> qrCodeImage(std::string_view text,
                                                   const QrSymbolEncoder& encode = encodeQrSymbol);

}  // namespace quorvex
