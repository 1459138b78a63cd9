// label: acoustic-foundation
#include "core/acoustic/acoustic_median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::inf;
using acoustic_test::nan;

// Checks median and medianInPlace. An odd count gives the middle value and an even count the mean
// of the two middle values. Infinities count as ordinary values, and medianInPlace may reorder its
// vector but keeps the same values. An empty list or any NaN gives NaN rather than a value.
TEST(AcousticMedian, MiddleValueOrMeanOfTheTwoMiddleValues) {
  const struct {
    std::vector<double> values;
    double expected;
  } rows[] = {
      {{4.0}, 4.0},
      {{3, 1, 2}, 2},
      {{4, 1, 3, 2}, 2.5},
      {{5, 5, 1, 9}, 5},
      {{-inf, 1, inf}, 1},
      {{2.015, 2.02, 3.0, 2.01, 2.005}, 2.015},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(median(row.values), row.expected);
    std::vector<double> inPlace = row.values;
    EXPECT_EQ(medianInPlace(inPlace), row.expected);
    std::sort(inPlace.begin(), inPlace.end());
    std::vector<double> sorted = row.values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(inPlace, sorted);  // reordered, never changed
  }
}

TEST(AcousticMedian, HasNoValueForAnEmptyListOrANaN) {
  EXPECT_TRUE(std::isnan(median({})));
  EXPECT_TRUE(std::isnan(median({1, nan, 3})));
  EXPECT_TRUE(std::isnan(medianInPlace({})));
}

}  // namespace
}  // namespace quorvex
