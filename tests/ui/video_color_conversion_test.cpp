// label: screens
#include "Lumetra_Receiver/ui/video_color_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Matrix = platform::VideoColorDescription::Matrix;

// The published conversion constants of each standard: R = Y + a·Cr,
// G = Y − b·Cb − c·Cr, B = Y + d·Cb.
struct Constants {
  // a is the Cr weight on red and d the Cb weight on blue; b and c are what Cb and Cr take away
  // from green.
  double a, b, c, d;
};

struct ConversionCase {
  const char* name;
  platform::VideoColorDescription colors;
  Constants constants;
};

// Builds the expected colour from the published constants rather than from the transform. Studio
// range maps Y from 16…235 and chroma from 16…240 around 128; full range divides by 255. For
// example, studio (100, 90, 200) gives luma 84/219 ≈ 0.3836, blue −38/224 ≈ −0.1696 and red 72/224
// ≈ 0.3214.
std::array<double, 3> expectedColour(const ConversionCase& conversion, int y, int cb, int cr) {
  const bool full = conversion.colors.fullRange;
  const double luma = full ? y / 255.0 : (y - 16) / 219.0;
  const double blue = full ? (cb - 128) / 255.0 : (cb - 128) / 224.0;
  const double red = full ? (cr - 128) / 255.0 : (cr - 128) / 224.0;
  const Constants& k = conversion.constants;
  // The transform's output is expected to stay in 0…1, so the reference clamps too. Samples such
  // as (0, 255, 0) would otherwise fall far outside that range.
  const auto clamp = [](double v) { return v < 0 ? 0.0 : v > 1 ? 1.0 : v; };
  return {clamp(luma + k.a * red), clamp(luma - k.b * blue - k.c * red), clamp(luma + k.d * blue)};
}

TEST(YCbCrToRgbTransform, MatchesEachStandardsPublishedConstants) {
  const Constants bt709{1.5748, 0.1873, 0.4681, 1.8556};
  const Constants bt601{1.402, 0.344136, 0.714136, 1.772};
  const Constants bt2020{1.4746, 0.164553, 0.571353, 1.8814};
  // The first case pins the fallback: an unspecified matrix in studio range is expected to convert
  // exactly like BT.709 studio range.
  const ConversionCase cases[] = {
      {"an undescribed stream is BT.709 studio range", {Matrix::unspecified, false}, bt709},
      {"BT.709 studio range", {Matrix::bt709, false}, bt709},
      {"BT.709 full range", {Matrix::bt709, true}, bt709},
      {"BT.601 studio range", {Matrix::bt601, false}, bt601},
      {"BT.601 full range", {Matrix::bt601, true}, bt601},
      {"BT.2020 studio range", {Matrix::bt2020, false}, bt2020},
  };
  // Covers the studio black and white ends, a neutral grey and saturated chroma in both
  // directions. The last sample is far enough out of gamut that clamping decides the result.
  const std::array<std::array<int, 3>, 7> samples = {{
      {16, 128, 128}, {235, 128, 128}, {126, 128, 128}, {100, 90, 200}, {180, 200, 60}, {63, 102, 240}, {0, 255, 0},
  }};
  for (const ConversionCase& conversion : cases) {
    const YCbCrToRgbTransform transform = YCbCrToRgbTransform::forColors(conversion.colors);
    for (const auto& [y, cb, cr] : samples) {
      const std::array<float, 3> actual =
          transform.apply(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr));
      const std::array<double, 3> expected = expectedColour(conversion, y, cb, cr);
      for (int channel = 0; channel < 3; ++channel) {
        // 2e-4 is far below one 8-bit step (1/255 ≈ 0.0039), so any wrong constant or offset is
        // caught.
        EXPECT_NEAR(actual[channel], expected[channel], 2e-4)
            << conversion.name << " (" << y << ", " << cb << ", " << cr << ") channel " << channel;
      }
    }
  }
}

TEST(YCbCrToRgbTransform, StudioRangeEndsAreBlackAndWhite) {
  // A default description is expected to behave as studio range here: Y 16 maps to black and Y 235
  // to white.
  const YCbCrToRgbTransform transform = YCbCrToRgbTransform::forColors({});
  for (float channel : transform.apply(16, 128, 128)) EXPECT_NEAR(channel, 0.0f, 1e-6);
  for (float channel : transform.apply(235, 128, 128)) EXPECT_NEAR(channel, 1.0f, 1e-6);
  // Foot- and headroom are clamped, not passed on to the picture effects.
  EXPECT_EQ(transform.apply(0, 128, 128), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(transform.apply(255, 128, 128), (std::array<float, 3>{1, 1, 1}));
}

}  // namespace
}  // namespace quorvex
