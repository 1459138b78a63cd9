/*
 * Turns display-appearance settings into picture effects and applies them to BGRA pixels in place.
 * forAppearance derives brightness, contrast, saturation and a white-point tint. apply transforms
 * one RGB triple in the 0…1 range, and applyToBgra runs it over a whole frame.
 */
#include "Lumetra_Receiver/ui/picture_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvex {

TintColor whitePointTint(const DisplayAppearanceConfiguration& configuration) {
  const std::int64_t kelvin = configuration.whitePointKelvin;
  const double k = static_cast<double>(kelvin);
  TintColor tint;
  // Above 6500 K only red drops: for example, 9000 K gives 1 − 2500/12500 = 0.8, which is then
  // floored to 0.88.
  if (kelvin > 6500) tint.red = std::max(1.0 - (k - 6500.0) / 12500.0, 0.88);
  // Below 6500 K only blue drops: for example, 3000 K gives 1 − 3500/13900 ≈ 0.75, which is then
  // floored to 0.82.
  if (kelvin < 6500) tint.blue = std::max(1.0 - (6500.0 - k) / 13900.0, 0.82);
  // Green dims on both sides, by at most 4 %; at 9000 K it is 0.975.
  tint.green = std::max(1.0 - std::abs(k - 6500.0) / 100000.0, 0.96);
  return tint;
}

PictureEffects PictureEffects::forAppearance(const DisplayAppearanceConfiguration& configuration) {
  // Non-finite settings fall back to the neutral values, so NaN never reaches the pixels.
  const auto finiteOr = [](double value, float neutral) {
    return std::isfinite(value) ? static_cast<float>(value) : neutral;
  };
  const TintColor tint = whitePointTint(configuration);
  return PictureEffects{
      .brightness = finiteOr(configuration.brightness, 0.0f),
      .contrast = finiteOr(configuration.contrast, 1.0f),
      .saturation = finiteOr(configuration.saturation, 1.0f),
      .tint = {static_cast<float>(tint.red), static_cast<float>(tint.green), static_cast<float>(tint.blue)},
  };
}

bool PictureEffects::isNeutral() const { return *this == PictureEffects{}; }

std::array<float, 3> PictureEffects::apply(std::array<float, 3> rgb) const {
  // Brightness offsets first, then contrast scales around mid-grey 0.5. Saturation follows around
  // the luma and the tint comes last. Values may leave 0…1 until the final clamp.
  for (float& c : rgb) c = (c + brightness - 0.5f) * contrast + 0.5f;
  const float luma = lumaWeights[0] * rgb[0] + lumaWeights[1] * rgb[1] + lumaWeights[2] * rgb[2];
  for (int index = 0; index < 3; ++index) {
    const float saturated = luma + (rgb[index] - luma) * saturation;
    rgb[index] = std::clamp(saturated * tint[index], 0.0f, 1.0f);
  }
  return rgb;
}

void PictureEffects::applyToBgra(std::span<std::uint8_t> pixels, std::int32_t width, std::int32_t rows,
                                 std::int32_t stride) const {
  if (isNeutral()) return;
  for (std::int32_t row = 0; row < rows; ++row) {
    // Rows advance by stride, so padding past width·4 bytes is never touched. Alpha at byte 3 is
    // left as it was.
    std::uint8_t* pixel = pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride);
    for (std::int32_t column = 0; column < width; ++column, pixel += 4) {
      const std::array<float, 3> out = apply({pixel[2] / 255.0f, pixel[1] / 255.0f, pixel[0] / 255.0f});
      // Adding 0.5 rounds to nearest. The clamp in apply keeps the product within 0…255.
      pixel[2] = static_cast<std::uint8_t>(out[0] * 255.0f + 0.5f);
      pixel[1] = static_cast<std::uint8_t>(out[1] * 255.0f + 0.5f);
      pixel[0] = static_cast<std::uint8_t>(out[2] * 255.0f + 0.5f);
    }
  }
}

}  // namespace quorvex
