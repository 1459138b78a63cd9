// label: listener-localization
#include "core/localization/listener_localization_estimate.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/localization/listener_localization_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace localization_test;
using Estimator = ListenerAcousticDirectionEstimator;
using Disposition = ListenerLocalizationDisposition;

// listenerObservationQuality is the smallest of four scores. Here it comes out as 0.8, the onset
// confidence, so SNR 30 dB and 0.5 ms clock uncertainty each score at least 0.8. Dropping SNR to
// 12 dB pulls the result to 0.25. SNR 5 dB or 3 ms of uncertainty each pin it to 0. An untouched
// observation gives its clock confidence, 0.9.
TEST(ListenerObservationQuality, IsTheWeakestOfSignalClockOnsetAndUncertainty) {
  ListenerArrivalObservation o = observation(microphone(1), 1);
  o.signalToNoiseRatioDB = 30;
  o.clockConfidence = 0.9;
  o.onsetConfidence = 0.8;
  o.clockUncertaintyMilliseconds = 0.5;
  EXPECT_DOUBLE_EQ(listenerObservationQuality(o), 0.8);
  o.signalToNoiseRatioDB = 12;
  EXPECT_DOUBLE_EQ(listenerObservationQuality(o), 0.25);
  o.signalToNoiseRatioDB = 5;
  EXPECT_EQ(listenerObservationQuality(o), 0);
  o.signalToNoiseRatioDB = 40;
  o.clockUncertaintyMilliseconds = 3;
  EXPECT_EQ(listenerObservationQuality(o), 0);
  EXPECT_DOUBLE_EQ(listenerObservationQuality(observation(microphone(1), 1)), 0.9);
}

// sortByMicrophoneID compares IDs as upper-case text and keeps ties in their given order. "0a…"
// and "0A…" compare equal, so arrival 2 stays ahead of arrival 4. "09…" sorts before both and
// "F0…" after, giving 3, 2, 4, 1.
TEST(ListenerObservationQuality, SortingByMicrophoneFollowsTheUpperCaseTextAndKeepsTies) {
  std::vector<ListenerArrivalObservation> observations = {
      observation(device("F0000000-0000-4000-8000-000000000000"), 1),
      observation(device("0a000000-0000-4000-8000-000000000000"), 2),
      observation(device("09000000-0000-4000-8000-000000000000"), 3),
      observation(device("0A000000-0000-4000-8000-000000000000"), 4),
  };
  sortByMicrophoneID(observations);
  std::vector<std::uint64_t> order;
  for (const auto& o : observations) order.push_back(o.arrivalMasterTimeNanoseconds);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 2, 4, 1}));
}

// Both 5 ms latency, 0.1 ms clock uncertainty, quality 0.9.
ListenerArrivalObservation at(int n, std::uint64_t arrival, double latency = 5) {
  return observation(microphone(n), arrival, latency);
}

// The path difference is the gap between arrivals, each less its input latency, times 343.2 m/s: 2
// ms × 343.2 = 0.6864 m. It is measured from the reference microphone to the other one, so a
// positive value names the reference as closer. Confidence 0.9 is the lower quality of the two.
TEST(ListenerAcousticDirectionEstimator, TwoMillisecondsLaterIsAPathLongerBy0Point6864Metres) {
  const ListenerArrivalObservation a = at(1, 1'000'000'000);
  const ListenerArrivalObservation b = at(2, 1'002'000'000);
  const ListenerLocalizationEstimate expected{
      kSession,
      kChallenge,
      Disposition::directionalHintOnly,
      {microphone(1), microphone(2)},
      std::nullopt,
      ListenerDirectionHint{microphone(1), microphone(2), microphone(1), 0.6864},
      0,
      0.9,
      false,
      false};
  EXPECT_EQ(Estimator::estimateDirection(request(), {a, b}), expected);
  // The reference is the microphone whose UUID sorts first, whatever the order given.
  EXPECT_EQ(Estimator::estimateDirection(request(), {b, a}), expected);

  // B's 7 ms latency takes the 2 ms back off.
  ListenerLocalizationEstimate even = Estimator::estimateDirection(request(), {a, at(2, 1'002'000'000, 7)});
  // A zero difference names no closer microphone, yet the estimate keeps its directionalHintOnly
  // disposition.
  EXPECT_EQ(even.directionHint->pathDifferenceMeters, 0);
  EXPECT_EQ(even.directionHint->closerMicrophoneID, std::nullopt);
  EXPECT_EQ(even.disposition, Disposition::directionalHintOnly);

  // A later first microphone makes the other one closer.
  ListenerLocalizationEstimate reversed = Estimator::estimateDirection(request(), {at(2, 1'000'000'000), at(1, 1'002'000'000)});
  // Microphone 1 is still the reference because it sorts first. Its 2 ms later arrival gives
  // −0.6864 m and names microphone 2 as closer.
  EXPECT_EQ(reversed.directionHint->referenceMicrophoneID, microphone(1));
  EXPECT_EQ(reversed.directionHint->closerMicrophoneID, microphone(2));
  EXPECT_DOUBLE_EQ(reversed.directionHint->pathDifferenceMeters, -0.6864);
}

// Two gates drop the closer microphone and give insufficientConfidence: summed clock uncertainty
// above 1.5 ms, or the lower quality below 0.55. Past those gates, a microphone is named only when
// the path difference exceeds a tolerance.
TEST(ListenerAcousticDirectionEstimator, WeakMeasurementsNameNoCloserMicrophone) {
  const struct {
    const char* why;
    std::function<void(ListenerArrivalObservation&, ListenerArrivalObservation&)> edit;
    std::uint64_t bArrival;
    Disposition disposition;
    bool closerNamed;
  } rows[] = {
      {"uncertainties summing to 1.5 ms",
       [](auto& a, auto& b) { a.clockUncertaintyMilliseconds = b.clockUncertaintyMilliseconds = 0.75; },
       1'002'000'000, Disposition::directionalHintOnly, true},
      {"uncertainties summing to 1.5000001 ms",
       [](auto& a, auto& b) {
         a.clockUncertaintyMilliseconds = 0.75;
         b.clockUncertaintyMilliseconds = 0.7500001;
       },
       1'002'000'000, Disposition::insufficientConfidence, false},
      {"quality 0.55", [](auto& a, auto&) { a.onsetConfidence = 0.55; }, 1'002'000'000,
       Disposition::directionalHintOnly, true},
      {"quality 0.5499", [](auto& a, auto&) { a.onsetConfidence = 0.5499; }, 1'002'000'000,
       Disposition::insufficientConfidence, false},
      // Without clock uncertainty the tolerance is 0.03 m.
      {"0.02999 m without uncertainty",
       [](auto& a, auto& b) { a.clockUncertaintyMilliseconds = b.clockUncertaintyMilliseconds = 0; },
       1'000'087'412, Disposition::directionalHintOnly, false},
      {"0.0301 m without uncertainty",
       [](auto& a, auto& b) { a.clockUncertaintyMilliseconds = b.clockUncertaintyMilliseconds = 0; },
       1'000'087'704, Disposition::directionalHintOnly, true},
      // With 0.2 ms together the tolerance is 0.06864 m.
      {"0.0686 m at 0.2 ms", [](auto&, auto&) {}, 1'000'199'900, Disposition::directionalHintOnly, false},
      {"0.0687 m at 0.2 ms", [](auto&, auto&) {}, 1'000'200'200, Disposition::directionalHintOnly, true},
  };
  for (const auto& row : rows) {
    ListenerArrivalObservation a = at(1, 1'000'000'000);
    // Without uncertainty, B arriving 87.412 µs late gives ×343.2 ≈ 0.029999 m, inside the 0.03 m
    // tolerance, while 87.704 µs gives 0.0301 m. The defaults sum to 0.2 ms, and 0.2 ms × 343.2 =
    // 0.06864 m, which falls between the 199.9 µs (0.06861 m) and 200.2 µs (0.06871 m) rows. In
    // the 1.5 ms row the tolerance is 0.5148 m, below 0.6864 m, so microphone 1 is still named.
    ListenerArrivalObservation b = at(2, row.bArrival);
    row.edit(a, b);
    ListenerLocalizationEstimate estimate = Estimator::estimateDirection(request(), {a, b});
    EXPECT_EQ(estimate.disposition, row.disposition) << row.why;
    // The hint is dereferenced in every row, so even an insufficientConfidence estimate must carry
    // a direction hint.
    EXPECT_EQ(estimate.directionHint->closerMicrophoneID,
              row.closerNamed ? std::optional(microphone(1)) : std::nullopt)
        << row.why;
    // Whatever the disposition, confidence is the lower of the two observation qualities.
    EXPECT_EQ(estimate.confidence, std::min(listenerObservationQuality(a), listenerObservationQuality(b)));
  }
}

// Checks run in this order: the request, then the observation count (one and three both fail
// before any observation is checked), then each observation's own checks in microphone-ID order,
// then the cross checks. In the microphone-order row, microphone 1's wired route is reported
// before microphone 2's revision 0.
TEST(ListenerAcousticDirectionEstimator, RefusesWhatCannotBeOneRun) {
  const ListenerArrivalObservation a = at(1, 1'000'000'000);
  const ListenerArrivalObservation b = at(2, 1'002'000'000);
  ListenerArrivalObservation badRoute = a;
  badRoute.inputRoute = AcousticAudioRouteKind::wired;
  ListenerArrivalObservation badRevision = b;
  badRevision.placementRevision = 0;
  ListenerArrivalObservation otherChallenge = b;
  otherChallenge.challengeID = kSession;
  ListenerArrivalObservation sameMicrophone = b;
  sameMicrophone.microphoneID = microphone(1);
  // Width 0.1 m is under the 0.25 m minimum, and the request is rejected before the single
  // observation is counted.
  ListenerLocalizationRequest badRequest = request({0, 0.1, 0, 1});

  const struct {
    const char* why;
    ListenerLocalizationRequest request;
    std::vector<ListenerArrivalObservation> observations;
    // A nullopt expectation means estimateDirection returned without throwing.
    std::optional<E> expected;
  } rows[] = {
      {"invalid request first", badRequest, {a}, E::invalidSearchRegion},
      {"one observation", request(), {a}, E::invalidParticipantCount},
      {"three before any is validated", request(), {a, badRevision, badRoute}, E::invalidParticipantCount},
      {"observations in microphone order", request(), {badRevision, badRoute}, E::unsupportedAudioRoute},
      {"another challenge", request(), {a, otherChallenge}, E::invalidIdentifier},
      {"one microphone twice", request(), {a, sameMicrophone}, E::duplicateParticipant},
      {"one microphone twice, the second invalid", request(), {a, [&] {
                                                                 // A peak of 7 dBFS fails the observation's own
                                                                 // validation, which runs before the repeated
                                                                 // microphone is noticed.
                                                                 ListenerArrivalObservation o = sameMicrophone;
                                                                 o.peakDBFS = 7;
                                                                 return o;
                                                               }()},
       E::invalidObservation},
      {"250 ms apart", request(), {a, at(2, 1'250'000'000)}, std::nullopt},
      {"250.000001 ms apart", request(), {a, at(2, 1'250'000'001)}, E::impossibleArrivalDifference},
      {"arrivals 1 and the largest time", request(), {at(1, 1), at(2, largestTime)}, E::impossibleArrivalDifference},
      {"the largest time and 1", request(), {at(1, largestTime), at(2, 1)}, E::impossibleArrivalDifference},
  };
  // 250 ms is the largest accepted gap between arrivals. Arrivals of 1 and the largest uint64 time
  // are refused in either order.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf([&] { Estimator::estimateDirection(row.request, row.observations); }), row.expected)
        << row.why;
  }
}

// An estimate built from four fields leaves position and directionHint absent, so both keys are
// omitted and 8 keys remain.
TEST(ListenerLocalizationEstimateJson, OmitsAbsentPositionHintAndCloserMicrophone) {
  ListenerLocalizationEstimate estimate{kSession, kChallenge, Disposition::insufficientConfidence, {microphone(1)}};
  json::Json json = json::toJson(estimate);
  EXPECT_FALSE(json.contains("position"));
  EXPECT_FALSE(json.contains("directionHint"));
  EXPECT_EQ(json.size(), 8u);
  EXPECT_EQ(json["disposition"], "insufficientConfidence");
  EXPECT_EQ(json["sessionID"], "0D1E2F30-4152-4637-8899-AABBCCDDEEFF");
  EXPECT_EQ(json::fromJson<ListenerLocalizationEstimate>(json), estimate);
  // An explicit null position decodes the same as an omitted one.
  json["position"] = nullptr;
  EXPECT_EQ(json::fromJson<ListenerLocalizationEstimate>(json), estimate);

  // A hint without a closer microphone omits closerMicrophoneID inside the nested hint object, and
  // it still round-trips.
  estimate.directionHint = ListenerDirectionHint{microphone(1), microphone(2), std::nullopt, -0.25};
  json = json::toJson(estimate);
  EXPECT_FALSE(json["directionHint"].contains("closerMicrophoneID"));
  EXPECT_EQ(json::fromJson<ListenerLocalizationEstimate>(json), estimate);
  estimate.position = AcousticPoint2D{1.5, -2};
  estimate.directionHint->closerMicrophoneID = microphone(2);
  // This round-trip goes through encoded text with every optional set.
  EXPECT_EQ(json::decode<ListenerLocalizationEstimate>(json::encode(estimate)), estimate);

  json = json::toJson(estimate);
  // Disposition text is matched exactly, so a capitalised spelling throws JsonError.
  json["disposition"] = "ReadyForGeometryReview";
  EXPECT_THROW(json::fromJson<ListenerLocalizationEstimate>(json), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
