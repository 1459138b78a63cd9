// The six frequency bands that material skins, room correction and room
// measurement share; every per-band list follows their case order.
#pragma once

#include <array>
#include <cstddef>

#include "core/codec/json_record.h"

namespace quorvex {

enum class MaterialFrequencyBand { subBass, bass, lowMid, mid, highMid, high };
QV_STRING_ENUM(MaterialFrequencyBand, subBass, bass, lowMid, mid, highMid, high)

// Adjacent bands share an edge, so the six tile 40 Hz…16 kHz without gaps.
inline constexpr std::array<double, 6> materialBandLowerEdgesHz{40, 70, 160, 500, 2000, 6000};
inline constexpr std::array<double, 6> materialBandUpperEdgesHz{70, 160, 500, 2000, 6000, 16000};

constexpr double lowerEdgeHz(MaterialFrequencyBand band) {
  return materialBandLowerEdgesHz[static_cast<std::size_t>(band)];
}
constexpr double upperEdgeHz(MaterialFrequencyBand band) {
  return materialBandUpperEdgesHz[static_cast<std::size_t>(band)];
}
// The geometric mean of the edges: `mid` is exactly 1 kHz.
double centerFrequencyHz(MaterialFrequencyBand band);

}  // namespace quorvex
