/*
 * Builds the 3×4 matrix that turns 8-bit YCbCr samples into RGB, and applies it to one sample
 * triple. forColors picks luma weights from the stream's matrix, derives green's weights from
 * them, and folds the range's scale and offset into each row. apply evaluates the rows on the
 * texture values and clamps each result.
 */
#include "Lumetra_Receiver/ui/video_color_conversion.h"

#include <algorithm>

namespace quorvex {
namespace {

struct LumaWeights {
  double red;
  double blue;
};

// BT.709 weights are the fallback for unspecified, bt709 and any other value that leaves the
// switch.
LumaWeights lumaWeights(platform::VideoColorDescription::Matrix matrix) {
  switch (matrix) {
    case platform::VideoColorDescription::Matrix::bt601:
      return {0.299, 0.114};
    case platform::VideoColorDescription::Matrix::bt2020:
      return {0.2627, 0.0593};
    case platform::VideoColorDescription::Matrix::unspecified:
    case platform::VideoColorDescription::Matrix::bt709:
      break;
  }
  return {0.2126, 0.0722};
}

}  // namespace

YCbCrToRgbTransform YCbCrToRgbTransform::forColors(platform::VideoColorDescription colors) {
  const auto [kr, kb] = lumaWeights(colors.matrix);
  // The three weights sum to 1; for BT.709, kg = 1 − 0.2126 − 0.0722 = 0.7152.
  const double kg = 1.0 - kr - kb;
  // Texture value v = sample / 255 maps to luma 0…1 and chroma −½…½: studio
  // range spans 219 (luma) and 224 (chroma) steps above 16; full range spans
  // all 255 with chroma centred on 128.
  const double lumaScale = colors.fullRange ? 1.0 : 255.0 / 219.0;
  // Studio luma 16 gives 16/255 · 255/219 − 16/219 = 0, and 235 gives 219/219 = 1.
  const double lumaOffset = colors.fullRange ? 0.0 : -16.0 / 219.0;
  const double chromaScale = colors.fullRange ? 1.0 : 255.0 / 224.0;
  const double chromaOffset = colors.fullRange ? -128.0 / 255.0 : -128.0 / 224.0;

  // Each colour as weights of (luma, blue difference, red difference).
  const double weights[3][3] = {
      {1.0, 0.0, 2.0 * (1.0 - kr)},
      {1.0, -2.0 * kb * (1.0 - kb) / kg, -2.0 * kr * (1.0 - kr) / kg},
      {1.0, 2.0 * (1.0 - kb), 0.0},
  };
  YCbCrToRgbTransform transform;
  for (int row = 0; row < 3; ++row) {
    const double* w = weights[row];
    // The fourth column folds both offsets through the row's weights, so apply needs one
    // multiply-add per column.
    transform.matrix[row] = {static_cast<float>(w[0] * lumaScale), static_cast<float>(w[1] * chromaScale),
                             static_cast<float>(w[2] * chromaScale),
                             static_cast<float>(w[0] * lumaOffset + (w[1] + w[2]) * chromaOffset)};
  }
  return transform;
}

std::array<float, 3> YCbCrToRgbTransform::apply(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) const {
  const float samples[3] = {y / 255.0f, cb / 255.0f, cr / 255.0f};
  std::array<float, 3> rgb{};
  for (int row = 0; row < 3; ++row) {
    const auto& m = matrix[row];
    rgb[row] = std::clamp(m[0] * samples[0] + m[1] * samples[1] + m[2] * samples[2] + m[3], 0.0f, 1.0f);
  }
  return rgb;
}

}  // namespace quorvex
