// label: listener-localization
#include "core/localization/listener_acoustic_localizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "tests/core/localization/listener_localization_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace localization_test;
using Localizer = ListenerAcousticLocalizer;
using Disposition = ListenerLocalizationDisposition;

// A microphone's index, its position in metres and its capture latency in milliseconds;
// arrivalsFrom adds that latency to its simulated arrival and also passes it in the observation.
struct Microphone {
  int n;
  AcousticPoint2D position;
  double latencyMilliseconds;  // of the capture that timed the cue
};

// A 4 × 3 m rectangle with a different latency at each corner, and a right triangle on three of
// those corners with equal latencies.
const std::vector<Microphone> kRectangle = {
    {1, {0, 0}, 2.5}, {2, {4, 0}, 4.0}, {3, {0, 3}, 3.25}, {4, {4, 3}, 5.5}};
const std::vector<Microphone> kTriangle = {{1, {0, 0}, 5}, {2, {4, 0}, 5}, {3, {0, 3}, 5}};
// The emission time, 10 s in nanoseconds.
constexpr std::uint64_t kEmission = 10'000'000'000;

// One placement per microphone in list order; the estimate's participant IDs follow this order.
std::vector<ListenerMicrophonePlacement> placementsOf(const std::vector<Microphone>& microphones) {
  std::vector<ListenerMicrophonePlacement> placements;
  for (const Microphone& m : microphones) placements.push_back(placement(microphone(m.n), m.position));
  return placements;
}

// Each microphone hears the cue after its distance ÷ 343.2 m/s, plus its
// capture latency, plus the jitter its clock adds (nanoseconds).
std::vector<ListenerArrivalObservation> arrivalsFrom(const std::vector<Microphone>& microphones,
                                                     AcousticPoint2D listener,
                                                     const std::function<double()>& jitter = [] { return 0.0; },
                                                     std::uint64_t emission = kEmission) {
  std::vector<ListenerArrivalObservation> observations;
  for (const Microphone& m : microphones) {
    // Travel time plus jitter and the latency are each rounded to whole nanoseconds before they
    // are added to the emission time.
    double travel = listener.distance(m.position) / speedOfSound * 1e9 + jitter();
    auto arrival = emission + static_cast<std::uint64_t>(std::llround(travel)) +
                   static_cast<std::uint64_t>(std::llround(m.latencyMilliseconds * 1e6));
    observations.push_back(observation(microphone(m.n), arrival, m.latencyMilliseconds));
  }
  return observations;
}

// Distance from the true listener, or infinity when the estimate has no position, which makes any
// error bound fail.
double errorOf(const ListenerLocalizationEstimate& estimate, AcousticPoint2D listener) {
  return estimate.position ? estimate.position->distance(listener) : inf;
}

TEST(ListenerAcousticLocalizer, FindsAListenerAmongThreeMicrophones) {
  // The request's allowance comes back as the estimate's automatic-compensation flag, while room
  // level and equalisation stay disallowed; three microphones give a position with no direction
  // hint, at confidence 0.9.
  for (bool allowed : {true, false}) {
    ListenerLocalizationEstimate estimate = Localizer::localize(
        request({-1, 5, -1, 4}, allowed), placementsOf(kTriangle), arrivalsFrom(kTriangle, {1, 1}));
    EXPECT_LT(errorOf(estimate, {1, 1}), 0.01);
    EXPECT_LT(estimate.residualMeters, 0.002);
    EXPECT_EQ(estimate.confidence, 0.9);
    EXPECT_EQ(estimate.disposition, Disposition::readyForGeometryReview);
    EXPECT_EQ(estimate.automaticGeometryCompensationAllowed, allowed);
    EXPECT_FALSE(estimate.roomLevelOrEqualizationAllowed);
    EXPECT_EQ(estimate.participantIDs, (std::vector{microphone(1), microphone(2), microphone(3)}));
    EXPECT_EQ(estimate.directionHint, std::nullopt);
    EXPECT_EQ(estimate.sessionID, kSession);
    EXPECT_EQ(estimate.challengeID, kChallenge);
  }

  // Weaker onsets cap the confidence; the position stays.
  std::vector<ListenerArrivalObservation> weak = arrivalsFrom(kTriangle, {1, 1});
  for (auto& o : weak) o.onsetConfidence = 0.7;
  ListenerLocalizationEstimate estimate = Localizer::localize(request(), placementsOf(kTriangle), weak);
  EXPECT_DOUBLE_EQ(estimate.confidence, 0.7);
  // At 0.7 the disposition drops to insufficientConfidence, and compensation is withheld.
  EXPECT_EQ(estimate.disposition, Disposition::insufficientConfidence);
  EXPECT_FALSE(estimate.automaticGeometryCompensationAllowed);
  EXPECT_LT(errorOf(estimate, {1, 1}), 0.01);
}

TEST(ListenerAcousticLocalizer, LocatesListenersInsideTheArrayWithinThreeCentimetresDespiteClockJitter) {
  // A fixed seed makes the 200 draws the same on every run.
  std::mt19937_64 engine(20240611);
  auto uniform = [&](double lowest, double highest) {
    // Keeps the top 53 bits of each draw and scales them by 2^−53 into [0, 1), then maps that onto
    // [lowest, highest).
    return lowest + (highest - lowest) * (static_cast<double>(engine() >> 11) * 0x1.0p-53);
  };
  // 50,000 ns at 343.2 m/s is about 1.7 cm of path for each microphone.
  auto jitter = [&] { return uniform(-50'000, 50'000); };  // ±0.05 ms
  for (int i = 0; i < 200; ++i) {
    // Half a metre in from the array's sides: on a side the hyperbolas of two
    // microphones cross at a glancing angle, and a few draws in thousands of
    // ±1.7 cm path jitter move the fix there by more than 3 cm.
    AcousticPoint2D listener{uniform(0.5, 3.5), uniform(0.5, 2.5)};
    ListenerLocalizationEstimate estimate =
        Localizer::localize(request(), placementsOf(kRectangle), arrivalsFrom(kRectangle, listener, jitter));
    EXPECT_LE(errorOf(estimate, listener), 0.03) << listener.xMeters << ", " << listener.yMeters;
    EXPECT_EQ(estimate.disposition, Disposition::readyForGeometryReview)
        << listener.xMeters << ", " << listener.yMeters << " confidence " << estimate.confidence << " residual "
        << estimate.residualMeters;
    EXPECT_TRUE(estimate.automaticGeometryCompensationAllowed);
  }
}

TEST(ListenerAcousticLocalizer, PositionsNearTheRegionsEdgeLoseConfidence) {
  // Region x −1…5 (6 m), y −1…4 (5 m): full confidence from 0.48 m and 0.4 m inwards.
  const struct {
    AcousticPoint2D listener;
    double confidence;
    Disposition disposition;
  } rows[] = {
      {{1.5, 1.5}, 0.9, Disposition::readyForGeometryReview},
      {{-0.4, 1.5}, 0.9, Disposition::readyForGeometryReview},  // 0.6 m in
      {{-0.7, 1.5}, 0.625, Disposition::insufficientConfidence},  // 0.3 m: 5 % of the width
      {{1.5, 3.75}, 0.625, Disposition::insufficientConfidence},  // 0.25 m: 5 % of the height
      {{-0.9, 1.5}, 0.4, Disposition::insufficientConfidence},  // 1.7 %: the floor
      {{4.8, 3.8}, 0.4166, Disposition::insufficientConfidence},  // 0.2 m of 6 m
  };
  // In these rows the confidence equals the edge score wherever that score is below 0.9.
  for (const auto& row : rows) {
    ListenerLocalizationEstimate estimate =
        Localizer::localize(request(), placementsOf(kRectangle), arrivalsFrom(kRectangle, row.listener));
    EXPECT_LT(errorOf(estimate, row.listener), 0.01) << row.listener.xMeters << ", " << row.listener.yMeters;
    EXPECT_NEAR(estimate.confidence, row.confidence, 0.005)
        << row.listener.xMeters << ", " << row.listener.yMeters;
    EXPECT_EQ(estimate.disposition, row.disposition) << row.listener.xMeters << ", " << row.listener.yMeters;
  }

  // A listener outside the region is placed on its edge.
  ListenerLocalizationEstimate outside =
      Localizer::localize(request(), placementsOf(kTriangle), arrivalsFrom(kTriangle, {6, 1}));
  // x = 6 lies beyond the region's right side at 5, so the position is clamped to that side.
  EXPECT_EQ(outside.position->xMeters, 5);
  EXPECT_LE(outside.confidence, 0.4);
  EXPECT_EQ(outside.disposition, Disposition::insufficientConfidence);
}

TEST(ListenerAcousticLocalizer, EdgeMarginScoreRisesFromTheEdgeOverEightPercent) {
  const ListenerSearchRegion2D region{-1, 5, -1, 4};
  // The score takes the smaller margin as a fraction of its side, divides it by 0.08 and holds the
  // result between 0.4 and 1: 0.24 m of 6 m is 4 % and scores 0.5, the same as 0.2 m of 5 m, while
  // 0.48 m already reaches 1.
  EXPECT_EQ(Localizer::edgeMarginScore(-0.52, 1.5, region), 1);
  EXPECT_EQ(Localizer::edgeMarginScore(-1, 1.5, region), 0.4);
  EXPECT_EQ(Localizer::edgeMarginScore(5, 4, region), 0.4);
  EXPECT_DOUBLE_EQ(Localizer::edgeMarginScore(-0.76, 1.5, region), 0.5);
  EXPECT_DOUBLE_EQ(Localizer::edgeMarginScore(2, 3.8, region), 0.5);  // 0.2 m of 5 m
  EXPECT_EQ(Localizer::edgeMarginScore(2, 1.5, region), 1);
}

TEST(ListenerAcousticLocalizer, ScoresHowFarTheMicrophonesAreFromOneLine) {
  const std::vector<AcousticPoint2D> equilateral = {{0, 0}, {2, 0}, {1, std::sqrt(3.0)}};
  EXPECT_EQ(Localizer::geometryScore(equilateral), 1);
  EXPECT_EQ(Localizer::geometryScore(std::vector<AcousticPoint2D>{{0, 0}, {4, 0}, {0, 3}}), 1);
  // With the 0.5 m apex over the 4 m base, r = 0.125, the scale the 0.009 case below uses; the
  // expected (0.125 − 0.01) / 0.24 puts the score's zero at r = 0.01 and its full value at 0.25.
  EXPECT_NEAR(Localizer::geometryScore(std::vector<AcousticPoint2D>{{0, 0}, {4, 0}, {2, 0.5}}), 0.115 / 0.24,
              1e-12);
  // Collinear, coincident and r = 0.009 (below 0.01) microphones all fail as ambiguous geometry.
  for (const auto& positions : {std::vector<AcousticPoint2D>{{0, 0}, {1, 0}, {2, 0}},
                                std::vector<AcousticPoint2D>{{1, 1}, {1, 1}, {1, 1}},
                                std::vector<AcousticPoint2D>{{0, 0}, {10, 0}, {5, 0.09}}}) {  // r = 0.009
    EXPECT_EQ(failureOf([&] { Localizer::geometryScore(positions); }), E::ambiguousMicrophoneGeometry);
  }

  // A flat triangle caps the confidence whatever the measurements.
  const std::vector<Microphone> flat = {{1, {0, 0}, 5}, {2, {4, 0}, 5}, {3, {2, 0.5}, 5}};
  ListenerLocalizationEstimate estimate = Localizer::localize(request(), placementsOf(flat), arrivalsFrom(flat, {2, 2}));
  // The confidence follows the flat triangle's geometry score, 0.115 / 0.24 ≈ 0.479.
  EXPECT_NEAR(estimate.confidence, 0.479, 0.001);
  EXPECT_EQ(estimate.disposition, Disposition::insufficientConfidence);
  const std::vector<Microphone> line = {{1, {0, 0}, 5}, {2, {1, 0}, 5}, {3, {2, 0}, 5}};
  EXPECT_EQ(failureOf([&] { Localizer::localize(request(), placementsOf(line), arrivalsFrom(line, {1, 1})); }),
            E::ambiguousMicrophoneGeometry);
}

TEST(ListenerAcousticLocalizer, TwoMicrophonesGiveADirectionHint) {
  const std::vector<Microphone> pair = {{1, {0, 0}, 5}, {2, {1, 0}, 5}};
  const auto placements = placementsOf(pair);
  // Observations for the two microphones at the given arrival times, with the support defaults for
  // every other field.
  auto heard = [](std::uint64_t first, std::uint64_t second) {
    return std::vector{observation(microphone(1), first), observation(microphone(2), second)};
  };
  // 2 ms at 343.2 m/s is a path difference of 0.6864 m on a 1 m baseline; microphone 1 heard first
  // and is the closer one, and the confidence is 0.5 + 0.5 × 0.6864 = 0.8432; two microphones give
  // no position and a residual of 0.
  ListenerLocalizationEstimate estimate = Localizer::localize(request(), placements, heard(kEmission, kEmission + 2'000'000));
  EXPECT_EQ(estimate, (ListenerLocalizationEstimate{
                          kSession,
                          kChallenge,
                          Disposition::directionalHintOnly,
                          {microphone(1), microphone(2)},
                          std::nullopt,
                          ListenerDirectionHint{microphone(1), microphone(2), microphone(1), 0.6864},
                          0,
                          0.8432,
                          false,
                          false}));

  // The better observation is the reference; the closer one is still the first to hear.
  std::vector<ListenerArrivalObservation> weakFirst = heard(kEmission, kEmission + 2'000'000);
  weakFirst[0].onsetConfidence = 0.7;
  estimate = Localizer::localize(request(), placements, weakFirst);
  EXPECT_EQ(estimate.directionHint->referenceMicrophoneID, microphone(2));
  EXPECT_EQ(estimate.directionHint->closerMicrophoneID, microphone(1));
  // Measured from microphone 2 as the reference, the difference changes sign, and the confidence
  // drops to the weaker onset's 0.7.
  EXPECT_DOUBLE_EQ(estimate.directionHint->pathDifferenceMeters, -0.6864);
  EXPECT_EQ(estimate.confidence, 0.7);
  EXPECT_EQ(estimate.participantIDs, (std::vector{microphone(1), microphone(2)}));  // placement order

  // Within 3 cm no microphone is closer, and the confidence is 0.5.
  estimate = Localizer::localize(request(), placements, heard(kEmission, kEmission + 87'000));
  EXPECT_EQ(estimate.directionHint->closerMicrophoneID, std::nullopt);
  EXPECT_NEAR(estimate.confidence, 0.5 + 0.5 * 0.0298584, 1e-6);

  // No listener is farther from one than from the other by more than 1 m + 0.2 m.
  EXPECT_EQ(failureOf([&] { Localizer::localize(request(), placements, heard(kEmission, kEmission + 3'600'000)); }),
            E::impossibleArrivalDifference);
  estimate = Localizer::localize(request(), placements, heard(kEmission + 3'400'000, kEmission));
  EXPECT_EQ(estimate.directionHint->closerMicrophoneID, microphone(2));
  EXPECT_EQ(estimate.confidence, 0.9);
}

TEST(ListenerAcousticLocalizer, TheOrderOfTheObservationsDoesNotMatter) {
  const auto placements = placementsOf(kRectangle);
  std::vector<ListenerArrivalObservation> observations = arrivalsFrom(kRectangle, {1.2, 2.1});
  const ListenerLocalizationEstimate expected = Localizer::localize(request(), placements, observations);
  // Sorting by microphone ID first lets next_permutation visit all 24 orders of the four
  // observations, and each of them must give an estimate equal to the first.
  std::sort(observations.begin(), observations.end(), [](const auto& a, const auto& b) {
    return a.microphoneID.rawValue < b.microphoneID.rawValue;
  });
  do {
    EXPECT_EQ(Localizer::localize(request(), placements, observations), expected);
  } while (std::next_permutation(observations.begin(), observations.end(), [](const auto& a, const auto& b) {
    return a.microphoneID.rawValue < b.microphoneID.rawValue;
  }));
}

TEST(ListenerAcousticLocalizer, ArrivalTimesAnywhereInTheUnsignedRangeNeverOverflow) {
  // The whole run just below the largest time still locates the listener.
  ListenerLocalizationEstimate late = Localizer::localize(
      request(), placementsOf(kTriangle),
      arrivalsFrom(kTriangle, {1, 1}, [] { return 0.0; }, largestTime - 1'000'000'000));
  EXPECT_LT(errorOf(late, {1, 1}), 0.01);

  const struct {
    std::uint64_t first;
    std::uint64_t second;
  } extremes[] = {{1, largestTime}, {largestTime, 1}};
  for (const auto& extreme : extremes) {
    const std::vector<Microphone> pair = {{1, {0, 0}, 5}, {2, {1, 0}, 5}};
    EXPECT_EQ(failureOf([&] {
                Localizer::localize(request(), placementsOf(pair),
                                    {observation(microphone(1), extreme.first),
                                     observation(microphone(2), extreme.second)});
              }),
              E::impossibleArrivalDifference);
    std::vector<ListenerArrivalObservation> three = arrivalsFrom(kTriangle, {1, 1});
    // The same extreme times on two of the three triangle microphones.
    three[0].arrivalMasterTimeNanoseconds = extreme.first;
    three[2].arrivalMasterTimeNanoseconds = extreme.second;
    EXPECT_EQ(failureOf([&] { Localizer::localize(request(), placementsOf(kTriangle), three); }),
              E::impossibleArrivalDifference);
  }
}

TEST(ListenerAcousticLocalizer, ChecksEverythingItIsGivenInOrder) {
  using Placements = std::vector<ListenerMicrophonePlacement>;
  using Observations = std::vector<ListenerArrivalObservation>;
  const Placements placements = placementsOf(kTriangle);
  const Observations observations = arrivalsFrom(kTriangle, {1, 1});
  // The rows follow the localizer's order of checks, and an edit may also break a later check: the
  // request comes before the counts, the counts before any placement, all placements before any
  // observation, then each observation's own fields, then the cross-checks of IDs, revisions and
  // arrival differences.
  const struct {
    const char* why;
    std::function<void(ListenerLocalizationRequest&, Placements&, Observations&)> edit;
    // The error the edited input must give; in the last row, 20 ms adds 6.864 m of path, more than
    // the triangle's longest baseline of 5 m.
    E expected;
  } rows[] = {
      {"invalid request before the counts",
       [](auto& r, auto& p, auto&) {
         // The invalid session is reported although the placements are empty as well.
         r.sessionID = allZeroUUID;
         p.clear();
       },
       E::invalidIdentifier},
      {"one placement", [](auto&, auto& p, auto& o) { p.resize(1), o.resize(1); }, E::invalidParticipantCount},
      {"six placements before any is validated",
       [](auto&, auto& p, auto& o) {
         const ListenerArrivalObservation first = o[0];
         // Six default placements would also fail their own checks, but the count is reported
         // first.
         p.assign(6, ListenerMicrophonePlacement{});
         o.assign(6, first);
       },
       E::invalidParticipantCount},
      {"fewer observations", [](auto&, auto&, auto& o) { o.pop_back(); }, E::invalidParticipantCount},
      {"nil placement", [](auto&, auto& p, auto&) { p[1].deviceID = DeviceID{}; }, E::invalidIdentifier},
      {"placement out of bounds", [](auto&, auto& p, auto&) { p[2].position.xMeters = 20.5; }, E::invalidPlacement},
      {"placement latency above 500 ms", [](auto&, auto& p, auto&) { p[2].inputLatencyMilliseconds = 501; },
       E::invalidPlacement},
      {"one device placed twice", [](auto&, auto& p, auto&) { p[2].deviceID = p[0].deviceID; },
       E::duplicateParticipant},
      {"a placement before an observation",
       [](auto&, auto& p, auto& o) {
         // Revision 0 on a placement is reported ahead of the AirPlay route on the first
         // observation.
         p[2].placementRevision = 0;
         o[0].inputRoute = AcousticAudioRouteKind::airPlay;
       },
       E::invalidPlacement},
      {"an observation's own error", [](auto&, auto&, auto& o) { o[1].inputRoute = AcousticAudioRouteKind::usb; },
       E::unsupportedAudioRoute},
      {"another session", [](auto&, auto&, auto& o) { o[1].sessionID = kChallenge; }, E::invalidIdentifier},
      {"one microphone observed twice", [](auto&, auto&, auto& o) { o[2].microphoneID = o[0].microphoneID; },
       E::duplicateParticipant},
      {"an observed microphone without a placement",
       [](auto&, auto&, auto& o) { o[2].microphoneID = microphone(7); }, E::participantMismatch},
      {"revision 7 against 8", [](auto&, auto&, auto& o) { o[1].placementRevision = 7; },
       E::stalePlacementRevision},
      {"a path difference beyond the baseline",
       [](auto&, auto&, auto& o) { o[1].arrivalMasterTimeNanoseconds += 20'000'000; },
       E::impossibleArrivalDifference},
  };
  for (const auto& row : rows) {
    // Each row edits fresh copies of the valid request, placements and observations.
    ListenerLocalizationRequest r = request();
    Placements p = placements;
    Observations o = observations;
    row.edit(r, p, o);
    EXPECT_EQ(failureOf([&] { Localizer::localize(r, p, o); }), row.expected) << row.why;
  }
}

}  // namespace
}  // namespace quorvex
