#include "transport/route_selection.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/unicode.h"
#include "transport/transport_parameters.h"

namespace quorvex {

namespace {

// An absent, non-finite or negative measurement says nothing and costs nothing.
double penalty(const std::optional<double>& measurement, double cap, double weight) {
  if (!measurement || !std::isfinite(*measurement) || *measurement < 0) return 0;
  return weight * std::min(*measurement, cap);
}

}  // namespace

TransportPathHealth::TransportPathHealth(std::optional<double> roundTripMilliseconds,
                                         std::optional<double> jitterMilliseconds,
                                         std::optional<double> packetLossPercent, std::int64_t recentFailureCount,
                                         bool isConstrained, bool isExpensive)
    : roundTripMilliseconds(roundTripMilliseconds),
      jitterMilliseconds(jitterMilliseconds),
      packetLossPercent(packetLossPercent),
      recentFailureCount(std::max<std::int64_t>(recentFailureCount, 0)),
      isConstrained(isConstrained),
      isExpensive(isExpensive) {}

double TransportRouteSelector::score(const TransportRouteCandidate& candidate) {
  const TransportPathHealth& health = candidate.health;
  double score = TransportParameters::linkPriority(candidate.linkKind);
  if (health.isConstrained) score -= 180;
  if (health.isExpensive) score -= 80;
  score -= penalty(health.roundTripMilliseconds, 200, 0.75);
  score -= penalty(health.jitterMilliseconds, 100, 2);
  score -= penalty(health.packetLossPercent, 100, 4);
  // The field is public, so a negative count set directly is treated as none.
  score -= 90.0 * static_cast<double>(std::clamp<std::int64_t>(health.recentFailureCount, 0, 5));
  return score;
}

bool TransportRouteSelector::ranksBefore(const TransportRouteCandidate& a, const TransportRouteCandidate& b) {
  const double scoreA = score(a);
  const double scoreB = score(b);
  if (std::fabs(scoreA - scoreB) > TransportRouteSelectorLimits::scoreTolerance) return scoreA > scoreB;
  const int priorityA = TransportParameters::linkPriority(a.linkKind);
  const int priorityB = TransportParameters::linkPriority(b.linkKind);
  if (priorityA != priorityB) return priorityA > priorityB;
  return platform::unicode::localizedStandardCompare(a.identifier, b.identifier) < 0;
}

std::vector<TransportRouteCandidate> TransportRouteSelector::rankedCandidates(
    const std::vector<TransportRouteCandidate>& candidates, TransportPurpose purpose) {
  std::vector<TransportRouteCandidate> ranked;
  for (const auto& candidate : candidates) {
    if (!candidate.isAvailable) continue;
    if (purpose == TransportPurpose::realtimeDisplayAndAudio && candidate.linkKind == LinkKind::bluetoothAssisted) {
      continue;
    }
    ranked.push_back(candidate);
  }
  // "Within the tolerance counts as equal" is not transitive (a ~ b and b ~ c
  // while a is clearly above c), so it is no strict weak ordering and
  // std::sort or std::stable_sort with it would be undefined. A stable
  // insertion sort applies the pairwise rule as stated, deterministically for
  // a given input order; candidate lists hold a handful of routes.
  for (std::size_t i = 1; i < ranked.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && ranksBefore(ranked[i], ranked[j - 1])) --j;
    std::rotate(ranked.begin() + static_cast<std::ptrdiff_t>(j), ranked.begin() + static_cast<std::ptrdiff_t>(i),
                ranked.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return ranked;
}



QV_RECORD_JSON(TransportPathHealth)
QV_RECORD_JSON(TransportRouteCandidate)

}  // namespace quorvex
