// The largest band gain of a curve, for its headroom. A gain that is not
// finite counts as 0, as the clamps that apply a curve read it, wherever it
// sits: it neither hides a boost beside it nor stands for one.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace quorvex {

inline double largestBandGainDB(std::span<const double> gains) {
  double largest = -std::numeric_limits<double>::infinity();
  for (double gain : gains) largest = std::max(largest, std::isfinite(gain) ? gain : 0.0);
  return largest;
}

}  // namespace quorvex
