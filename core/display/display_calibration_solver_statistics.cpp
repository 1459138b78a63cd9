// The solver's robust estimators and its degree normalization.
#include <algorithm>
#include <cmath>

#include "core/display/display_calibration_solver.h"

namespace quorvex {

namespace {

// Every rejection in this file goes through here, so malformed input always reports
// invalidSolution, whichever check catches it.
[[noreturn]] void failSolution() { fail(DisplayCalibrationError::invalidSolution); }

// Callers never pass an empty list.
double median(std::vector<double> values) {
  // Sorts its own copy, leaving the caller's list in order; an even count averages the two middle
  // values, so 9, 1, 5, 3 sorts to 1, 3, 5, 9 and gives (3 + 5) / 2 = 4.
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) * 0.5;
}

// Rejects NaN, infinities, zero and negative weights.
bool usableWeight(double weight) { return std::isfinite(weight) && weight > 0; }

}  // namespace

double DisplayCalibrationSolver::normalizedDegrees(double degrees) {
  // Maps any finite angle into (-180, 180]: 190 becomes -170, and -540 gives fmod -180, hence 180.
  // Non-finite input returns NaN for callers to test.
  if (!std::isfinite(degrees)) return std::nan("");
  double r = std::fmod(degrees, 360.0);  // exact, with the sign of the input
  if (r <= -180) return r + 360;
  if (r > 180) return r - 360;
  return r;
}

RobustCalibrationEstimate DisplayCalibrationSolver::robustMean(const std::vector<WeightedCalibrationValue>& values,
                                                               double minimumTolerance) {
  if (values.empty()) failSolution();
  if (!std::isfinite(minimumTolerance) || minimumTolerance < 0) failSolution();
  std::vector<double> raw;
  raw.reserve(values.size());
  for (const WeightedCalibrationValue& v : values) {
    if (!std::isfinite(v.value) || !usableWeight(v.weight)) failSolution();
    raw.push_back(v.value);
  }
  // The centre is the unweighted median and the spread is 3.5 median absolute deviations, floored
  // at minimumTolerance so that equal values still admit each other. For 10, 11, 12, 50 the median
  // is 11.5 and the deviations 1.5, 0.5, 0.5, 38.5 have median 1, so the tolerance is 3.5 and 50
  // is dropped.
  double center = median(raw);
  std::vector<double> deviations;
  deviations.reserve(raw.size());
  for (double v : raw) deviations.push_back(std::fabs(v - center));
  double spread = 3.5 * median(deviations);
  double tolerance = minimumTolerance > spread ? minimumTolerance : spread;

  double totalWeight = 0, inlierWeight = 0, weightedSum = 0;
  bool anyInlier = false;
  for (const WeightedCalibrationValue& v : values) {
    totalWeight += v.weight;
    if (std::fabs(v.value - center) <= tolerance) {
      anyInlier = true;
      inlierWeight += v.weight;
      weightedSum += v.value * v.weight;
    }
  }
  if (!anyInlier || !usableWeight(totalWeight) || !usableWeight(inlierWeight)) failSolution();
  double estimate = weightedSum / inlierWeight;
  if (!std::isfinite(estimate)) failSolution();
  // The inlier fraction is measured by weight, not by count, and is pinned into 0...1.
  double fraction = inlierWeight / totalWeight;
  if (!(fraction > 0)) fraction = 0;
  if (fraction > 1) fraction = 1;
  return {estimate, fraction};
}

RobustCalibrationEstimate DisplayCalibrationSolver::robustAngleMean(const std::vector<WeightedCalibrationValue>& angles,
                                                                    double minimumTolerance) {
  if (angles.empty()) failSolution();
  std::vector<WeightedCalibrationValue> normalized;
  normalized.reserve(angles.size());
  for (const WeightedCalibrationValue& a : angles) {
    double angle = normalizedDegrees(a.value);
    if (!std::isfinite(angle) || !usableWeight(a.weight)) failSolution();
    normalized.push_back({angle, a.weight});
  }

  // A weighted sum of wrapped distances, so 179 and -179 are 2 apart rather than 358.
  auto cost = [&](double reference) {
    double sum = 0;
    for (const WeightedCalibrationValue& a : normalized)
      sum += a.weight * std::fabs(normalizedDegrees(a.value - reference));
    return sum;
  };
  // Picks as reference the input angle with the least cost, a weighted circular median limited to
  // the samples. Costs within 1e-12 count as ties and go to the smaller angle, so input order does
  // not decide.
  double reference = normalized.front().value;
  double referenceCost = cost(reference);
  for (std::size_t i = 1; i < normalized.size(); ++i) {
    double candidate = normalized[i].value;
    double candidateCost = cost(candidate);
    bool replaces =
        std::fabs(candidateCost - referenceCost) > 1e-12 ? candidateCost < referenceCost : candidate < reference;
    if (replaces) {
      reference = candidate;
      referenceCost = candidateCost;
    }
  }

  // Residuals about the reference are unwrapped into (-180, 180], letting robustMean work on a
  // line. For equal-weight 179 and -179 the reference is -179, the residuals are -2 and 0, the
  // mean is -1, and the result -180 normalizes to 180.
  std::vector<WeightedCalibrationValue> residuals;
  residuals.reserve(normalized.size());
  for (const WeightedCalibrationValue& a : normalized)
    residuals.push_back({normalizedDegrees(a.value - reference), a.weight});
  RobustCalibrationEstimate residual = robustMean(residuals, minimumTolerance);
  return {normalizedDegrees(reference + residual.estimate), residual.inlierFraction};
}

}  // namespace quorvex
