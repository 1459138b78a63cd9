// Ranking the routes over which a peer can be reached, best first, so that a
// transport starts on the first and falls back to the next: a fixed score
// per link kind, less penalties for measured trouble.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_record.h"
#include "transport/link_kind.h"
#include "transport/transport_purpose.h"

namespace quorvex {

// What is known of a route's recent behaviour; absent measurements cost nothing.
struct TransportPathHealth {
  std::optional<double> roundTripMilliseconds;
  std::optional<double> jitterMilliseconds;
  std::optional<double> packetLossPercent;
  // Never negative: the constructor stores a negative count as 0.
  std::int64_t recentFailureCount = 0;
  bool isConstrained = false;
  bool isExpensive = false;

  TransportPathHealth() = default;
  TransportPathHealth(std::optional<double> roundTripMilliseconds, std::optional<double> jitterMilliseconds,
                      std::optional<double> packetLossPercent, std::int64_t recentFailureCount, bool isConstrained,
                      bool isExpensive);

  QV_RECORD(TransportPathHealth, roundTripMilliseconds, jitterMilliseconds, packetLossPercent, recentFailureCount,
            isConstrained, isExpensive)
};

struct TransportRouteCandidate {
  // The last tie-break of the ranking.
  std::string identifier;
  LinkKind linkKind = LinkKind::other;
  TransportPathHealth health;
  // Unavailable routes are never ranked.
  bool isAvailable = false;

  QV_RECORD(TransportRouteCandidate, identifier, linkKind, health, isAvailable)
};

struct TransportRouteSelectorLimits {
  // Scores closer than this count as equal, so that measurement noise does not
  // reorder routes of different link kinds.
  static constexpr double scoreTolerance = 0.0001;
};

struct TransportRouteSelector {
  // Higher is better; may be negative. Availability plays no part.
  static double score(const TransportRouteCandidate& candidate);
  // Whether `a` goes before `b`: a clearly higher score, else (scores within
  // the tolerance) a higher link priority, else the identifier in
  // numeric-aware order.
  static bool ranksBefore(const TransportRouteCandidate& a, const TransportRouteCandidate& b);
  // The available candidates, best first; for real-time display and audio
  // without Bluetooth-assisted routes.
  static std::vector<TransportRouteCandidate> rankedCandidates(const std::vector<TransportRouteCandidate>& candidates,
                                                               TransportPurpose purpose);
};

}  // namespace quorvex
