// Arithmetic that several files of the skins family share: the level meters'
// squares and means, and the fold of a material curve into the equalizer.
#pragma once

#include <cmath>

namespace quorvex::detail {

// A sample's square, formed in 32-bit and widened to 64-bit.
inline double square(float value) { return static_cast<double>(value * value); }

// Squares in 32-bit, their mean and root in 64-bit, back to 32-bit.
inline float rootMeanSquare(float a, float b) { return static_cast<float>(std::sqrt((square(a) + square(b)) / 2.0)); }

// The equalizer's 80 Hz band takes a curve's sub-bass and bass together, in
// these shares.
inline constexpr double sub80HzWeight = 0.35;
inline constexpr double bass80HzWeight = 0.65;

}  // namespace quorvex::detail
