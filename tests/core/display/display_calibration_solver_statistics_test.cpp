// label: display-calibration
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/display/display_calibration_solver.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Solver = DisplayCalibrationSolver;
// Non-finite inputs that every statistic must refuse or map to NaN.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Gives each value weight 1, so the weighted mean becomes the plain mean and the inlier fraction
// becomes a count ratio.
std::vector<WeightedCalibrationValue> equallyWeighted(std::vector<double> values) {
  std::vector<WeightedCalibrationValue> weighted;
  for (double v : values) weighted.push_back({v, 1});
  return weighted;
}

// Results land in (-180, 180]: -180, 540 and -540 all map to 180, 359 maps to -1 and -190 maps to
// 170. Any non-finite input yields NaN instead of throwing.
TEST(CalibrationDegreeNormalization, MapsIntoAboveMinus180UpTo180) {
  struct Case {
    double input, expected;
  };
  for (Case c : {Case{-180, 180}, Case{180, 180}, Case{540, 180}, Case{-540, 180}, Case{359, -1}, Case{-190, 170},
                 Case{0, 0}, Case{-0.0, 0}, Case{720.5, 0.5}, Case{-179.5, -179.5}, Case{-720, 0}}) {
    EXPECT_EQ(Solver::normalizedDegrees(c.input), c.expected) << c.input;
  }
  EXPECT_TRUE(std::isnan(Solver::normalizedDegrees(nan)));
  EXPECT_TRUE(std::isnan(Solver::normalizedDegrees(infinity)));
  EXPECT_TRUE(std::isnan(Solver::normalizedDegrees(-infinity)));
}

// The case names show values being dropped when their distance from the median exceeds both the
// tolerance and a multiple of the median absolute deviation. For 1, 2, 3, 4, 100 the median is 3
// and the deviation is 1, so 100 goes, leaving a mean of 2.5 and a kept fraction of 0.8. A
// deviation equal to the tolerance stays, which is why 10 survives at tolerance 10.
TEST(CalibrationRobustMean, DropsValuesBeyondTheMedianDeviationTolerance) {
  struct Case {
    std::string name;
    std::vector<WeightedCalibrationValue> values;
    double tolerance;
    double estimate, fraction;
  };
  const std::vector<Case> cases{
      {"single value", {{4.5, 0.3}}, 0, 4.5, 1},
      {"zero MAD, tolerance 8 drops the 10", equallyWeighted({0, 0, 0, 10}), 8, 0, 0.75},
      {"tolerance 10 keeps it", equallyWeighted({0, 0, 0, 10}), 10, 2.5, 1},
      {"3.5 MAD drops the 100", equallyWeighted({1, 2, 3, 4, 100}), 0, 2.5, 0.8},
      {"negative zero tolerance", equallyWeighted({1, 2, 3, 4, 100}), -0.0, 2.5, 0.8},
      {"weights count in mean and fraction", {{0, 3}, {0, 1}, {10, 1}, {12, 5}}, 0, 7, 1},
      {"ten 200s and one 260",
       [] {
         auto v = equallyWeighted(std::vector<double>(10, 200));
         v.push_back({260, 1});
         return v;
       }(),
       8, 200, 10.0 / 11},
  };
  for (const Case& c : cases) {
    RobustCalibrationEstimate result = Solver::robustMean(c.values, c.tolerance);
    EXPECT_DOUBLE_EQ(result.estimate, c.estimate) << c.name;
    EXPECT_DOUBLE_EQ(result.inlierFraction, c.fraction) << c.name;
  }
}

// Each bad input, including a total weight that overflows to infinity (1e308 + 1e308), is refused
// with invalidSolution rather than yielding NaN. Note that -0.0 as a tolerance is accepted above,
// while -0.5 is refused.
TEST(CalibrationRobustMean, RefusesUnusableInput) {
  struct Case {
    std::string name;
    std::vector<WeightedCalibrationValue> values;
    double tolerance;
  };
  const std::vector<Case> cases{
      {"empty", {}, 1},
      {"zero weight", {{1, 1}, {2, 0}}, 1},
      {"negative weight", {{1, -1}}, 1},
      {"NaN weight", {{1, nan}}, 1},
      {"infinite weight", {{1, infinity}}, 1},
      {"NaN value", {{nan, 1}}, 1},
      {"infinite value", {{-infinity, 1}}, 1},
      {"negative tolerance", {{1, 1}}, -0.5},
      {"NaN tolerance", {{1, 1}}, nan},
      {"infinite tolerance", {{1, 1}}, infinity},
      {"total weight overflows", {{1, 1e308}, {1, 1e308}}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(Solver::robustMean(c.values, c.tolerance), Failure<DisplayCalibrationError>) << c.name;
    // A second call, made only to read the error code that the EXPECT_THROW above has already
    // shown is thrown.
    try {
      Solver::robustMean(c.values, c.tolerance);
    } catch (const Failure<DisplayCalibrationError>& failure) {
      EXPECT_EQ(failure.error(), DisplayCalibrationError::invalidSolution) << c.name;
    }
  }
}

// Angles are unwrapped around a reference before averaging. With 170 at weight 5 and -170 at
// weight 1, -170 becomes 190, giving (5·170 + 190) / 6 ≈ 173.333. The values 361 and 719 become 1
// and -1, which average to 0. Against a median of 12, -170 lies nearly 180 away and is dropped.
TEST(CalibrationRobustAngleMean, WorksAcrossTheSeam) {
  struct Case {
    std::string name;
    std::vector<WeightedCalibrationValue> angles;
    double tolerance;
    double angle, fraction;
  };
  const std::vector<Case> cases{
      {"179 and -179 meet at 180", equallyWeighted({179, -179}), 3, 180, 1},
      {"-170 is dropped", equallyWeighted({10, 12, 14, -170}), 3, 12, 0.75},
      {"single angle normalized", {{540, 2}}, 3, 180, 1},
      {"unnormalized inputs", equallyWeighted({361, 719}), 3, 0, 1},
      {"heavier side wins the reference", {{170, 5}, {-170, 1}}, 30, 173.33333333333334, 1},
  };
  for (const Case& c : cases) {
    RobustCalibrationEstimate result = Solver::robustAngleMean(c.angles, c.tolerance);
    EXPECT_NEAR(result.estimate, c.angle, 1e-12) << c.name;
    EXPECT_DOUBLE_EQ(result.inlierFraction, c.fraction) << c.name;
  }
  EXPECT_THROW(Solver::robustAngleMean({}, 3), Failure<DisplayCalibrationError>);
  EXPECT_THROW(Solver::robustAngleMean({{nan, 1}}, 3), Failure<DisplayCalibrationError>);
  EXPECT_THROW(Solver::robustAngleMean({{10, 0}}, 3), Failure<DisplayCalibrationError>);
  EXPECT_THROW(Solver::robustAngleMean({{10, 1}}, -1), Failure<DisplayCalibrationError>);
}

}  // namespace
}  // namespace quorvex
