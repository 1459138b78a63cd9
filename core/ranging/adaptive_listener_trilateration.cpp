/*
 * Places a reference device in a solved speaker layout's frame from the ranges between the placed
 * speakers and that device. The solver validates the search region and the evidence, uses the
 * evidence's handedness to pick the primary or mirrored positions, and pairs each observation with
 * its speaker's position as an anchor. Two anchors go to the circle intersection and three or more
 * to a linear least-squares seed refined by Gauss–Newton. The result's residual is then checked
 * against a tolerance drawn from the typical uncertainty. The fit, the layout's confidence and the
 * weakest range give the confidence, and the number of candidates and the evidence give the
 * disposition.
 */
#include "core/ranging/adaptive_listener_trilateration.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ranging/ranging_checks.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticRoomFrameAnchorEvidence)
QV_RECORD_JSON(ListenerPositionProposal)

namespace {

using Error = AdaptiveAcousticGeometryError;
using Limits = AdaptiveAcousticGeometryLimits;

// One usable range with its speaker's position.
struct Anchor {
  // The speaker's position in the chosen mirror image of the layout.
  AcousticPoint2D position;
  AcousticRangeObservation observation;

  double range() const { return observation.directPathDistanceMeters; }
  double uncertainty() const { return observation.uncertaintyMeters; }
  // A quality below 0.01 counts as 0.01, an uncertainty below 1 mm as 1 mm.
  double weight() const {
    double uncertainty = observation.uncertaintyMeters;
    // Inverse-variance weighting scaled by quality. Example: quality 0.57 and uncertainty 0.02 m
    // give 0.57 / 0.0004 = 1425.
    return std::max(observation.rangingWeight(), 0.01) / std::max(uncertainty * uncertainty, 1e-6);
  }
};

// One point, or two mirror points across the line through two anchors.
struct Solution {
  std::vector<AcousticPoint2D> candidates;
  // Weighted RMS range error at the first candidate, in metres.
  double residualMeters;
};

// Root of the weight-averaged squared difference between each anchor's distance from (x, y) and
// its measured range. No anchors give 0.
double weightedResidual(double x, double y, const std::vector<Anchor>& anchors) {
  if (anchors.empty()) return 0;
  double weightedSquares = 0, weightSum = 0;
  for (const Anchor& anchor : anchors) {
    double error = std::hypot(x - anchor.position.xMeters, y - anchor.position.yMeters) - anchor.range();
    weightedSquares += anchor.weight() * error * error;
    weightSum += anchor.weight();
  }
  return std::sqrt(weightedSquares / std::max(weightSum, 0.001));
}

// Weighted Gauss–Newton on the range equations: at most eight steps of at
// most 0.5 m each. A singular system keeps the point it has.
AcousticPoint2D refine(double x, double y, const std::vector<Anchor>& anchors) {
  // The counter advances only after a step is taken, so a singular system ends the loop without
  // moving.
  for (int iteration = 0; iteration < 8;) {
    double sxx = 0, sxy = 0, syy = 0, sxe = 0, sye = 0;
    for (const Anchor& anchor : anchors) {
      double dx = x - anchor.position.xMeters;
      double dy = y - anchor.position.yMeters;
      // A point on an anchor would divide by zero in the unit direction below, so the distance is
      // floored at 0.1 mm.
      double rho = std::max(std::hypot(dx, dy), 0.0001);
      double error = rho - anchor.range();
      double gx = dx / rho, gy = dy / rho;
      double weight = anchor.weight();
      sxx += gx * gx * weight;
      sxy += gx * gy * weight;
      syy += gy * gy * weight;
      sxe += gx * error * weight;
      sye += gy * error * weight;
    }
    // The 2×2 normal equations JᵀWJ·step = −JᵀW·e, solved by Cramer's rule.
    double det = sxx * syy - sxy * sxy;
    if (std::abs(det) <= 1e-12) break;
    double stepX = -(sxe * syy - sye * sxy) / det;
    double stepY = -(sye * sxx - sxe * sxy) / det;
    double length = std::hypot(stepX, stepY);
    // A long step is cut to 0.5 m in the same direction. Example: (0.6, 0.8), of length 1, becomes
    // (0.3, 0.4).
    if (length > 0.5) {
      stepX *= 0.5 / length;
      stepY *= 0.5 / length;
      length = std::hypot(stepX, stepY);
    }
    x += stepX;
    y += stepY;
    ++iteration;
    // Movement below 10 µm counts as converged.
    if (length < 1e-5) break;
  }
  return {x, y};
}

// Twice the largest triangle's area over the squared largest distance:
// near 0 for points close to one line.
double spread(const std::vector<AcousticPoint2D>& points) {
  // Fewer than three points have no area.
  if (points.size() < 3) return 0;
  double largestCross = 0, largestDistance = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      largestDistance = std::max(largestDistance, points[i].distance(points[j]));
      for (std::size_t k = j + 1; k < points.size(); ++k) {
        double cross = (points[j].xMeters - points[i].xMeters) * (points[k].yMeters - points[i].yMeters) -
                       (points[j].yMeters - points[i].yMeters) * (points[k].xMeters - points[i].xMeters);
        largestCross = std::max(largestCross, std::abs(cross));
      }
    }
  }
  // Example: (0,0), (2,0) and (0,1) give cross 2 and largest distance √5, so 2 / 5 = 0.4. Anything
  // below 0.01 is treated as one line.
  return largestCross / std::max(largestDistance * largestDistance, 1e-6);
}

std::vector<Anchor> anchors(const AcousticSpeakerGeometryProposal& geometry, const DeviceID& referenceDeviceID,
                            const std::vector<AcousticRangeObservation>& observations,
                            AcousticGeometryHandedness handedness) {
  // Checked before any observation, so an unusable geometry or reference device is reported as too
  // few anchors and not as a bad observation.
  require(!geometry.sessionID.isNil() && !referenceDeviceID.rawValue.isNil() && geometry.placementRevision != 0 &&
              observations.size() >= 2,
          Error::insufficientListenerAnchors);
  // Without evidence the caller passes primary, so the primary frame is used.
  const auto& positions = handedness == AcousticGeometryHandedness::mirrored ? geometry.mirroredPositions
                                                                             : geometry.primaryPositions;
  // The solver never names a device twice; a list that does cannot say
  // where that speaker stands.
  for (auto it = positions.begin(); it != positions.end(); ++it) {
    bool repeated = std::any_of(positions.begin(), it, [&](const AcousticRelativePosition2D& earlier) {
      return earlier.deviceID == it->deviceID;
    });
    require(!repeated, Error::invalidObservation);
  }

  std::vector<Anchor> result;
  for (const AcousticRangeObservation& observation : observations) {
    // Each observation's own validation runs before the matching checks, so its error wins.
    observation.validate();
    bool repeated = std::any_of(result.begin(), result.end(), [&](const Anchor& earlier) {
      return earlier.observation.measurementID == observation.measurementID;
    });
    // One range per speaker; a second range to the same speaker would count it twice in every sum.
    bool speakerRepeated = std::any_of(result.begin(), result.end(), [&](const Anchor& earlier) {
      return earlier.observation.sourceID == observation.sourceID;
    });
    auto placed = std::find_if(positions.begin(), positions.end(), [&](const AcousticRelativePosition2D& entry) {
      return entry.deviceID == observation.sourceID;
    });
    require(observation.sessionID == geometry.sessionID && observation.destinationID == referenceDeviceID &&
                observation.placementRevision == geometry.placementRevision && !repeated && !speakerRepeated &&
                placed != positions.end(),
            Error::invalidObservation);
    // Observation order is kept. The first observation becomes the least-squares reference and the
    // intersection's first circle.
    result.push_back({placed->position, observation});
  }
  return result;
}

std::vector<AcousticPoint2D> withinRegion(std::vector<AcousticPoint2D> points,
                                          const std::optional<ListenerSearchRegion2D>& region) {
  // Without a region every point stays.
  if (!region) return points;
  std::erase_if(points, [&](const AcousticPoint2D& point) { return !region->contains(point); });
  return points;
}

// Two anchors: where their range circles cross, within the two ranges'
// uncertainties.
Solution intersect(const std::vector<Anchor>& anchors, const std::optional<ListenerSearchRegion2D>& region) {
  const Anchor& first = anchors[0];
  const Anchor& second = anchors[1];
  double dx = second.position.xMeters - first.position.xMeters;
  double dy = second.position.yMeters - first.position.yMeters;
  double d = std::hypot(dx, dy);
  // Speakers within 1 mm of each other give circles with no usable chord.
  require(d > Limits::minimumRangeUncertaintyMeters, Error::degenerateListenerGeometry);
  double rA = first.range(), rB = second.range();
  double tolerance = first.uncertainty() + second.uncertainty();
  // Triangle inequalities loosened by the summed uncertainties. Example: d 3, ranges 1 and 1.5,
  // tolerance 0.6: 3 − 0.6 = 2.4 ≤ 2.5 passes.
  require(d - tolerance <= rA + rB && std::abs(rA - rB) <= d + tolerance, Error::inconsistentListenerRanges);
  // a is the distance from the first anchor along the baseline to the chord, and h² is the squared
  // half-chord. In the example, a = (9 + 1 − 2.25) / 6 ≈ 1.29 and h² ≈ −0.67.
  double a = (d * d + rA * rA - rB * rB) / (2 * d);
  double h2 = rA * rA - a * a;
  // h² is an area: circles that miss each other by a gap g within the
  // tolerance give h² of about −r·g, so the tolerance is scaled by the
  // larger range to compare square metres with square metres.
  require(h2 >= -2 * std::max(rA, rB) * std::max(tolerance, 0.01), Error::inconsistentListenerRanges);
  double h = std::sqrt(std::max(h2, 0.0));
  double ex = dx / d, ey = dy / d;
  double bx = first.position.xMeters + a * ex;
  double by = first.position.yMeters + a * ey;
  // The first point is on the left of the direction from the first anchor to the second.
  std::vector<AcousticPoint2D> points{{bx - ey * h, by + ex * h}};
  // Circles meeting within 1 mm of tangency give one candidate.
  if (h > Limits::minimumRangeUncertaintyMeters) points.push_back({bx + ey * h, by - ex * h});
  // The region may remove one candidate or both.
  points = withinRegion(std::move(points), region);
  require(!points.empty(), Error::listenerOutsideSearchRegion);
  // Both intersection points are reflections across the line through the two anchors, so they have
  // the same distances to the anchors and share this residual.
  double residual = weightedResidual(points.front().xMeters, points.front().yMeters, anchors);
  return {std::move(points), residual};
}

// Three or more anchors: the differences of the circle equations against
// the first anchor, solved as weighted 2×2 normal equations, then refined.
Solution leastSquares(const std::vector<Anchor>& anchors, const std::optional<ListenerSearchRegion2D>& region) {
  std::vector<AcousticPoint2D> positions;
  for (const Anchor& anchor : anchors) positions.push_back(anchor.position);
  require(spread(positions) >= Limits::minimumPlanarSpread, Error::degenerateListenerGeometry);

  const Anchor& reference = anchors.front();
  double x0 = reference.position.xMeters, y0 = reference.position.yMeters, r0 = reference.range();
  double sxx = 0, sxy = 0, syy = 0, sxb = 0, syb = 0;
  for (std::size_t i = 1; i < anchors.size(); ++i) {
    double xi = anchors[i].position.xMeters, yi = anchors[i].position.yMeters, ri = anchors[i].range();
    // Subtracting circle i from the reference circle cancels x² and y², leaving the line ax·x +
    // ay·y = b.
    double ax = 2 * (xi - x0);
    double ay = 2 * (yi - y0);
    double b = r0 * r0 - ri * ri + xi * xi + yi * yi - x0 * x0 - y0 * y0;
    // Each row uses both ranges, so it is trusted only as much as the weaker of the two.
    double weight = std::min(reference.weight(), anchors[i].weight());
    sxx += ax * ax * weight;
    sxy += ax * ay * weight;
    syy += ay * ay * weight;
    sxb += ax * b * weight;
    syb += ay * b * weight;
  }
  double det = sxx * syy - sxy * sxy;
  require(std::abs(det) > 1e-9, Error::degenerateListenerGeometry);
  // The linear solution treats the ranges unevenly, so it only seeds the range-space refinement.
  AcousticPoint2D point = refine((sxb * syy - syb * sxy) / det, (syb * sxx - sxb * sxy) / det, anchors);
  // Only the refined point is tested against the region, and it is the sole candidate.
  require(!region || region->contains(point), Error::listenerOutsideSearchRegion);
  return {{point}, weightedResidual(point.xMeters, point.yMeters, anchors)};
}

}  // namespace

void AcousticRoomFrameAnchorEvidence::validate(const Uuid& expectedSessionID,
                                               std::uint64_t expectedPlacementRevision) const {
  // The session is matched before the non-zero check, so a mismatch is reported even when the
  // session is zero.
  require(sessionID == expectedSessionID, Error::invalidObservation);
  require(!sessionID.isNil(), Error::invalidObservation);
  require(placementRevision == expectedPlacementRevision && placementRevision != 0, Error::invalidObservation);
  require(std::isfinite(confidence) && confidence >= 0 && confidence <= 1, Error::invalidObservation);
}

ListenerPositionProposal AdaptiveListenerTrilaterationSolver::solve(
    const AcousticSpeakerGeometryProposal& geometry, const DeviceID& referenceDeviceID,
    const std::vector<AcousticRangeObservation>& observations, const std::optional<ListenerSearchRegion2D>& searchRegion,
    const std::optional<AcousticRoomFrameAnchorEvidence>& anchorEvidence) {
  // Validated first, so the region's own failure wins over any geometry error.
  if (searchRegion) searchRegion->validate();
  if (anchorEvidence) anchorEvidence->validate(geometry.sessionID, geometry.placementRevision);
  AcousticGeometryHandedness handedness =
      anchorEvidence ? anchorEvidence->handedness : AcousticGeometryHandedness::primary;
  std::vector<Anchor> usable = anchors(geometry, referenceDeviceID, observations, handedness);
  // The anchor builder guarantees at least two anchors, so any other count has three or more.
  Solution solution = usable.size() == 2 ? intersect(usable, searchRegion) : leastSquares(usable, searchRegion);

  double weakestQuality = usable.empty() ? 0.0 : usable.front().observation.rangingWeight();
  std::vector<double> uncertainties;
  for (const Anchor& anchor : usable) {
    // The weakest range caps the confidence, whatever the fit.
    weakestQuality = std::min(weakestQuality, anchor.observation.rangingWeight());
    uncertainties.push_back(anchor.uncertainty());
  }
  std::sort(uncertainties.begin(), uncertainties.end());
  // The upper middle uncertainty: one poorly measured range out of two
  // already widens the tolerance.
  double rangeTolerance = std::max(3 * uncertainties[uncertainties.size() / 2], 0.08);
  require(solution.residualMeters <= rangeTolerance, Error::inconsistentListenerRanges);
  // Example: residual 0.02 against tolerance 0.08 gives fit 0.75.
  double fit = detail::clampedToUnit(1.0 - solution.residualMeters / rangeTolerance);
  double confidence = std::min({fit, geometry.confidence, weakestQuality});

  ListenerTrilaterationDisposition disposition = ListenerTrilaterationDisposition::insufficientConfidence;
  // Two candidates need a choice before the evidence matters.
  if (solution.candidates.size() > 1) {
    disposition = ListenerTrilaterationDisposition::requiresCandidateSelection;
  } else if (!anchorEvidence) {
    disposition = ListenerTrilaterationDisposition::requiresRoomFrameAnchor;
  } else if (std::min(confidence, anchorEvidence->confidence) >= Limits::minimumListenerReviewConfidence) {
    disposition = ListenerTrilaterationDisposition::readyForReview;
  }

  std::vector<AcousticPoint2D> mirrored;
  // The layout's baseline is the x axis, so the other mirror image negates y.
  for (const AcousticPoint2D& candidate : solution.candidates) mirrored.push_back({candidate.xMeters, -candidate.yMeters});
  return {geometry.sessionID,
          referenceDeviceID,
          geometry.placementRevision,
          disposition,
          std::move(solution.candidates),
          std::move(mirrored),
          solution.residualMeters,
          confidence};
}

}  // namespace quorvex
