// label: screens
#include "Lumetra_Receiver/ui/picture_effects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Sets only the white point. Brightness, contrast and saturation keep their defaults.
DisplayAppearanceConfiguration withKelvin(std::int64_t kelvin) {
  DisplayAppearanceConfiguration configuration;
  configuration.whitePointKelvin = kelvin;
  return configuration;
}

struct TintCase {
  std::int64_t kelvin;
  TintColor expected;
};

// The expected tints fit three formulas. Above 6500 K red drops by 1/12500 per kelvin, down to a
// floor of 0.88. Below 6500 K blue drops by 1/13900 per kelvin, down to 0.82. Green drops by
// 1/100000 per kelvin either way, down to 0.96. For example, at 8000 K red is 1 − 1500/12500 =
// 0.88, exactly its floor. The int64 extremes land on the floors too.
TEST(PictureEffectsWhitePoint, TintFollowsTheTemperatureWithItsFloors) {
  const TintCase cases[] = {
      {6500, {1.0, 1.0, 1.0}},
      // One kelvin either side: only the far channel and green move.
      {6501, {1.0 - 1.0 / 12500.0, 1.0 - 1.0 / 100000.0, 1.0}},
      {6499, {1.0, 1.0 - 1.0 / 100000.0, 1.0 - 1.0 / 13900.0}},
      {4000, {1.0, 1.0 - 2500.0 / 100000.0, 1.0 - 2500.0 / 13900.0}},
      {8000, {0.88, 1.0 - 1500.0 / 100000.0, 1.0}},
      {20000, {0.88, 0.96, 1.0}},
      {0, {1.0, 0.96, 0.82}},
      {std::numeric_limits<std::int64_t>::max(), {0.88, 0.96, 1.0}},
      {std::numeric_limits<std::int64_t>::min(), {1.0, 0.96, 0.82}},
  };
  for (const TintCase& tintCase : cases) {
    const TintColor tint = whitePointTint(withKelvin(tintCase.kelvin));
    EXPECT_DOUBLE_EQ(tint.red, tintCase.expected.red) << tintCase.kelvin;
    EXPECT_DOUBLE_EQ(tint.green, tintCase.expected.green) << tintCase.kelvin;
    EXPECT_DOUBLE_EQ(tint.blue, tintCase.expected.blue) << tintCase.kelvin;
  }
  // Pins the rounded figure: 1 − 2500/13900 ≈ 0.8201. The BGRA test uses this value.
  EXPECT_NEAR(whitePointTint(withKelvin(4000)).blue, 0.8201, 0.00005);
}

TEST(PictureEffectsWhitePoint, TheNeutralAppearanceLeavesEveryEightBitColourAsItIs) {
  // A default appearance must be flagged neutral and must also leave colours unchanged when
  // applied.
  const PictureEffects effects = PictureEffects::forAppearance(DisplayAppearanceConfiguration{});
  EXPECT_TRUE(effects.isNeutral());
  // The strides 3, 5 and 7 sample the 8-bit cube. Each channel must round back to its input byte.
  for (int red = 0; red < 256; red += 3) {
    for (int green = 0; green < 256; green += 5) {
      for (int blue = 0; blue < 256; blue += 7) {
        const std::array<float, 3> out = effects.apply({red / 255.0f, green / 255.0f, blue / 255.0f});
        ASSERT_EQ(std::lround(out[0] * 255.0f), red);
        ASSERT_EQ(std::lround(out[1] * 255.0f), green);
        ASSERT_EQ(std::lround(out[2] * 255.0f), blue);
      }
    }
  }
}

struct EffectCase {
  const char* name;
  DisplayAppearanceConfiguration appearance;
  std::array<float, 3> input;
  std::array<float, 3> expected;
};

DisplayAppearanceConfiguration appearance(double brightness, double contrast, double saturation,
                                          std::int64_t kelvin = 6500) {
  DisplayAppearanceConfiguration configuration;
  configuration.brightness = brightness;
  configuration.contrast = contrast;
  configuration.saturation = saturation;
  configuration.whitePointKelvin = kelvin;
  return configuration;
}

TEST(PictureEffectsApply, EachEffectInItsPlaceInTheOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const float grey = 0.5f;
  // BT.709 luma of (0.6, 0.5, 0.4).
  const float luma = 0.2126f * 0.6f + 0.7152f * 0.5f + 0.0722f * 0.4f;
  // The last case shows that non-finite brightness, contrast and saturation are each treated as
  // their neutral value, not propagated into the colour.
  const EffectCase cases[] = {
      {"brightness adds", appearance(0.25, 1, 1), {grey, grey, 0.1f}, {0.75f, 0.75f, 0.35f}},
      {"contrast pivots on mid-grey", appearance(0, 1.5, 1), {0.7f, 0.5f, 0.3f}, {0.8f, 0.5f, 0.2f}},
      {"contrast below one lifts black", appearance(0, 0.5, 1), {0.0f, 0.0f, 0.0f}, {0.25f, 0.25f, 0.25f}},
      {"saturation zero gives BT.709 grey", appearance(0, 1, 0), {1.0f, 0.0f, 0.0f}, {0.2126f, 0.2126f, 0.2126f}},
      {"saturation two doubles the distance from grey",
       appearance(0, 1, 2),
       {0.6f, 0.5f, 0.4f},
       {2 * 0.6f - luma, 2 * 0.5f - luma, 2 * 0.4f - luma}},
      // (0.5 + 0.1 − 0.5) × 2 + 0.5; contrast first would give 0.6.
      {"brightness comes before contrast", appearance(0.1, 2, 1), {grey, grey, grey}, {0.7f, 0.7f, 0.7f}},
      // 0.9 + 0.5 = 1.4 stays unclamped until the end: (1.4 − 0.5) × 0.5 + 0.5.
      {"only the result is clamped", appearance(0.5, 0.5, 1), {0.9f, 0.9f, 0.9f}, {0.95f, 0.95f, 0.95f}},
      {"the result is clamped", appearance(0, 1.5, 1), {1.0f, 0.0f, grey}, {1.0f, 0.0f, grey}},
      {"warm white lowers blue", appearance(0, 1, 1, 4000), {grey, grey, grey},
       {grey, grey * 0.975f, grey * static_cast<float>(1.0 - 2500.0 / 13900.0)}},
      // Saturation 0 first makes grey 0.2126, then the tint scales it.
      {"tint comes after saturation", appearance(0, 1, 0, 8000), {1.0f, 0.0f, 0.0f},
       {0.2126f * 0.88f, 0.2126f * 0.985f, 0.2126f}},
      {"a factor that is not a number stays neutral", appearance(nan, infinity, -infinity), {0.3f, 0.6f, 0.9f},
       {0.3f, 0.6f, 0.9f}},
  };
  for (const EffectCase& effectCase : cases) {
    // A fresh PictureEffects is built for each appearance, so no state carries over between cases.
    const std::array<float, 3> out = PictureEffects::forAppearance(effectCase.appearance).apply(effectCase.input);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(out[channel], effectCase.expected[channel], 1e-6) << effectCase.name << ", channel " << channel;
    }
  }
}

// Row stride and pixel width are separate. Each row holds 8 bytes of pixels plus 4 bytes of
// padding, which must never be touched.
TEST(PictureEffectsApply, BgraPixelsKeepTheirOrderAlphaAndPadding) {
  // Two rows of two pixels, each row padded to 12 bytes.
  std::vector<std::uint8_t> pixels = {
      128, 128, 128, 7, 0, 0, 255, 9, 0xAA, 0xBB, 0xCC, 0xDD,  //
      255, 255, 255, 1, 10, 21, 30, 2, 0xAA, 0xBB, 0xCC, 0xDD,
  };
  const std::vector<std::uint8_t> original = pixels;

  // A neutral appearance must leave the buffer byte for byte.
  PictureEffects::forAppearance(DisplayAppearanceConfiguration{}).applyToBgra(pixels, 2, 2, 12);
  EXPECT_EQ(pixels, original);

  const PictureEffects warm = PictureEffects::forAppearance(withKelvin(4000));
  warm.applyToBgra(pixels, 2, 2, 12);
  const auto scaled = [](int value, float factor) {
    // Mirrors the float path: a byte is scaled to [0, 1], multiplied by the factor, scaled back
    // and rounded to nearest.
    return static_cast<std::uint8_t>(std::lround(value / 255.0f * factor * 255.0f));
  };
  const float blue = warm.tint[2];
  const float green = warm.tint[1];
  // Bytes are in B, G, R, A order. At 4000 K the red tint is 1, so only the blue and green bytes
  // change, while alpha and padding stay as they were.
  const std::vector<std::uint8_t> expected = {
      scaled(128, blue), scaled(128, green), 128, 7, 0, 0, 255, 9, 0xAA, 0xBB, 0xCC, 0xDD,
      scaled(255, blue), scaled(255, green), 255, 1, scaled(10, blue), scaled(21, green), 30, 2, 0xAA, 0xBB, 0xCC, 0xDD,
  };
  EXPECT_EQ(pixels, expected);
  EXPECT_EQ(pixels[0], 105);  // 128 × 0.8201
}

}  // namespace
}  // namespace quorvex
