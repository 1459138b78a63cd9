// The solver's first stage: what one camera round says about its displays.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/display/display_calibration_solver.h"

namespace quorvex {

namespace {

using enum DisplayCalibrationError;

double length(CameraCalibrationPoint v) { return std::sqrt(v.x * v.x + v.y * v.y); }

CameraCalibrationPoint difference(CameraCalibrationPoint a, CameraCalibrationPoint b) { return {a.x - b.x, a.y - b.y}; }

// Relates two displays of one round: the offset between their de-rotated centres, which edge
// dominates, the ratio of their geometric-mean sizes, the rotation difference in (-180, 180] and
// the geometric mean of their confidences.
DisplayCalibrationRelationship relate(const ObservationMetric& from, const ObservationMetric& to,
                                      const CalibrationPositions& positions) {
  // positions holds every metric of the round, so at() finds both displays.
  CameraCalibrationPoint offset = difference(positions.at(to.displayID), positions.at(from.displayID));
  double dx = offset.x, dy = offset.y;
  // Two displays seen on one spot cannot be told apart.
  if (!std::isfinite(dx) || !std::isfinite(dy) || !(length(offset) >= 0.002)) fail(invalidSolution);
  // Example: from 0.4 × 0.3 and to 0.8 × 0.6 image heights give sqrt(0.48) / sqrt(0.12) = 2.
  double scale = std::sqrt(to.apparentWidth * to.apparentHeight) / std::sqrt(from.apparentWidth * from.apparentHeight);
  if (!std::isfinite(scale) || !(scale >= 0.02 && scale <= 50)) fail(invalidSolution);
  // Ties go to side by side; a zero of either sign counts as not negative.
  DisplayEdge edge = std::fabs(dy) <= std::fabs(dx) ? (dx < 0 ? DisplayEdge::left : DisplayEdge::right)
                                                    : (dy < 0 ? DisplayEdge::above : DisplayEdge::below);
  // Image y grows downward, so dx -0.1 with dy 0.4 gives below.
  return DisplayCalibrationRelationship{
      .fromDisplayID = from.displayID,
      .toDisplayID = to.displayID,
      .edge = edge,
      .centerOffset = {dx, dy},
      .relativeScale = scale,
      .rotationDegrees = DisplayCalibrationSolver::normalizedDegrees(to.rotationDegrees - from.rotationDegrees),
      .confidence = std::sqrt(from.confidence * to.confidence),
  };
}

}  // namespace

// Multiplies normalized x by width over height so both axes count in image heights; at 1920 × 1080
// a normalized x of 0.5 becomes about 0.889. Width and height are then mean opposite-edge lengths,
// and rotation is the direction of the summed top and bottom edges.
ObservationMetric DisplayCalibrationSolver::observationMetric(const DisplayCalibrationObservation& observation,
                                                              std::int64_t imageWidth, std::int64_t imageHeight) {
  double k = static_cast<double>(imageWidth) / static_cast<double>(imageHeight);
  const CalibrationQuadrilateral& q = observation.corners;
  auto camera = [k](NormalizedCalibrationPoint p) { return CameraCalibrationPoint{k * p.x, p.y}; };
  CameraCalibrationPoint tl = camera(q.topLeft), tr = camera(q.topRight), br = camera(q.bottomRight),
                         bl = camera(q.bottomLeft);
  CameraCalibrationPoint top = difference(tr, tl), bottom = difference(br, bl);
  CameraCalibrationPoint left = difference(bl, tl), right = difference(br, tr);
  // Summing the two edge vectors averages their direction; a sum shorter than 0.002 image heights
  // is too narrow to measure.
  CameraCalibrationPoint horizontal{top.x + bottom.x, top.y + bottom.y};
  // Top and bottom edges that point against each other cancel out here.
  double horizontalLength = length(horizontal);
  if (!std::isfinite(horizontalLength) || horizontalLength < DisplayCalibrationLimits::minimumNormalizedEdgeLength) {
    fail(invalidQuadrilateral);
  }

  // The centres are corner means in both frames; atan2 returns the tilt in degrees between -180
  // and 180.
  ObservationMetric metric{
      .displayID = observation.displayID,
      .normalizedCenter = {(q.topLeft.x + q.topRight.x + q.bottomRight.x + q.bottomLeft.x) * 0.25,
                           (q.topLeft.y + q.topRight.y + q.bottomRight.y + q.bottomLeft.y) * 0.25},
      .cameraCenter = {(tl.x + tr.x + br.x + bl.x) * 0.25, (tl.y + tr.y + br.y + bl.y) * 0.25},
      .apparentWidth = (length(top) + length(bottom)) * 0.5,
      .apparentHeight = (length(left) + length(right)) * 0.5,
      .rotationDegrees = std::atan2(horizontal.y, horizontal.x) * 180 / std::numbers::pi,
      .confidence = observation.confidence,
  };
  for (double v : {metric.normalizedCenter.x, metric.normalizedCenter.y, metric.cameraCenter.x, metric.cameraCenter.y,
                   metric.apparentWidth, metric.apparentHeight, metric.rotationDegrees}) {
    if (!std::isfinite(v)) fail(invalidSolution);
  }
  // Zero sizes are refused here because relate and sampleOf divide by them.
  if (!(metric.apparentWidth > 0) || !(metric.apparentHeight > 0)) fail(invalidSolution);
  return metric;
}

// Measures every observation, takes the robust circular mean of their tilts weighted by confidence
// as the camera's roll, turns all centres back by it, then orders the displays and relates every
// pair.
DisplayCalibrationRoundGeometry DisplayCalibrationSolver::geometry(const DisplayCalibrationRound& round) {
  round.validate();
  std::vector<ObservationMetric> metrics;
  metrics.reserve(round.observations.size());
  std::vector<WeightedCalibrationValue> tilts;
  std::vector<DeviceID> observationOrder;
  for (const DisplayCalibrationObservation& observation : round.observations) {
    metrics.push_back(observationMetric(observation, round.imageSize.width, round.imageSize.height));
    tilts.push_back({metrics.back().rotationDegrees, metrics.back().confidence});
    observationOrder.push_back(observation.displayID);
  }
  // A 3 degree floor on the outlier window, the same as for pair rotations in aggregate.
  double globalRotation = robustAngleMean(tilts, 3.0).estimate;

  // Seen as if the camera had been held with the displays' mean horizontal level.
  double theta = globalRotation * -std::numbers::pi / 180;
  // Rotates by -globalRotation: with a 10 degree mean tilt, each centre turns 10 degrees back so a
  // tilted row comes out level.
  double c = std::cos(theta), s = std::sin(theta);
  CalibrationPositions positions;
  for (const ObservationMetric& m : metrics) {
    positions[m.displayID] = {c * m.cameraCenter.x - s * m.cameraCenter.y, s * m.cameraCenter.x + c * m.cameraCenter.y};
  }

  // Observation order breaks ties that the positions leave open.
  DisplayCalibrationRoundGeometry result{
      .sessionID = round.sessionID,
      .roundID = round.roundID,
      .cameraID = round.cameraID,
      .globalRotationDegrees = globalRotation,
      .orderedDisplayIDs = orderedDisplayIDs(positions, observationOrder),
  };

  // Pairs always run from the smaller identifier to the larger, whatever
  // order the camera reported them in. Identifiers within a round are unique.
  std::sort(metrics.begin(), metrics.end(), [](const ObservationMetric& a, const ObservationMetric& b) {
    return a.displayID.rawValue < b.displayID.rawValue;
  });
  // Every unordered pair once: 5 displays give 10 relationships.
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    for (std::size_t j = i + 1; j < metrics.size(); ++j) {
      result.relationships.push_back(relate(metrics[i], metrics[j], positions));
    }
  }
  // Measurements follow the same raw-identifier order as the relationships.
  for (const ObservationMetric& m : metrics) {
    result.measurements.push_back(
        {m.displayID, m.normalizedCenter, m.apparentWidth, m.apparentHeight, m.rotationDegrees, m.confidence});
  }
  return result;
}

// Picks the longer side of the centres' bounding box as the reading direction, ties going to x,
// and orders by that coordinate, then the other, then the position in tieBreakOrder. Example:
// centres spanning 2 across and 0.5 down are read by x first.
std::vector<DeviceID> DisplayCalibrationSolver::orderedDisplayIDs(const CalibrationPositions& positions,
                                                                  const std::vector<DeviceID>& tieBreakOrder) {
  struct Entry {
    DeviceID id;
    CameraCalibrationPoint point;
    std::int64_t tieBreak;
  };
  std::vector<Entry> entries;
  // No positions, no order.
  if (positions.empty()) return {};
  double minX = positions.begin()->second.x, maxX = minX;
  double minY = positions.begin()->second.y, maxY = minY;
  for (const auto& [id, point] : positions) {
    minX = std::min(minX, point.x);
    maxX = std::max(maxX, point.x);
    minY = std::min(minY, point.y);
    maxY = std::max(maxY, point.y);
    auto found = std::find(tieBreakOrder.begin(), tieBreakOrder.end(), id);
    // IDs missing from tieBreakOrder share INT64_MAX and, when their coordinates also tie, keep
    // the map's key order through the stable sort below.
    std::int64_t index = found == tieBreakOrder.end() ? INT64_MAX : found - tieBreakOrder.begin();
    entries.push_back({id, point, index});
  }
  bool rowsAlongX = maxY - minY <= maxX - minX;
  auto primary = [rowsAlongX](const Entry& e) { return rowsAlongX ? e.point.x : e.point.y; };
  auto secondary = [rowsAlongX](const Entry& e) { return rowsAlongX ? e.point.y : e.point.x; };
  auto precedes = [&](const Entry& a, const Entry& b) {
    if (std::fabs(primary(a) - primary(b)) > 1e-9) return primary(a) < primary(b);
    if (std::fabs(secondary(a) - secondary(b)) > 1e-9) return secondary(a) < secondary(b);
    return a.tieBreak < b.tieBreak;
  };

  // "Within 1e-9 counts as equal" is not transitive, so no general sort may
  // be given this rule. One fixed procedure keeps the result reproducible:
  // start from the tie-break order (a true ordering) and insert each entry
  // after every entry it does not precede.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.tieBreak < b.tieBreak; });
  // An entry stops at the first earlier entry it does not precede, so entries that tie keep their
  // tie-break order; the work grows with the square of the count.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    Entry moving = entries[i];
    std::size_t j = i;
    while (j > 0 && precedes(moving, entries[j - 1])) {
      entries[j] = entries[j - 1];
      --j;
    }
    entries[j] = moving;
  }

  std::vector<DeviceID> ordered;
  ordered.reserve(entries.size());
  for (const Entry& e : entries) ordered.push_back(e.id);
  return ordered;
}

}  // namespace quorvex
