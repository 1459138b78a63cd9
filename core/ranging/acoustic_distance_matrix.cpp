/*
 * Turns the exchanges of one ranging session into one fused distance per device pair, then finds
 * the order along a line that best explains those distances. build gives each exchange a range
 * estimate and files it under its unordered pair. It splits each pair's estimates by direction,
 * takes a robust mean per direction, and records the mean of the two only if they agree. solve
 * scores one orientation of every device order with normalizedFitError and sorts by error,
 * breaking ties by UUID text. It accepts the best order only if it fits well and clearly beats the
 * runner-up.
 */
#include "core/ranging/acoustic_distance_matrix.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/acoustic/acoustic_median.h"
#include "core/ranging/ranging_checks.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticPairDistance)
QV_RECORD_JSON(AcousticDistanceMatrix)
QV_RECORD_JSON(AcousticOrderSolution)

namespace {

using PositioningError = SpatialPositioningError;
using PositioningLimits = SpatialPositioningLimits;

// An unordered device pair; `first` has the lower upper-case UUID text.
struct SpatialPairKey {
  DeviceID first;
  DeviceID second;

  // Sorting the two IDs by text makes (A,B) and (B,A) equal, so an exchange counts toward its pair
  // whichever side initiated it.
  SpatialPairKey(const DeviceID& one, const DeviceID& other) : first(one), second(other) {
    if (other.rawValue.toString() < one.rawValue.toString()) std::swap(first, second);
  }
  friend bool operator==(const SpatialPairKey&, const SpatialPairKey&) = default;
};

// Both build and solve use these checks, so a matrix handed to solve directly is held to the same
// participant rules as one built here.
void validateSpatialParticipants(const Uuid& sessionID, const std::vector<DeviceID>& participantIDs) {
  require(!sessionID.isNil(), PositioningError::invalidSessionID);
  auto count = static_cast<std::int64_t>(participantIDs.size());
  require(count >= PositioningLimits::minimumParticipantCount && count <= PositioningLimits::maximumParticipantCount,
          PositioningError::invalidParticipantCount);
  for (auto it = participantIDs.begin(); it != participantIDs.end(); ++it) {
    // The search covers only the devices before this one, so it ends at this device exactly when
    // the device has not appeared earlier.
    require(std::find(participantIDs.begin(), it, *it) == it, PositioningError::duplicateParticipant);
  }
  for (const DeviceID& participant : participantIDs) {
    require(!participant.rawValue.isNil(), PositioningError::unknownParticipant);
  }
}

struct DirectionStatistics {
  double distanceMeters;
  double confidence;
};

// A robust mean of one direction's estimates: those farther from the median
// than 3.5 median absolute deviations (4 cm at least) are dropped, the rest
// weighted by confidence. Never called with fewer than two estimates.
DirectionStatistics directionStatistics(const std::vector<AcousticRangeEstimate>& estimates) {
  // Example: distances 1.00, 1.02 and 1.50 have median 1.02 and deviations 0.02, 0 and 0.48. The
  // deviations' median is 0.02, so the threshold is max(0.07, 0.04) = 0.07, and 1.50 is dropped.
  std::vector<double> distances;
  for (const auto& estimate : estimates) distances.push_back(estimate.distanceMeters);
  double middle = median(distances);
  std::vector<double> deviations;
  for (double distance : distances) deviations.push_back(std::abs(distance - middle));
  // The 4 cm floor stops tightly clustered estimates, whose median deviation is near zero, from
  // rejecting one another.
  double threshold = std::max(3.5 * median(deviations), 0.04);

  double weightedSum = 0, weightSum = 0, confidenceSum = 0;
  std::size_t inliers = 0;
  for (const auto& estimate : estimates) {
    // The test is written as a negated <=, so a NaN distance is treated as an outlier.
    if (!(std::abs(estimate.distanceMeters - middle) <= threshold)) continue;
    // The 0.001 floor keeps a zero-confidence inlier from adding nothing to weightSum.
    double weight = estimate.confidence > 0.001 ? estimate.confidence : 0.001;
    weightedSum += weight * estimate.distanceMeters;
    weightSum += weight;
    confidenceSum += estimate.confidence;
    ++inliers;
  }
  double inlierShare = static_cast<double>(inliers) / static_cast<double>(estimates.size());
  // The inliers' mean confidence is scaled by the share that was kept. Example: inliers averaging
  // 0.9 with 2 of 3 kept give 0.9 × 2/3 = 0.6.
  return {weightedSum / weightSum, detail::clampedToUnit(confidenceSum / static_cast<double>(inliers) * inlierShare)};
}

// Lexicographic order of two device sequences by their UUID texts.
bool textuallyBefore(const std::vector<DeviceID>& a, const std::vector<DeviceID>& b) {
  // Used only to break ties between orders whose errors are equal.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const DeviceID& x, const DeviceID& y) {
                                        return x.rawValue.toString() < y.rawValue.toString();
                                      });
}

// For each element in turn: that element first, followed by every
// permutation of the remaining ones in their order.
std::vector<std::vector<DeviceID>> permutations(const std::vector<DeviceID>& devices) {
  // Returns n! sequences, and the first one is the input in its own order. An input with fewer
  // than two devices is returned unchanged as the only sequence.
  if (devices.size() < 2) return {devices};
  std::vector<std::vector<DeviceID>> result;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    std::vector<DeviceID> rest = devices;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& tail : permutations(rest)) {
      tail.insert(tail.begin(), devices[i]);
      result.push_back(std::move(tail));
    }
  }
  return result;
}

}  // namespace

// Example: order A,B,C with AB = 1, BC = 1 and AC = 2.1 places the devices at 0, 1 and 2. Only AC
// misses, by 0.1/2.1 ≈ 0.048. With equal weights the result is sqrt(0.048²/3) ≈ 0.027.
double AcousticLinearOrderSolver::normalizedFitError(const std::vector<DeviceID>& order, const AcousticDistanceMatrix& matrix) {
  std::vector<std::pair<DeviceID, double>> positions;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0) {
      positions.emplace_back(order[i], 0.0);
      continue;
    }
    // Only neighbouring pairs decide positions; the pairs between non-neighbours only test them.
    const AcousticPairDistance* neighbours = matrix.pair(order[i], order[i - 1]);
    require(neighbours != nullptr, PositioningError::incompleteDistanceMatrix);
    positions.emplace_back(order[i], positions.back().second + neighbours->distanceMeters);
  }
  auto positionOf = [&](const DeviceID& device) -> const double* {
    for (const auto& [id, position] : positions) {
      if (id == device) return &position;
    }
    return nullptr;
  };
  double weightedSquares = 0, weightSum = 0;
  for (const AcousticPairDistance& pair : matrix.pairs) {
    const double* first = positionOf(pair.firstID);
    const double* second = positionOf(pair.secondID);
    require(first != nullptr && second != nullptr && pair.distanceMeters > 0,
            PositioningError::incompleteDistanceMatrix);
    // The 0.1 m floor keeps short pairs from dominating. Example: a 5 cm pair that is 1 cm off
    // scores 0.01/0.1 = 0.1 rather than 0.2.
    double residual = std::abs(std::abs(*second - *first) - pair.distanceMeters) / std::max(pair.distanceMeters, 0.1);
    // The 0.05 floor keeps a zero-confidence pair in the score rather than ignoring it.
    double weight = std::max(pair.confidence, 0.05);
    weightedSquares += weight * residual * residual;
    weightSum += weight;
  }
  return std::sqrt(weightedSquares / weightSum);
}

namespace {

struct ScoredOrder {
  std::vector<DeviceID> order;
  double error;
};

// Errors within 1e-12 of each other tie, and ties go by the UUID texts.
bool precedes(const ScoredOrder& a, const ScoredOrder& b) {
  if (std::abs(a.error - b.error) > 1e-12) return a.error < b.error;
  return textuallyBefore(a.order, b.order);
}

}  // namespace

// A linear scan that returns the first stored pair matching in either orientation.
const AcousticPairDistance* AcousticDistanceMatrix::pair(const DeviceID& one, const DeviceID& other) const {
  for (const AcousticPairDistance& candidate : pairs) {
    if ((candidate.firstID == one && candidate.secondID == other) ||
        (candidate.firstID == other && candidate.secondID == one)) {
      return &candidate;
    }
  }
  return nullptr;
}

AcousticDistanceMatrix AcousticDistanceMatrixBuilder::build(const Uuid& sessionID,
                                                            const std::vector<DeviceID>& participantIDs,
                                                            const std::vector<BidirectionalAcousticExchange>& exchanges) {
  validateSpatialParticipants(sessionID, participantIDs);
  // The exchange count is checked before any exchange is validated or estimated.
  require(exchanges.size() <= static_cast<std::size_t>(PositioningLimits::maximumExchangeCount),
          PositioningError::tooManyExchanges);

  std::vector<std::pair<SpatialPairKey, std::vector<AcousticRangeEstimate>>> estimatesByPair;
  std::vector<Uuid> challenges;
  // Exchanges are processed in input order, so the first bad exchange decides which error is
  // thrown.
  for (const BidirectionalAcousticExchange& exchange : exchanges) {
    exchange.validate();
    require(exchange.sessionID == sessionID, PositioningError::invalidSessionID);
    require(detail::contains(participantIDs, exchange.initiatorID), PositioningError::unknownParticipant);
    require(detail::contains(participantIDs, exchange.responderID), PositioningError::unknownParticipant);
    // A challenge may appear in at most one exchange, so each challenge contributes a single
    // estimate.
    require(std::find(challenges.begin(), challenges.end(), exchange.challengeID) == challenges.end(),
            PositioningError::duplicateChallenge);
    challenges.push_back(exchange.challengeID);
    AcousticRangeEstimate estimate = AcousticRangingEstimator::estimate(exchange);
    SpatialPairKey key(exchange.initiatorID, exchange.responderID);
    auto entry = std::find_if(estimatesByPair.begin(), estimatesByPair.end(),
                              [&](const auto& item) { return item.first == key; });
    if (entry == estimatesByPair.end()) {
      estimatesByPair.emplace_back(key, std::vector<AcousticRangeEstimate>{estimate});
    } else {
      entry->second.push_back(estimate);
    }
  }

  // The confidence starts at 0 and is set only after every pair has been computed.
  AcousticDistanceMatrix matrix{sessionID, participantIDs, {}, 0};
  // Pairs are emitted in participant-index order, so firstID is the earlier participant, not the
  // lower UUID text used by the key.
  for (std::size_t i = 0; i < participantIDs.size(); ++i) {
    for (std::size_t j = i + 1; j < participantIDs.size(); ++j) {
      const DeviceID& first = participantIDs[i];
      const DeviceID& second = participantIDs[j];
      SpatialPairKey key(first, second);
      auto entry = std::find_if(estimatesByPair.begin(), estimatesByPair.end(),
                                [&](const auto& item) { return item.first == key; });
      require(entry != estimatesByPair.end(), PositioningError::incompleteDistanceMatrix);
      std::vector<AcousticRangeEstimate> forward, reverse;
      for (const auto& estimate : entry->second) {
        (estimate.initiatorID == first ? forward : reverse).push_back(estimate);
      }
      constexpr auto least = static_cast<std::size_t>(PositioningLimits::minimumSamplesPerDirection);
      require(forward.size() >= least && reverse.size() >= least, PositioningError::missingBidirectionalSamples);
      DirectionStatistics there = directionStatistics(forward);
      DirectionStatistics back = directionStatistics(reverse);
      // Example: directions of 2.0 and 2.3 m give a mean of 2.15, a difference of 0.3 and a
      // tolerance of max(0.5375, 0.2) = 0.5375. That passes with agreement 1 − 0.3/0.5375 ≈ 0.44.
      double mean = (there.distanceMeters + back.distanceMeters) * 0.5;
      double difference = std::abs(there.distanceMeters - back.distanceMeters);
      double tolerance = std::max(mean * 0.25, 0.2);
      require(difference <= tolerance, PositioningError::inconsistentBidirectionalRange);
      double agreement = detail::clampedToUnit(1.0 - difference / tolerance);
      // The geometric mean of the two direction confidences lets one weak direction pull the pair
      // down. Example: 0.44 × sqrt(0.8 × 0.8) ≈ 0.35.
      double confidence = detail::clampedToUnit(agreement * std::sqrt(there.confidence * back.confidence));
      matrix.pairs.push_back(
          {first, second, mean, confidence, static_cast<std::int64_t>(forward.size() + reverse.size())});
    }
  }
  matrix.confidence = matrix.pairs.front().confidence;
  for (const AcousticPairDistance& pair : matrix.pairs) matrix.confidence = std::min(matrix.confidence, pair.confidence);
  return matrix;
}

AcousticOrderSolution AcousticLinearOrderSolver::solve(const AcousticDistanceMatrix& matrix) {
  validateSpatialParticipants(matrix.sessionID, matrix.participantIDs);
  std::size_t n = matrix.participantIDs.size();
  // Every participant pair must be present, e.g. six pairs for four participants.
  require(matrix.pairs.size() == n * (n - 1) / 2, PositioningError::incompleteDistanceMatrix);

  // One orientation of each line: its first device's text sorts before its last's.
  std::vector<ScoredOrder> candidates;
  for (auto& order : permutations(matrix.participantIDs)) {
    // Example: three devices give six orders, and this test keeps three of them.
    if (!(order.front().rawValue.toString() < order.back().rawValue.toString())) continue;
    double error = normalizedFitError(order, matrix);
    candidates.push_back({std::move(order), error});
  }
  // At most twelve candidates; an insertion sort keeps the tolerant order
  // well defined where a library sort would need a strict weak ordering.
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    for (std::size_t j = i; j > 0 && precedes(candidates[j], candidates[j - 1]); --j) {
      std::swap(candidates[j], candidates[j - 1]);
    }
  }

  const ScoredOrder& best = candidates.front();
  // The same 0.3 scales the confidence below. Example: an error of 0.06 gives 1 − 0.2 = 0.8 before
  // the matrix confidence caps it.
  require(best.error <= 0.3, PositioningError::ambiguousTopology);
  // Example: with a best error of 0.05, the runner-up must exceed 0.085, or the distances cannot
  // tell the two orders apart.
  require(candidates.size() == 1 || candidates[1].error > best.error + 0.035, PositioningError::ambiguousTopology);
  double confidence = std::min(detail::clampedToUnit(1.0 - best.error / 0.3), matrix.confidence);
  // The reverse is the orientation that candidate filtering skipped, since distances fit both
  // equally.
  std::vector<DeviceID> mirrored(best.order.rbegin(), best.order.rend());
  return {best.order, std::move(mirrored), best.error, confidence};
}

}  // namespace quorvex
