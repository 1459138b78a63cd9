/*
 * Finds the median by partial selection instead of a full sort, and reports NaN when there is no
 * median.
 */
#include "core/acoustic/acoustic_median.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex {

double median(std::vector<double> values) { return medianInPlace(values); }

double medianInPlace(std::span<double> values) {
  // A NaN breaks the ordering that selection relies on.
  if (values.empty() || std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  double upper = *middle;
  // For an even count, nth_element leaves every element before middle no larger than it, so their
  // maximum is the lower middle value. Example: with {4,1,3,2}, upper is 3 and lower is 2, giving
  // 2.5.
  if (values.size() % 2 == 1) return upper;
  double lower = *std::max_element(values.begin(), middle);
  return (lower + upper) * 0.5;
}

}  // namespace quorvex
