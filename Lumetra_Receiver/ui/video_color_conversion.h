// The step from a decoded picture's YCbCr samples to the RGB the screen
// shows, shared by the video surface's shader and by whoever checks it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/video_decoder.h"

namespace quorvex {

// rgb = matrix · (y, cb, cr, 1), with each sample read as an 8-bit texture
// value (sample / 255), giving non-linear RGB where 0…1 is the displayable
// range. A stream that names no matrix is taken as BT.709, what desktop
// encoders write for high-definition pictures.
struct YCbCrToRgbTransform {
  // Rows red, green, blue; columns y, cb, cr, constant.
  std::array<std::array<float, 4>, 3> matrix{};

  static YCbCrToRgbTransform forColors(platform::VideoColorDescription colors);

  // The colour of one sample triple, each component clamped into 0…1 (what
  // the shader does before the picture effects).
  std::array<float, 3> apply(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) const;
};

}  // namespace quorvex
