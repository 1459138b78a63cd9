// Turns the camera rounds of one calibration session into a proposal that
// places every display relative to the session's first display.
//
// The stages, each in its own source file: robust statistics (weighted means
// that drop outliers by the median absolute deviation), round geometry (one
// image's displays measured, de-rotated, ordered and related pairwise), the
// solve entry (checks, per-pair samples in layout units and their robust
// aggregates) and placement (a greedy spanning tree grown from the reference
// display along the most trustworthy pairs). All of it is pure.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <vector>

#include "core/devices/device_identifiers.h"
#include "core/display/calibration_image_geometry.h"
#include "core/display/display_calibration_round.h"
#include "core/display/display_calibration_session.h"
#include "core/display/display_layout.h"

namespace quorvex {

struct WeightedCalibrationValue {
  double value = 0;
  double weight = 0;  // finite and greater than 0
};

struct RobustCalibrationEstimate {
  double estimate = 0;
  double inlierFraction = 0;  // weight kept over weight given, 0...1
};

// A point of the isotropic camera frame (both axes in image heights) or, in
// the placement stage, of the layout plane.
struct CameraCalibrationPoint {
  double x = 0;
  double y = 0;
};

struct ObservationMetric {
  DeviceID displayID;
  NormalizedCalibrationPoint normalizedCenter;
  CameraCalibrationPoint cameraCenter;
  double apparentWidth = 0;   // mean of the top and bottom edges, image heights
  double apparentHeight = 0;  // mean of the left and right edges, image heights
  double rotationDegrees = 0;
  double confidence = 0;
};

// Indices into the session's displayIDs, lowerIndex < upperIndex.
struct CalibrationPairKey {
  std::int64_t lowerIndex = 0;
  std::int64_t upperIndex = 0;

  friend auto operator<=>(const CalibrationPairKey&, const CalibrationPairKey&) = default;
};

// What one relationship of one round says about a pair, oriented from the
// lower display to the upper one.
struct CalibrationPairSample {
  double logicalDX = 0;         // centre offset, layout units
  double logicalDY = 0;         // positive downward
  double relativeScale = 1;     // upper over lower
  double relativeRotation = 0;  // degrees
  double separation = 0;        // centre distance in mean apparent sizes
  double weight = 0;
};

struct CalibrationPairAggregate {
  CalibrationPairKey key;
  double logicalDX = 0;
  double logicalDY = 0;
  double relativeScale = 1;
  double relativeRotation = 0;
  double separation = 0;
  double confidence = 0;
};

using CalibrationPositions = std::map<DeviceID, CameraCalibrationPoint, DeviceIDOrder>;

// Every failure is Failure<DisplayCalibrationError>.
struct DisplayCalibrationSolver {
  // The direction in (-180, 180]; NaN for a non-finite angle.
  static double normalizedDegrees(double degrees);
  // Weighted mean of the values within max(minimumTolerance, 3.5 × MAD) of their median.
  static RobustCalibrationEstimate robustMean(const std::vector<WeightedCalibrationValue>& values,
                                              double minimumTolerance);
  // The same for angles, worked on residuals around the sample angle of least
  // weighted circular deviation so that the ±180 seam does not split them.
  static RobustCalibrationEstimate robustAngleMean(const std::vector<WeightedCalibrationValue>& angles,
                                                   double minimumTolerance);

  static ObservationMetric observationMetric(const DisplayCalibrationObservation& observation, std::int64_t imageWidth,
                                             std::int64_t imageHeight);
  static DisplayCalibrationRoundGeometry geometry(const DisplayCalibrationRound& round);
  // Rows read left to right, columns top to bottom; coordinates within 1e-9
  // count as equal and leave the decision to the next key.
  static std::vector<DeviceID> orderedDisplayIDs(const CalibrationPositions& positions,
                                                 const std::vector<DeviceID>& tieBreakOrder);

  static DisplayCalibrationProposal solve(const DisplayCalibrationSession& session,
                                          const std::vector<DisplayCalibrationRound>& rounds,
                                          const DisplaySizes& displaySizes);
  static CalibrationPairAggregate aggregate(CalibrationPairKey key, const std::vector<CalibrationPairSample>& samples);
  // The aggregates are scanned in the order given.
  static DisplayCalibrationProposal proposal(const DisplayCalibrationSession& session,
                                             const std::vector<CalibrationPairAggregate>& aggregates,
                                             const DisplaySizes& displaySizes, std::int64_t contributingRoundCount);
};

}  // namespace quorvex
