// The median that the measurement families share: output skew, room
// aggregation, onset noise floors and ranging distances.
#pragma once

#include <span>
#include <vector>

namespace quorvex {

// Odd count: the middle value of the sorted list; even count: the mean of the
// two middle values, (a + b) × 0.5. An empty list, or one holding a NaN, has
// no median: the result is NaN (every caller passes finite values).
double median(std::vector<double> values);

// The same median, found by reordering `values` where they lie: values
// derived from a capture stay in the capture's own wiped storage instead of
// passing through a copy on the heap.
double medianInPlace(std::span<double> values);

}  // namespace quorvex
