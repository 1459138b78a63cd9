/*
 * Estimates where a listener stands from the times at which one acoustic cue reached several
 * microphones at known 2D positions. localize validates and pairs placements with observations,
 * then takes the highest-quality entry as the reference. It converts every other arrival
 * difference, corrected for input latency, into a path-length difference in meters. With fewer
 * participants than the position minimum, it returns only a direction hint between the reference
 * and one other microphone. Otherwise searchPosition fits a point by grid search and local
 * refinement, and the confidence is the smallest of the geometry, quality, residual and
 * edge-margin scores.
 */
#include "core/localization/listener_acoustic_localizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "platform/failure.h"

namespace quorvex {

namespace {

using E = ListenerAcousticLocalizationError;
using Limits = ListenerAcousticLocalizationLimits;
using Entry = ListenerAcousticLocalizer::Entry;
using RelativeEntry = ListenerAcousticLocalizer::RelativeEntry;

// Two microphones name no closer one within this path difference.
constexpr double directionToleranceMeters = 0.03;
// Misfit at which a position's residual score reaches 0.
constexpr double residualScoreSpanMeters = 0.16;
// With this floor and the span below, a triangle ratio of 0.25 or more scores 1 in geometryScore.
constexpr double smallestTriangleRatio = 0.01;
constexpr double triangleRatioSpan = 0.24;
// Lowest edge score a position inside the region can get, however close it lies to an edge.
constexpr double lowestEdgeScore = 0.4;
// Distance from an edge, as a share of the region, from which a position scores 1.
constexpr double fullEdgeMargin = 0.08;
// Grid indices run from 0 to 40 inclusive, so the coarse search tries 41 × 41 = 1681 points.
constexpr int gridIntervals = 40;
constexpr int refinementPasses = 12;

// The exact difference a − b of two arrival times from other devices, which
// may lie anywhere in the unsigned range: taken between the unsigned values
// so it cannot overflow, then rounded once to double.
double signedDifference(std::uint64_t a, std::uint64_t b) {
  return a >= b ? static_cast<double>(a - b) : -static_cast<double>(b - a);
}

bool contains(const std::vector<DeviceID>& devices, const DeviceID& device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

// Weighted mean squared difference between each relative's predicted path difference (its distance
// minus the distance to the reference) and the observed one. For example, a point 3 m from the
// reference and 4 m from a relative, with 0.9 m observed, has an error of 0.1 and adds weight ×
// 0.01.
double misfit(const AcousticPoint2D& point, const Entry& reference, std::span<const RelativeEntry> relatives,
              double weightSum) {
  double toReference = point.distance(reference.placement.position);
  double sum = 0;
  for (const RelativeEntry& relative : relatives) {
    double error =
        point.distance(relative.entry.placement.position) - toReference - relative.observedPathDifferenceMeters;
    sum += relative.weight * error * error;
  }
  // The caller floors weightSum at minimumWeight, so this division is never by zero.
  return sum / weightSum;
}

}  // namespace

// Scores how far the microphones are from lying on one line: the largest cross product over all
// triples, divided by the squared largest pairwise distance. For example, (0,0), (4,0) and (0,1)
// give 4 / 17 ≈ 0.235, which scores about 0.94.
double ListenerAcousticLocalizer::geometryScore(std::span<const AcousticPoint2D> positions) {
  double largestDistance = 0;
  double largestCross = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    for (std::size_t j = i + 1; j < positions.size(); ++j) {
      largestDistance = std::max(largestDistance, positions[i].distance(positions[j]));
      for (std::size_t k = j + 1; k < positions.size(); ++k) {
        double ux = positions[j].xMeters - positions[i].xMeters;
        double uy = positions[j].yMeters - positions[i].yMeters;
        double vx = positions[k].xMeters - positions[i].xMeters;
        double vy = positions[k].yMeters - positions[i].yMeters;
        largestCross = std::max(largestCross, std::abs(ux * vy - uy * vx));
      }
    }
  }
  // Zero only when every position coincides, which also covers a list of fewer than two positions.
  require(largestDistance != 0, E::ambiguousMicrophoneGeometry);
  double ratio = largestCross / (largestDistance * largestDistance);
  // Nearly collinear layouts are refused, because hyperbolas from such layouts intersect
  // ambiguously.
  require(ratio >= smallestTriangleRatio, E::ambiguousMicrophoneGeometry);
  return std::clamp((ratio - smallestTriangleRatio) / triangleRatioSpan, 0.0, 1.0);
}

// Searches the region on a coarse grid, then moves the best grid point among its eight neighbours
// at a shrinking step.
ListenerAcousticLocalizer::SearchResult ListenerAcousticLocalizer::searchPosition(
    const ListenerSearchRegion2D& region, const Entry& reference, std::span<const RelativeEntry> relatives) {
  double weightSum = 0;
  for (const RelativeEntry& relative : relatives) weightSum += relative.weight;
  weightSum = std::max(weightSum, Limits::minimumWeight);
  double width = region.width();
  double height = region.height();

  // Starting point only; the first finite grid cost replaces it.
  AcousticPoint2D best{region.minimumX + width / 2, region.minimumY + height / 2};
  double bestCost = std::numeric_limits<double>::infinity();
  for (int i = 0; i <= gridIntervals; ++i) {
    for (int j = 0; j <= gridIntervals; ++j) {
      // Both region edges are included, since i and j reach gridIntervals.
      AcousticPoint2D point{region.minimumX + width * i / gridIntervals,
                            region.minimumY + height * j / gridIntervals};
      double cost = misfit(point, reference, relatives, weightSum);
      if (cost < bestCost) {
        best = point;
        bestCost = cost;
      }
    }
  }

  // One grid spacing along the longer side, e.g. 0.2 m for an 8 m by 5 m region; twelve passes
  // without improvement shrink it to 0.2 / 4096.
  double step = std::max(width, height) / gridIntervals;
  for (int pass = 0; pass < refinementPasses; ++pass) {
    bool improved = false;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        if (dx == 0 && dy == 0) continue;
        // An improvement moves the search at once: the pass's remaining
        // neighbours are taken around the new best point.
        AcousticPoint2D candidate{std::clamp(best.xMeters + step * dx, region.minimumX, region.maximumX),
                                  std::clamp(best.yMeters + step * dy, region.minimumY, region.maximumY)};
        double cost = misfit(candidate, reference, relatives, weightSum);
        if (cost < bestCost) {
          best = candidate;
          bestCost = cost;
          improved = true;
        }
      }
    }
    // The step stays the same after an improving pass and halves only when no neighbour helped.
    if (!improved) step /= 2;
  }
  // The residual is the root of the weighted mean squared error, so it is in meters.
  return {best.xMeters, best.yMeters, std::sqrt(bestCost)};
}

double ListenerAcousticLocalizer::edgeMarginScore(double x, double y, const ListenerSearchRegion2D& region) {
  double width = region.width();
  double height = region.height();
  // Each distance to an edge is divided by the region's extent along that axis. For example, a
  // margin of 0.04 scores 0.5, a margin of 0.02 scores 0.25 raised to 0.4, and a margin of 0.08 or
  // more scores 1.
  double margin = std::min({(x - region.minimumX) / width, (region.maximumX - x) / width,
                            (y - region.minimumY) / height, (region.maximumY - y) / height});
  return std::min(std::max(margin / fullEdgeMargin, lowestEdgeScore), 1.0);
}

ListenerLocalizationEstimate ListenerAcousticLocalizer::localize(
    const ListenerLocalizationRequest& request, const std::vector<ListenerMicrophonePlacement>& placements,
    const std::vector<ListenerArrivalObservation>& observations) {
  request.validate();
  std::size_t count = placements.size();
  // Every microphone needs exactly one observation, so the two lists must be equally long.
  require(count >= static_cast<std::size_t>(Limits::minimumParticipantCount) &&
              count <= static_cast<std::size_t>(Limits::maximumParticipantCount) && observations.size() == count,
          E::invalidParticipantCount);

  std::vector<DeviceID> placed;
  for (const ListenerMicrophonePlacement& placement : placements) {
    placement.validate();
    require(!contains(placed, placement.deviceID), E::duplicateParticipant);
    placed.push_back(placement.deviceID);
  }
  std::vector<DeviceID> observed;
  for (const ListenerArrivalObservation& observation : observations) {
    observation.validate();
    // Observations from another session or challenge timed a different cue.
    require(observation.sessionID == request.sessionID && observation.challengeID == request.challengeID,
            E::invalidIdentifier);
    require(!contains(observed, observation.microphoneID), E::duplicateParticipant);
    observed.push_back(observation.microphoneID);
  }
  // Both lists are free of repeats and equally long, so one inclusion makes them one set.
  for (const DeviceID& device : placed) require(contains(observed, device), E::participantMismatch);

  std::vector<Entry> entries;
  entries.reserve(count);
  for (const ListenerMicrophonePlacement& placement : placements) {
    // The find always succeeds, because the inclusion check above proved that both lists name the
    // same devices.
    const ListenerArrivalObservation& observation = observations[static_cast<std::size_t>(
        std::find(observed.begin(), observed.end(), placement.deviceID) - observed.begin())];
    // An observation taken against an older placement would be solved with the wrong position.
    require(observation.placementRevision == placement.placementRevision, E::stalePlacementRevision);
    entries.push_back({placement, observation, listenerObservationQuality(observation)});
  }

  // The highest quality wins, and on ties the first one does.
  std::size_t referenceIndex = 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (entries[i].quality > entries[referenceIndex].quality) referenceIndex = i;
  }
  const Entry& reference = entries[referenceIndex];

  std::vector<RelativeEntry> relatives;
  relatives.reserve(count - 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (i == referenceIndex) continue;
    const Entry& entry = entries[i];
    // The unsigned timestamps are differenced exactly, then converted from nanoseconds to seconds.
    double arrivalDifferenceSeconds = signedDifference(entry.observation.arrivalMasterTimeNanoseconds,
                                                       reference.observation.arrivalMasterTimeNanoseconds) /
                                      1e9;
    // Only the observations' latencies enter: they belong to the capture
    // that timed the cue.
    double latencyDifferenceSeconds =
        (entry.observation.inputLatencyMilliseconds - reference.observation.inputLatencyMilliseconds) / 1000;
    // A positive value means the entry's path is longer than the reference's. For example, a 2 ms
    // arrival gap with a 0.5 ms latency gap gives 1.5 ms times the speed of sound.
    double pathDifference =
        (arrivalDifferenceSeconds - latencyDifferenceSeconds) * SpatialPositioningLimits::speedOfSoundMetersPerSecond;
    double baseline = entry.placement.position.distance(reference.placement.position);
    // No listener can be farther from one microphone than from another by
    // more than their distance apart.
    require(std::abs(pathDifference) <= baseline + Limits::arrivalDifferenceToleranceMeters,
            E::impossibleArrivalDifference);
    // Each weight is the weaker quality of the pair, floored so that no relative drops out
    // entirely.
    relatives.push_back(
        {entry, pathDifference, std::max(std::min(reference.quality, entry.quality), Limits::minimumWeight)});
  }

  // The estimate starts as a direction hint; the position path overwrites the disposition.
  ListenerLocalizationEstimate estimate{request.sessionID, request.challengeID,
                                        ListenerLocalizationDisposition::directionalHintOnly, placed};
  // Only the reference and the first relative are used here.
  if (count < static_cast<std::size_t>(Limits::minimumPositionParticipantCount)) {
    const RelativeEntry& other = relatives.front();
    double pathDifference = other.observedPathDifferenceMeters;
    std::optional<DeviceID> closer;
    // A positive difference means the other microphone heard the cue later, so the reference is
    // closer; within 3 cm, no microphone is named.
    if (std::abs(pathDifference) > directionToleranceMeters) {
      closer = pathDifference > 0 ? reference.placement.deviceID : other.entry.placement.deviceID;
    }
    double baseline = other.entry.placement.position.distance(reference.placement.position);
    if (baseline <= Limits::minimumWeight) baseline = Limits::minimumWeight;
    // The confidence rises from 0.5 with no difference to 1 when the difference reaches the
    // baseline; for example, 0.3 m over 1.2 m gives 0.625.
    double directionConfidence = 0.5 + 0.5 * std::min(std::abs(pathDifference) / baseline, 1.0);
    estimate.directionHint =
        ListenerDirectionHint{reference.placement.deviceID, other.entry.placement.deviceID, closer, pathDifference};
    estimate.confidence = std::min({directionConfidence, reference.quality, other.entry.quality});
    return estimate;
  }

  std::vector<AcousticPoint2D> positions;
  positions.reserve(count);
  for (const Entry& entry : entries) positions.push_back(entry.placement.position);
  // This throws for coincident or nearly collinear microphones before any search runs.
  double geometry = geometryScore(positions);
  SearchResult found = searchPosition(request.searchRegion, reference, relatives);
  // For example, a residual of 0.04 m scores 0.75, and one of 0.16 m or more scores 0.
  double residualScore = std::max(std::min(1 - found.residualMeters / residualScoreSpanMeters, 1.0), 0.0);
  double edgeScore = edgeMarginScore(found.xMeters, found.yMeters, request.searchRegion);
  double smallestQuality = std::numeric_limits<double>::infinity();
  for (const Entry& entry : entries) smallestQuality = std::min(smallestQuality, entry.quality);
  double confidence = std::min({geometry, smallestQuality, residualScore, edgeScore});
  // Both thresholds must hold, so a confident fit with a large residual still needs more evidence.
  bool ready = confidence >= Limits::minimumReviewConfidence &&
               found.residualMeters <= Limits::maximumReviewResidualMeters;

  estimate.disposition = ready ? ListenerLocalizationDisposition::readyForGeometryReview
                               : ListenerLocalizationDisposition::insufficientConfidence;
  estimate.position = AcousticPoint2D{found.xMeters, found.yMeters};
  estimate.residualMeters = found.residualMeters;
  estimate.confidence = confidence;
  // Compensation requires both a ready estimate and the request's permission.
  estimate.automaticGeometryCompensationAllowed = ready && request.allowsAutomaticGeometryCompensation;
  return estimate;
}

}  // namespace quorvex
