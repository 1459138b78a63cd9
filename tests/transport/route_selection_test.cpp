// label: discovery
#include "transport/route_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Non-finite inputs for the score's measurement checks.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Default health has no measurements, zero failures and both flags false; candidates are available
// unless stated.
TransportRouteCandidate route(std::string identifier, LinkKind kind, TransportPathHealth health = {},
                              bool isAvailable = true) {
  return TransportRouteCandidate{std::move(identifier), kind, health, isAvailable};
}

std::vector<std::string> identifiers(const std::vector<TransportRouteCandidate>& candidates) {
  std::vector<std::string> names;
  for (const auto& candidate : candidates) names.push_back(candidate.identifier);
  return names;
}

// Base scores by link kind are 500 for usb, 400 for ethernet, 300 for wifi, 200 for peer-to-peer,
// 100 for other and 10 for bluetooth.
TEST(TransportRouteScore, BaseLessPenalties) {
  struct Case {
    std::string name;
    LinkKind kind;
    TransportPathHealth health;
    double score;
  };
  // Costs read from the rows: round trip 0.75 per ms capped at 200 ms, jitter 2 per ms capped at
  // 100, loss 4 per unit capped at 100, 90 per failure capped at five, 260 for constrained plus
  // expensive. Negative or non-finite measurements cost nothing. Worked wifi: 300 - 9 - 6 - 2 - 90
  // = 193.
  const std::vector<Case> cases = {
      {"usb", LinkKind::usb, {}, 500},
      {"ethernet", LinkKind::thunderboltOrEthernet, {}, 400},
      {"wifi", LinkKind::wifi, {}, 300},
      {"peer to peer", LinkKind::peerToPeer, {}, 200},
      {"other", LinkKind::other, {}, 100},
      {"bluetooth", LinkKind::bluetoothAssisted, {}, 10},
      {"worked wifi", LinkKind::wifi, {12, 3, 0.5, 1, false, false}, 193},
      {"round trip 1000 costs as 200", LinkKind::wifi, {1000, std::nullopt, std::nullopt, 0, false, false}, 150},
      {"round trip 200", LinkKind::wifi, {200, std::nullopt, std::nullopt, 0, false, false}, 150},
      {"negative round trip", LinkKind::wifi, {-5, std::nullopt, std::nullopt, 0, false, false}, 300},
      {"NaN round trip", LinkKind::wifi, {nan, std::nullopt, std::nullopt, 0, false, false}, 300},
      {"infinite round trip", LinkKind::wifi, {infinity, std::nullopt, std::nullopt, 0, false, false}, 300},
      {"jitter capped at 100", LinkKind::wifi, {std::nullopt, 250, std::nullopt, 0, false, false}, 100},
      {"NaN jitter", LinkKind::wifi, {std::nullopt, nan, std::nullopt, 0, false, false}, 300},
      {"loss 150 costs 400", LinkKind::wifi, {std::nullopt, std::nullopt, 150, 0, false, false}, -100},
      {"negative loss", LinkKind::wifi, {std::nullopt, std::nullopt, -1, 0, false, false}, 300},
      {"seven failures cost as five", LinkKind::usb, {std::nullopt, std::nullopt, std::nullopt, 7, false, false}, 50},
      {"three failures", LinkKind::usb, {std::nullopt, std::nullopt, std::nullopt, 3, false, false}, 230},
      {"negative failures stored as none", LinkKind::usb, {std::nullopt, std::nullopt, std::nullopt, -3, false, false},
       500},
      {"constrained and expensive", LinkKind::wifi, {std::nullopt, std::nullopt, std::nullopt, 0, true, true}, 40},
      {"everything at its cap", LinkKind::bluetoothAssisted, {500, 500, 500, 50, true, true}, -1450},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(TransportRouteSelector::score(route("r", c.kind, c.health)), c.score) << c.name;
  }
}

// The constructor stores a negative failure count as zero.
TEST(TransportRouteScore, NegativeFailureCountIsStoredAsZero) {
  EXPECT_EQ(TransportPathHealth(std::nullopt, std::nullopt, std::nullopt, -3, false, false).recentFailureCount, 0);
  // Set directly past the constructor, it still costs nothing and earns nothing.
  TransportPathHealth health;
  health.recentFailureCount = -3;
  // A count assigned past the constructor scores as zero failures: plain wifi 300.
  EXPECT_EQ(TransportRouteSelector::score(route("r", LinkKind::wifi, health)), 300);
}

TEST(TransportRouteScore, AvailabilityPlaysNoPart) {
  // Unavailability leaves the score untouched; ranking is where unavailable candidates are
  // dropped.
  EXPECT_EQ(TransportRouteSelector::score(route("r", LinkKind::usb, {}, false)), 500);
}

TEST(TransportRouteRanking, OrdersByScoreThenPriorityThenIdentifier) {
  struct Case {
    std::string name;
    std::vector<TransportRouteCandidate> candidates;
    TransportPurpose purpose;
    std::vector<std::string> ranked;
  };
  // Worked example: ethernet 400, usb 500 - 270 = 230, wifi 193. The tolerance rows differ by
  // 0.00005, so link priority and then identifier decide; identifiers compare numeric-aware and
  // case-insensitively ("wifi" before "Wlan"). Bluetooth is dropped for real time but kept last
  // for discovery.
  const std::vector<Case> cases = {
      {"worked example",
       {route("wifi", LinkKind::wifi, {12, 3, 0.5, 1, false, false}), route("ethernet", LinkKind::thunderboltOrEthernet),
        route("usb", LinkKind::usb, {std::nullopt, std::nullopt, std::nullopt, 3, false, false})},
       TransportPurpose::realtimeDisplayAndAudio,
       {"ethernet", "usb", "wifi"}},
      {"automatic order without trouble",
       {route("p2p", LinkKind::peerToPeer), route("wifi", LinkKind::wifi), route("usb", LinkKind::usb),
        route("en", LinkKind::thunderboltOrEthernet)},
       TransportPurpose::realtimeDisplayAndAudio,
       {"usb", "en", "wifi", "p2p"}},
      {"constrained expensive wifi below peer to peer",
       {route("wifi", LinkKind::wifi, {std::nullopt, std::nullopt, std::nullopt, 0, true, true}),
        route("p2p", LinkKind::peerToPeer)},
       TransportPurpose::discoveryBootstrap,
       {"p2p", "wifi"}},
      {"scores within the tolerance: higher priority first",
       {route("wifi", LinkKind::wifi),
        route("en", LinkKind::thunderboltOrEthernet, {std::nullopt, std::nullopt, 25.0000125, 0, false, false})},
       TransportPurpose::realtimeDisplayAndAudio,
       {"en", "wifi"}},
      {"same kind, scores within the tolerance: route2 before route10",
       {route("route10", LinkKind::wifi),
        route("route2", LinkKind::wifi, {0.00005 / 0.75, std::nullopt, std::nullopt, 0, false, false})},
       TransportPurpose::realtimeDisplayAndAudio,
       {"route2", "route10"}},
      {"identifier compares case-insensitively",
       {route("Wlan", LinkKind::wifi), route("wifi", LinkKind::wifi)},
       TransportPurpose::realtimeDisplayAndAudio,
       {"wifi", "Wlan"}},
      {"unavailable usb dropped",
       {route("usb", LinkKind::usb, {}, false), route("wifi", LinkKind::wifi)},
       TransportPurpose::realtimeDisplayAndAudio,
       {"wifi"}},
      {"bluetooth dropped for real time",
       {route("bt", LinkKind::bluetoothAssisted), route("wifi", LinkKind::wifi)},
       TransportPurpose::realtimeDisplayAndAudio,
       {"wifi"}},
      {"bluetooth kept for discovery, last",
       {route("bt", LinkKind::bluetoothAssisted), route("other", LinkKind::other), route("wifi", LinkKind::wifi)},
       TransportPurpose::discoveryBootstrap,
       {"wifi", "other", "bt"}},
      {"empty", {}, TransportPurpose::discoveryBootstrap, {}},
      {"all filtered", {route("bt", LinkKind::bluetoothAssisted)}, TransportPurpose::realtimeDisplayAndAudio, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identifiers(TransportRouteSelector::rankedCandidates(c.candidates, c.purpose)), c.ranked) << c.name;
  }
}

TEST(TransportRouteRanking, CandidatesEqualUnderEveryKeyKeepTheirInputOrder) {
  // Round trip 4 ms and jitter 1.5 ms both cost 3.
  const auto first = route("a", LinkKind::wifi, {4, std::nullopt, std::nullopt, 0, false, false});
  const auto second = route("a", LinkKind::wifi, {std::nullopt, 1.5, std::nullopt, 0, false, false});
  const auto better = route("b", LinkKind::wifi);
  // first and second both score 297 with the same kind and identifier; in either input order
  // better (300) leads and the pair keeps its input order.
  for (const auto& input : {std::vector{first, second, better}, std::vector{first, better, second}}) {
    EXPECT_EQ(TransportRouteSelector::rankedCandidates(input, TransportPurpose::realtimeDisplayAndAudio),
              (std::vector{better, first, second}));
  }
  // Reversing the equal pair in the input reverses it in the output.
  EXPECT_EQ(TransportRouteSelector::rankedCandidates({second, first}, TransportPurpose::realtimeDisplayAndAudio),
            (std::vector{second, first}));
}

TEST(TransportRouteRanking, ScoresJustOutsideTheToleranceDecide) {
  // 300 and 299.9998 differ by more than the tolerance: the score decides
  // against the higher link priority.
  const auto slightlyWorse = route("en", LinkKind::thunderboltOrEthernet,
                                   {std::nullopt, std::nullopt, 25.00005, 0, false, false});
  // Loss 25.00005 costs 100.0002, so ethernet falls 0.0002 below wifi, more than the tolerance.
  EXPECT_NEAR(TransportRouteSelector::score(slightlyWorse), 299.9998, 1e-9);
  EXPECT_EQ(identifiers(TransportRouteSelector::rankedCandidates({slightlyWorse, route("wifi", LinkKind::wifi)},
                                                                 TransportPurpose::realtimeDisplayAndAudio)),
            (std::vector<std::string>{"wifi", "en"}));
}

// a ~ b and b ~ c within the tolerance, but a is clearly above c; the
// identifiers put c before b before a. The three pairwise rules form a cycle,
// so no order satisfies them all: the ranking must still be deterministic and
// never put a pair next to each other the wrong way round.
TEST(TransportRouteRanking, IntransitiveTiesAreRankedDeterministically) {
  const auto a = route("r3", LinkKind::wifi);                                                   // 300
  const auto b = route("r2", LinkKind::wifi, {std::nullopt, 0.00004, std::nullopt, 0, false, false});   // 299.99992
  const auto c = route("r1", LinkKind::wifi, {std::nullopt, 0.000075, std::nullopt, 0, false, false});  // 299.99985
  // b and a differ by 0.00008 and c and b by 0.00007, both within the tolerance, so identifiers
  // decide; a and c differ by 0.00015, so the score puts a before c.
  ASSERT_TRUE(TransportRouteSelector::ranksBefore(b, a));
  ASSERT_TRUE(TransportRouteSelector::ranksBefore(c, b));
  ASSERT_TRUE(TransportRouteSelector::ranksBefore(a, c));

  struct Case {
    std::vector<TransportRouteCandidate> input;
    std::vector<std::string> ranked;
  };
  // The result depends on the input permutation, so each row pins the order produced for that
  // input.
  const std::vector<Case> cases = {
      {{a, b, c}, {"r2", "r3", "r1"}}, {{a, c, b}, {"r3", "r1", "r2"}}, {{b, a, c}, {"r2", "r3", "r1"}},
      {{b, c, a}, {"r1", "r2", "r3"}}, {{c, a, b}, {"r3", "r1", "r2"}}, {{c, b, a}, {"r1", "r2", "r3"}},
  };
  for (const auto& c : cases) {
    const auto ranked = TransportRouteSelector::rankedCandidates(c.input, TransportPurpose::realtimeDisplayAndAudio);
    EXPECT_EQ(identifiers(ranked), c.ranked);
    // Ranking the same input twice must give the same order.
    EXPECT_EQ(TransportRouteSelector::rankedCandidates(c.input, TransportPurpose::realtimeDisplayAndAudio), ranked);
    // No adjacent pair may be out of order under the pairwise rule, even though the full cycle
    // cannot be satisfied.
    for (std::size_t i = 1; i < ranked.size(); ++i) {
      EXPECT_FALSE(TransportRouteSelector::ranksBefore(ranked[i], ranked[i - 1]))
          << ranked[i].identifier << " after " << ranked[i - 1].identifier;
    }
  }
}

// Candidates and healths compare field by field, including whether an optional measurement is set
// and the availability flag.
TEST(TransportRouteCandidateEquality, FieldByField) {
  const auto base = route("wifi", LinkKind::wifi, {12, std::nullopt, std::nullopt, 1, false, false});
  auto noRoundTrip = base;
  noRoundTrip.health.roundTripMilliseconds.reset();
  auto unavailable = base;
  unavailable.isAvailable = false;
  EXPECT_EQ(base, route("wifi", LinkKind::wifi, {12, std::nullopt, std::nullopt, 1, false, false}));
  EXPECT_NE(base, noRoundTrip);
  EXPECT_NE(base, unavailable);
  EXPECT_EQ(TransportPathHealth{}, TransportPathHealth{});
}

}  // namespace
}  // namespace quorvex
