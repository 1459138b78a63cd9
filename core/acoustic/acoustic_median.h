// The median that the measurement families share: output skew, room
// aggregation, onset noise floors and ranging distances.
#pragma once

#include <vector>

namespace quorvex {

// Odd count: the middle value of the sorted list; even count: the mean of the
// two middle values, (a + b) × 0.5. An empty list, or one holding a NaN, has
// no median: the result is NaN (every caller passes finite values).
double median(std::vector<double> values);

}  // namespace quorvex
