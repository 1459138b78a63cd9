/*
 * Lays out two to four devices in a plane from a distance matrix and rates the result. solve takes
 * the longest pair as the baseline, with its first device at the origin and its second on the
 * positive x axis. It computes each other device's x and |y| from its distances to those two, and
 * candidates expands the sign choices for y into full layouts. Layouts are ranked by
 * normalizedResidual, with canonicalKey breaking ties. The best must fit and stand clear of the
 * runner-up, and its confidence is the least of the matrix, pair, residual and geometry scores.
 */
#include "core/ranging/acoustic_speaker_geometry_solver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/codec/finite_range.h"
#include "core/ranging/ranging_checks.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

using Error = AdaptiveAcousticGeometryError;
using Limits = AdaptiveAcousticGeometryLimits;
using Layout = std::vector<std::pair<DeviceID, AcousticPoint2D>>;

// Scores closer than this are equal; text keys then decide.
constexpr double tieWindow = 1e-12;
// A device closer to the baseline than this sits on it.
constexpr double offBaselineMeters = 0.001;

// A non-baseline device placed relative to the baseline, its side not yet chosen.
struct CoordinateMagnitude {
  DeviceID deviceID;
  double xMeters;
  double absoluteYMeters;
};

// key holds canonicalKey of positions and serves both to drop duplicate layouts and to order ties.
struct Candidate {
  Layout positions;
  double residual;
  std::string key;
};

// An orientation-free text of the pair, used to detect repeated pairs and to break ties between
// equal lengths.
std::string pairKey(const AcousticPairDistance& pair) {
  std::string first = pair.firstID.rawValue.toString();
  std::string second = pair.secondID.rawValue.toString();
  if (second < first) std::swap(first, second);
  return first + "|" + second;
}

// Returns null for a device that is not in the layout; normalizedResidual then scores the layout
// as infinite.
const AcousticPoint2D* positionIn(const Layout& layout, const DeviceID& device) {
  for (const auto& [id, position] : layout) {
    if (id == device) return &position;
  }
  return nullptr;
}

// Insertion sort: stable, and well defined for the tolerant comparisons
// below, which are not strict weak orderings. The lists hold at most six.
template <class T, class Before>
void sortStably(std::vector<T>& items, Before before) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
  }
}

// Applies this solver's own shape rules under its own error type, and adds range checks on every
// distance, confidence and sample count.
void validatedDistances(const AcousticDistanceMatrix& matrix, std::uint64_t placementRevision) {
  require(!matrix.sessionID.isNil(), Error::invalidDistanceMatrix);
  require(placementRevision != 0, Error::invalidDistanceMatrix);
  require(isFiniteWithin(matrix.confidence, 0, 1), Error::invalidDistanceMatrix);
  const auto& participants = matrix.participantIDs;
  std::size_t n = participants.size();
  require(n >= 2 && n <= 4, Error::invalidDistanceMatrix);
  for (auto it = participants.begin(); it != participants.end(); ++it) {
    require(std::find(participants.begin(), it, *it) == it, Error::invalidDistanceMatrix);
  }
  for (const DeviceID& participant : participants) require(!participant.rawValue.isNil(), Error::invalidDistanceMatrix);
  // This count, together with the distinct keys and membership checks below, makes every
  // participant pair appear exactly once.
  require(matrix.pairs.size() == n * (n - 1) / 2, Error::incompleteDistanceMatrix);

  auto isParticipant = [&](const DeviceID& device) {
    return std::find(participants.begin(), participants.end(), device) != participants.end();
  };
  std::vector<std::string> keys;
  for (const AcousticPairDistance& pair : matrix.pairs) {
    std::string key = pairKey(pair);
    require(isParticipant(pair.firstID) && isParticipant(pair.secondID) && pair.firstID != pair.secondID &&
                isFiniteWithin(pair.distanceMeters, SpatialPositioningLimits::minimumDistanceMeters,
                         SpatialPositioningLimits::maximumDistanceMeters) &&
                isFiniteWithin(pair.confidence, 0, 1) && pair.sampleCount >= 1 &&
                std::find(keys.begin(), keys.end(), key) == keys.end(),
            Error::invalidDistanceMatrix);
    keys.push_back(std::move(key));
  }
}

// Each pair's error relative to its distance (10 cm at least), weighted by
// its confidence (0.05 at least); infinite when a pair's device has no place.
double normalizedResidual(const Layout& layout, const AcousticDistanceMatrix& matrix) {
  if (matrix.pairs.empty()) return 0;
  double weightedSquares = 0, weightSum = 0;
  for (const AcousticPairDistance& pair : matrix.pairs) {
    const AcousticPoint2D* first = positionIn(layout, pair.firstID);
    const AcousticPoint2D* second = positionIn(layout, pair.secondID);
    if (first == nullptr || second == nullptr) return std::numeric_limits<double>::infinity();
    double length = std::hypot(second->xMeters - first->xMeters, second->yMeters - first->yMeters);
    // The error is signed, but squaring makes over- and under-length count alike. Example: a 1 m
    // pair laid out at 1.05 m gives 0.05.
    double error = (length - pair.distanceMeters) / std::max(pair.distanceMeters, 0.1);
    double weight = std::max(pair.confidence, 0.05);
    weightedSquares += weight * error * error;
    weightSum += weight;
  }
  // The 0.05 floor on the divisor matches the weight floor, so a single pair never divides by
  // less.
  return std::sqrt(weightedSquares / std::max(weightSum, 0.05));
}

// Twice the largest triangle's area over the squared baseline length.
double spread(const Layout& layout, double baselineMeters) {
  double largest = 0;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    for (std::size_t j = i + 1; j < layout.size(); ++j) {
      for (std::size_t k = j + 1; k < layout.size(); ++k) {
        const AcousticPoint2D& pi = layout[i].second;
        const AcousticPoint2D& pj = layout[j].second;
        const AcousticPoint2D& pk = layout[k].second;
        double cross = (pj.xMeters - pi.xMeters) * (pk.yMeters - pi.yMeters) -
                       (pj.yMeters - pi.yMeters) * (pk.xMeters - pi.xMeters);
        largest = std::max(largest, std::abs(cross));
      }
    }
  }
  // The 1e-6 floor keeps a near-zero baseline from dividing by zero.
  return largest / std::max(baselineMeters * baselineMeters, 1e-6);
}

// Every choice of sides for the devices off the baseline, except that the
// first of them clearly off it stays on the positive side: its reflection is
// the mirrored layout. Choices that land on the same positions count once.
std::vector<Candidate> candidates(const DeviceID& origin, const DeviceID& axis,
                                  const std::vector<CoordinateMagnitude>& magnitudes,
                                  const AcousticDistanceMatrix& matrix, double baselineMeters) {
  std::vector<Candidate> result;
  auto append = [&](Layout layout) {
    std::string key = AcousticSpeakerGeometrySolver::canonicalKey(layout);
    for (const Candidate& earlier : result) {
      // Devices on the baseline get y = 0 for either bit, so masks that differ only in those bits
      // produce the same key and are kept once.
      if (earlier.key == key) return;
    }
    double residual = normalizedResidual(layout, matrix);
    result.push_back({std::move(layout), residual, std::move(key)});
  };
  Layout baseline{{origin, {0, 0}}, {axis, {baselineMeters, 0}}};
  if (magnitudes.empty()) {
    append(baseline);
    return result;
  }
  // With no device clearly off the baseline, every mask gives the same layout and only one
  // candidate remains.
  std::optional<std::size_t> reference;
  for (std::size_t i = 0; i < magnitudes.size(); ++i) {
    if (magnitudes[i].absoluteYMeters > offBaselineMeters) {
      reference = i;
      break;
    }
  }
  // Participants are capped at four, so there are at most two magnitudes and at most four masks.
  // Excluding the reference bit leaves two.
  for (std::uint32_t mask = 0; mask < (1u << magnitudes.size()); ++mask) {
    if (reference && ((mask >> *reference) & 1u)) continue;
    Layout layout = baseline;
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
      const CoordinateMagnitude& magnitude = magnitudes[i];
      double y = 0;
      if (magnitude.absoluteYMeters > offBaselineMeters) {
        y = ((mask >> i) & 1u) ? -magnitude.absoluteYMeters : magnitude.absoluteYMeters;
      }
      layout.emplace_back(magnitude.deviceID, AcousticPoint2D{magnitude.xMeters, y});
    }
    append(std::move(layout));
  }
  return result;
}

}  // namespace

std::string AcousticSpeakerGeometrySolver::canonicalKey(const Layout& layout) {
  std::vector<std::pair<std::string, AcousticPoint2D>> entries;
  for (const auto& [device, position] : layout) entries.emplace_back(device.rawValue.toString(), position);
  // The stable sort orders entries by device text, so the key does not depend on the order of the
  // layout.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // "%+.8f" without the C library's locale: to_chars never groups digits
  // or writes a decimal comma.
  auto appendCoordinate = [](std::string& out, double value) {
    // Fixed notation of the largest double needs about 309 digits before the point, so 400 bytes
    // hold any finite value with eight decimals.
    char digits[400];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 8);
    // On a conversion error nothing is copied, and the coordinate is written as a lone '+'.
    if (error != std::errc{}) end = digits;
    // Example: 1.5 becomes "+1.50000000" and −0.25 becomes "-0.25000000".
    if (end == digits || digits[0] != '-') out += '+';
    out.append(digits, end);
  };
  std::string key;
  for (const auto& [text, position] : entries) {
    if (!key.empty()) key += '|';
    key += text;
    key += ':';
    appendCoordinate(key, position.xMeters);
    key += ':';
    appendCoordinate(key, position.yMeters);
  }
  return key;
}

AcousticSpeakerGeometryProposal AcousticSpeakerGeometrySolver::solve(const AcousticDistanceMatrix& matrix,
                                                                     std::uint64_t placementRevision) {
  validatedDistances(matrix, placementRevision);

  // The copy is sorted longest first, with pairKey breaking ties, so the choice of baseline does
  // not depend on the order in which the matrix lists its pairs.
  std::vector<AcousticPairDistance> byLength = matrix.pairs;
  sortStably(byLength, [](const AcousticPairDistance& a, const AcousticPairDistance& b) {
    if (std::abs(a.distanceMeters - b.distanceMeters) > tieWindow) return a.distanceMeters > b.distanceMeters;
    return pairKey(a) < pairKey(b);
  });
  require(!byLength.empty(), Error::incompleteDistanceMatrix);
  // The origin is the pair's stored firstID, which fixes which end of the baseline sits at 0.
  const DeviceID origin = byLength.front().firstID;
  const DeviceID axis = byLength.front().secondID;
  const double baseline = byLength.front().distanceMeters;

  std::vector<CoordinateMagnitude> magnitudes;
  for (const DeviceID& device : matrix.participantIDs) {
    if (device == origin || device == axis) continue;
    const AcousticPairDistance* toOrigin = matrix.pair(device, origin);
    const AcousticPairDistance* toAxis = matrix.pair(device, axis);
    require(toOrigin != nullptr && toAxis != nullptr, Error::incompleteDistanceMatrix);
    double dA = toOrigin->distanceMeters;
    double dB = toAxis->distanceMeters;
    // Law of cosines. Example: a baseline of 4 with dA = 3 and dB = 5 gives x = (16 + 9 − 25)/8 =
    // 0 and q = 9, which places the device at (0, ±3).
    double x = (baseline * baseline + dA * dA - dB * dB) / (2 * baseline);
    // q is the square of the device's distance from the baseline.
    double q = dA * dA - x * x;
    // The triangle inequality may fail by 1 % of the squared baseline, or by
    // 0.0025 m² on a short one; within that the device lies on the baseline.
    double tolerance = std::max(Limits::minimumPlanarSpread * baseline * baseline, 0.0025);
    require(q >= -tolerance, Error::inconsistentSpeakerGeometry);
    // A negative q within the tolerance is treated as 0, which puts the device on the baseline.
    magnitudes.push_back({device, x, q > 0 ? std::sqrt(q) : 0.0});
  }

  std::vector<Candidate> layouts = candidates(origin, axis, magnitudes, matrix, baseline);
  sortStably(layouts, [](const Candidate& a, const Candidate& b) {
    if (std::abs(a.residual - b.residual) > tieWindow) return a.residual < b.residual;
    return a.key < b.key;
  });
  require(!layouts.empty() && layouts.front().residual <= Limits::maximumSpeakerGeometryResidual,
          Error::inconsistentSpeakerGeometry);
  const Candidate& best = layouts.front();
  // Layouts that fit almost equally well, such as one device flipped to the other side, leave its
  // side undecided.
  require(layouts.size() < 2 || !(layouts[1].residual <= best.residual + Limits::speakerGeometryAmbiguityMargin),
          Error::ambiguousSpeakerGeometry);

  AcousticSpeakerGeometryProposal proposal;
  proposal.sessionID = matrix.sessionID;
  proposal.placementRevision = placementRevision;
  proposal.baselineAnchorIDs = {origin, axis};
  // Positions are emitted in participant order. The mirror negates every y, which is the
  // reflection that candidates left out.
  for (const DeviceID& device : matrix.participantIDs) {
    if (const AcousticPoint2D* position = positionIn(best.positions, device)) {
      proposal.primaryPositions.push_back({device, *position});
      proposal.mirroredPositions.push_back({device, {position->xMeters, -position->yMeters}});
    }
  }
  require(proposal.primaryPositions.size() == matrix.participantIDs.size(), Error::incompleteDistanceMatrix);

  // Example: with the 0.15 limit from the header, a residual of 0.03 scores 1 − 0.2 = 0.8.
  double residualScore = detail::clamp01(1.0 - best.residual / Limits::maximumSpeakerGeometryResidual);
  // A baseline alone scores 0.45 and a line of devices 0.55, while a planar layout scores with its
  // spread.
  double geometryScore = 0.45;
  proposal.dimensionality = AcousticGeometryDimensionality::baselineOnly;
  if (matrix.participantIDs.size() > 2) {
    // Example: a baseline of 2 m and a third device at (1, 0.2) give a cross product of 0.4 and a
    // spread of 0.4/4 = 0.1. If that meets the planar minimum, the geometry score is 0.4.
    double layoutSpread = spread(best.positions, baseline);
    if (layoutSpread >= Limits::minimumPlanarSpread) {
      proposal.dimensionality = AcousticGeometryDimensionality::planar;
      geometryScore = detail::clamp01(4.0 * layoutSpread);
    } else {
      proposal.dimensionality = AcousticGeometryDimensionality::linear;
      geometryScore = 0.55;
    }
  }
  // The pair minimum is recomputed from the pairs themselves and combined with the matrix's stated
  // confidence, so whichever is lower governs.
  double pairConfidence = matrix.pairs.empty() ? 0.0 : matrix.pairs.front().confidence;
  for (const AcousticPairDistance& pair : matrix.pairs) pairConfidence = std::min(pairConfidence, pair.confidence);
  proposal.normalizedResidual = best.residual;
  proposal.confidence = std::min({matrix.confidence, pairConfidence, residualScore, geometryScore});
  return proposal;
}

}  // namespace quorvex
