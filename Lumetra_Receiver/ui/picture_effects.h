// The picture adjustment a host asks for, applied to every pixel of the
// streamed picture: brightness, contrast, saturation, then the white-point
// tint. The video surface's fragment shader does the same arithmetic in the
// same order; this is its reference and the software renderer's path.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/display/display_appearance.h"

namespace quorvex {

// An opaque sRGB colour, components in 0…1.
struct TintColor {
  double red = 1.0;
  double green = 1.0;
  double blue = 1.0;

  friend bool operator==(const TintColor&, const TintColor&) = default;
};

// The colour multiply for the configuration's white point: 6500 K is
// neutral; warmer lowers blue and a little green, cooler lowers red and a
// little green, never below 0.82 (blue), 0.88 (red) and 0.96 (green).
TintColor whitePointTint(const DisplayAppearanceConfiguration& configuration);

// The effects as the shader takes them. Components are non-linear (gamma
// encoded) RGB as the picture arrives; saturation weighs by BT.709 luma;
// only the final colour is clamped into 0…1.
struct PictureEffects {
  float brightness = 0.0f;
  float contrast = 1.0f;
  float saturation = 1.0f;
  std::array<float, 3> tint{1.0f, 1.0f, 1.0f};

  static constexpr std::array<float, 3> lumaWeights{0.2126f, 0.7152f, 0.0722f};

  // A factor that is not a finite number would turn every pixel into noise;
  // such a factor is left neutral.
  static PictureEffects forAppearance(const DisplayAppearanceConfiguration& configuration);

  bool isNeutral() const;
  std::array<float, 3> apply(std::array<float, 3> rgb) const;
  // Applies the effects in place to `rows` rows of `width` pixels stored as
  // bytes B, G, R, A, `stride` bytes apart; alpha is kept.
  void applyToBgra(std::span<std::uint8_t> pixels, std::int32_t width, std::int32_t rows, std::int32_t stride) const;

  friend bool operator==(const PictureEffects&, const PictureEffects&) = default;
};

}  // namespace quorvex
