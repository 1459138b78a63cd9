// The range test of decoded and computed doubles: NaN and the infinities are
// never within a range, whatever its bounds.
#pragma once

#include <cmath>

namespace quorvex {

inline bool isFiniteWithin(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

}  // namespace quorvex
