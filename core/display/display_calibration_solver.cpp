// The solve entry: checks a session, its rounds and display sizes, turns
// every pairwise relationship into a sample in layout units and reduces each
// pair's samples to one robust aggregate for the placement stage.
#include "core/display/display_calibration_solver.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quorvex {

namespace {

using enum DisplayCalibrationError;

// Identifies one contributing source by round and camera; solve keeps these in a std::set so a
// repeat of the same pair is caught.
struct CalibrationRoundSource {
  Uuid roundID;
  DeviceID cameraID;

  // Orders by roundID first and the camera's raw value second, the strict ordering std::set needs
  // to spot equal pairs.
  friend bool operator<(const CalibrationRoundSource& a, const CalibrationRoundSource& b) {
    if (a.roundID != b.roundID) return a.roundID < b.roundID;
    return a.cameraID.rawValue < b.cameraID.rawValue;
  }
};

// ln 1.05: scales within 5 % of each other agree.
constexpr double logScaleTolerance = 0.04879016416943205;

bool contains(const std::vector<DeviceID>& ids, const DeviceID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::int64_t indexOf(const std::vector<DeviceID>& ids, const DeviceID& id) {
  auto found = std::find(ids.begin(), ids.end(), id);
  return found == ids.end() ? -1 : found - ids.begin();
}

const DisplayCalibrationMeasurement& measurementOf(const DisplayCalibrationRoundGeometry& geometry,
                                                   const DeviceID& id) {
  auto found = std::find_if(geometry.measurements.begin(), geometry.measurements.end(),
                            [&](const DisplayCalibrationMeasurement& m) { return m.displayID == id; });
  if (found == geometry.measurements.end()) fail(invalidSolution);
  return *found;
}

// Fails with invalidSolution when the display has no size; solve checks that every session display
// has one before any sample is built.
const DisplaySize& sizeOf(const DisplaySizes& sizes, const DeviceID& id) {
  auto found = sizes.find(id);
  if (found == sizes.end()) fail(invalidSolution);
  return found->second;
}

// Orients one relationship from the lower to the upper session index and converts its camera
// offset to layout units through the displays' apparent sizes.
std::pair<CalibrationPairKey, CalibrationPairSample> sampleOf(const DisplayCalibrationRelationship& relationship,
                                                              const DisplayCalibrationRoundGeometry& geometry,
                                                              const DisplayCalibrationSession& session,
                                                              const DisplaySizes& displaySizes) {
  std::int64_t i = indexOf(session.displayIDs, relationship.fromDisplayID);
  std::int64_t j = indexOf(session.displayIDs, relationship.toDisplayID);
  // Both ends must be session displays and distinct; a display related to itself fails here too.
  if (i < 0 || j < 0 || i == j) fail(unknownDisplay);
  CalibrationPairKey key{std::min(i, j), std::max(i, j)};
  const DeviceID& lowerID = session.displayIDs[key.lowerIndex];
  const DeviceID& upperID = session.displayIDs[key.upperIndex];
  const DisplayCalibrationMeasurement& lower = measurementOf(geometry, lowerID);
  const DisplayCalibrationMeasurement& upper = measurementOf(geometry, upperID);
  const DisplaySize& lowerSize = sizeOf(displaySizes, lowerID);
  const DisplaySize& upperSize = sizeOf(displaySizes, upperID);

  // Relationships run from the smaller raw identifier, keys from the smaller session index, so the
  // two can disagree. Example: displayIDs [B, A] and a relationship from A to B with offset (0.3,
  // 0) and scale 2 gives key {0, 1}, fromLower false, dx -0.3 and scale 0.5.
  bool fromLower = relationship.fromDisplayID == lowerID;
  double dx = fromLower ? relationship.centerOffset.x : -relationship.centerOffset.x;
  double dy = fromLower ? relationship.centerOffset.y : -relationship.centerOffset.y;
  double scale = fromLower ? relationship.relativeScale : 1 / relationship.relativeScale;
  double rotation = fromLower ? relationship.rotationDegrees : -relationship.rotationDegrees;

  double meanWidth = (lower.apparentWidth + upper.apparentWidth) * 0.5;
  double meanHeight = (lower.apparentHeight + upper.apparentHeight) * 0.5;
  // Camera units per layout unit, averaged over the two displays.
  double kx = (lower.apparentWidth / static_cast<double>(lowerSize.width) +
               upper.apparentWidth / static_cast<double>(upperSize.width)) *
              0.5;
  double ky = (lower.apparentHeight / static_cast<double>(lowerSize.height) +
               upper.apparentHeight / static_cast<double>(upperSize.height)) *
              0.5;
  if (!(meanWidth > 0) || !(meanHeight > 0)) fail(invalidSolution);
  if (!std::isfinite(kx) || !(kx > 0) || !std::isfinite(ky) || !(ky > 0)) fail(invalidSolution);

  // Example: apparent widths 0.4 and 0.6 image heights on displays 1920 and 2560 wide give kx ≈
  // (2.083e-4 + 2.344e-4) / 2 ≈ 2.214e-4, so dx 0.5 becomes about 2259 layout units; with
  // meanWidth 0.5 and dy 0 the separation is 1.
  double spanX = dx / meanWidth, spanY = dy / meanHeight;
  CalibrationPairSample sample{
      .logicalDX = dx / kx,
      .logicalDY = dy / ky,
      .relativeScale = scale,
      .relativeRotation = rotation,
      .separation = std::sqrt(spanX * spanX + spanY * spanY),
      .weight = relationship.confidence,
  };
  auto limit = static_cast<double>(DisplayCalibrationLimits::maximumLogicalCoordinate);
  auto withinLimit = [limit](double v) { return std::isfinite(v) && std::fabs(v) <= limit; };
  if (!withinLimit(sample.logicalDX) || !withinLimit(sample.logicalDY)) fail(invalidSolution);
  // The same 0.02...50 scale window as the round geometry and the aggregate.
  if (!std::isfinite(scale) || !(scale >= 0.02 && scale <= 50)) fail(invalidSolution);
  if (!std::isfinite(rotation)) fail(invalidSolution);
  // Centres closer than 0.01 or farther than 100 mean display sizes apart are refused.
  if (!std::isfinite(sample.separation) || !(sample.separation >= 0.01 && sample.separation <= 100)) {
    fail(invalidSolution);
  }
  return {key, sample};
}

}  // namespace

// Checks run in a fixed order (session, round count, display sizes, then each round in turn) and
// the first problem throws; only then are samples built and aggregated.
DisplayCalibrationProposal DisplayCalibrationSolver::solve(const DisplayCalibrationSession& session,
                                                           const std::vector<DisplayCalibrationRound>& rounds,
                                                           const DisplaySizes& displaySizes) {
  session.validate();
  auto roundCount = static_cast<std::int64_t>(rounds.size());
  if (roundCount < 1 || roundCount > DisplayCalibrationLimits::maximumRoundCount) fail(invalidRoundCount);
  // Every session display needs an acceptable size up front, which sizeOf and the placement stage
  // rely on.
  for (const DeviceID& display : session.displayIDs) {
    auto size = displaySizes.find(display);
    if (size == displaySizes.end() ||
        !DisplayCalibrationLimits::isAcceptableDisplaySize(size->second.width, size->second.height))
      fail(invalidDisplaySize);
  }

  // Its final size, the number of distinct round and camera pairs, is reported as
  // contributingRoundCount.
  std::set<CalibrationRoundSource> sources;
  std::vector<DisplayCalibrationRoundGeometry> geometries;
  for (const DisplayCalibrationRound& round : rounds) {
    round.validate();
    if (round.sessionID != session.id) fail(mismatchedSession);
    // A round from a camera the session does not name is refused, as is any observation of a
    // display outside the session.
    if (!contains(session.cameraIDs, round.cameraID)) fail(unauthorizedCamera);
    for (const DisplayCalibrationObservation& observation : round.observations) {
      if (!contains(session.displayIDs, observation.displayID)) fail(unknownDisplay);
    }
    // The same round seen by two cameras is two sources.
    if (!sources.insert({round.roundID, round.cameraID}).second) fail(duplicateRound);
    geometries.push_back(geometry(round));
  }

  // Ascending pair keys give the placement stage one fixed scanning order.
  std::map<CalibrationPairKey, std::vector<CalibrationPairSample>> samples;
  // Pairs that no round related get no entry, so the placement stage cannot join them directly.
  for (const DisplayCalibrationRoundGeometry& g : geometries) {
    for (const DisplayCalibrationRelationship& relationship : g.relationships) {
      auto [key, sample] = sampleOf(relationship, g, session, displaySizes);
      samples[key].push_back(sample);
    }
  }
  std::vector<CalibrationPairAggregate> aggregates;
  // Each map entry holds at least one sample, so aggregate never sees an empty list from here.
  for (const auto& [key, pairSamples] : samples) aggregates.push_back(aggregate(key, pairSamples));
  return proposal(session, aggregates, displaySizes, static_cast<std::int64_t>(sources.size()));
}

// Each quantity is averaged on its own with outliers dropped: offsets with an 8 layout unit floor
// on the window, scale in log space with the 5 % floor, rotation on the circle with 3 degrees and
// separation with 0.1 display sizes.
CalibrationPairAggregate DisplayCalibrationSolver::aggregate(CalibrationPairKey key,
                                                             const std::vector<CalibrationPairSample>& samples) {
  std::vector<WeightedCalibrationValue> dxs, dys, logScales, rotations, separations;
  double totalWeight = 0;
  for (const CalibrationPairSample& s : samples) {
    dxs.push_back({s.logicalDX, s.weight});
    dys.push_back({s.logicalDY, s.weight});
    // Working in logs makes a scale and its reciprocal symmetric, so the result is a weighted
    // geometric mean of the kept scales; sampleOf keeps every scale above zero, so the log is
    // finite.
    logScales.push_back({std::log(s.relativeScale), s.weight});
    rotations.push_back({s.relativeRotation, s.weight});
    separations.push_back({s.separation, s.weight});
    totalWeight += s.weight;
  }
  RobustCalibrationEstimate dx = robustMean(dxs, 8.0);
  RobustCalibrationEstimate dy = robustMean(dys, 8.0);
  RobustCalibrationEstimate logScale = robustMean(logScales, logScaleTolerance);
  RobustCalibrationEstimate rotation = robustAngleMean(rotations, 3.0);
  RobustCalibrationEstimate separation = robustMean(separations, 0.1);

  double scale = std::exp(logScale.estimate);
  if (!std::isfinite(dx.estimate) || !std::isfinite(dy.estimate)) fail(invalidSolution);
  if (!std::isfinite(scale) || !(scale >= 0.02 && scale <= 50)) fail(invalidSolution);
  if (!std::isfinite(rotation.estimate)) fail(invalidSolution);

  // countFactor is 0.75 for one sample, 0.9 for two and 1 from three on (0.15 × 3 + 0.6 = 1.05,
  // capped).
  auto n = static_cast<double>(samples.size());
  // One sample is trusted less than two, two less than three or more.
  double countFactor = std::min(0.15 * n + 0.6, 1.0);
  // The weakest component decides: one quantity with many outliers lowers the whole pair's
  // confidence.
  double leastFraction = std::min({dx.inlierFraction, dy.inlierFraction, logScale.inlierFraction,
                                   rotation.inlierFraction, separation.inlierFraction});
  // Example: two samples of weight 0.8 and 0.6, all inliers, give 0.9 × 0.7 × 1 = 0.63.
  double confidence = countFactor * (totalWeight / n) * leastFraction;
  if (!std::isfinite(separation.estimate) || !(separation.estimate > 0) || !std::isfinite(confidence)) {
    fail(invalidSolution);
  }
  // Clamped into 0...1; NaN has already failed above.
  if (!(confidence > 0)) confidence = 0;
  if (confidence > 1) confidence = 1;
  return {key, dx.estimate, dy.estimate, scale, rotation.estimate, separation.estimate, confidence};
}

}  // namespace quorvex
