// label: listener-localization
#include "core/localization/listener_cue_profile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/localization/listener_localization_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace localization_test;
using Cue = ListenerAcousticCue;
using Summary = ListenerCueTrialSummary;
using Profile = ListenerAdaptiveCueProfile;

// Builds one observation for microphone n with the given SNR, onset confidence, clock confidence
// and peak dBFS; the tests vary only these fields and the microphone.
ListenerArrivalObservation heard(int n, double snr, double onset, double clock, double peak) {
  ListenerArrivalObservation o = observation(microphone(n), 1'000'000'000);
  o.signalToNoiseRatioDB = snr;
  o.onsetConfidence = onset;
  o.clockConfidence = clock;
  o.peakDBFS = peak;
  return o;
}

// With three of four expected microphones heard, the summary keeps the worst of each statistic:
// the lowest SNR (25, 20, 31 → 20), onset (0.9, 0.8, 0.85 → 0.8) and clock confidence (0.95, 0.9,
// 0.97 → 0.9), and the highest peak (−6, −3, −9 → −3).
TEST(ListenerCueTrialSummary, CondensesTheObservationsOfATrial) {
  Summary summary = Summary::fromObservations(
      Cue::handClap, 4, {heard(1, 25, 0.9, 0.95, -6), heard(2, 20, 0.8, 0.9, -3), heard(3, 31, 0.85, 0.97, -9)});
  EXPECT_EQ(summary, (Summary{Cue::handClap, 4, 3, 20.0, 0.8, 0.9, -3.0}));

  // With nothing heard, the successful count is 0 and every statistic stays absent, which scores
  // 0.
  Summary none = Summary::fromObservations(Cue::spokenPlosive, 3, {});
  EXPECT_EQ(none, (Summary{Cue::spokenPlosive, 3, 0}));
  EXPECT_EQ(none.score(), 0);
  // The empty summary round-trips through a JSON value and the full one through encoded text.
  const json::Json json = json::toJson(none);
  EXPECT_EQ(json.size(), 3u);  // absent statistics are left out
  EXPECT_EQ(json::fromJson<Summary>(json), none);
  EXPECT_EQ(json::decode<Summary>(json::encode(summary)), summary);

  // Two distinct valid observations, used at the end to show that an expected count of 2 is within
  // range.
  const auto two = std::vector{heard(1, 25, 0.9, 0.95, -6), heard(2, 20, 0.8, 0.9, -3)};
  ListenerArrivalObservation invalid = heard(2, 20, 0.8, 0.9, -3);
  // A clock uncertainty of 9 ms makes this otherwise valid observation fail its own check.
  invalid.clockUncertaintyMilliseconds = 9;
  // The rows show that more heard than expected is refused, and so are expected counts of 1 and 6,
  // while the duplicate in the row expecting 7 is reported ahead of that out-of-range count.
  const struct {
    const char* why;
    std::int64_t expected;
    std::vector<ListenerArrivalObservation> observations;
    E error;
  } refusals[] = {
      {"four heard of three", 3, {heard(1, 25, 0.9, 0.95, -6), heard(2, 20, 0.8, 0.9, -3),
                                  heard(3, 25, 0.9, 0.95, -6), heard(4, 25, 0.9, 0.95, -6)},
       E::invalidParticipantCount},
      {"one expected", 1, {}, E::invalidParticipantCount},
      {"six expected", 6, {}, E::invalidParticipantCount},
      {"one microphone twice, before the count", 7, {heard(1, 25, 0.9, 0.95, -6), heard(1, 20, 0.8, 0.9, -3)},
       E::duplicateParticipant},
      {"an invalid observation", 3, {heard(1, 25, 0.9, 0.95, -6), invalid}, E::invalidObservation},
  };
  // failureOf runs the call and yields the error it raised, so each row must fail with exactly its
  // listed error.
  for (const auto& row : refusals) {
    EXPECT_EQ(failureOf([&] { Summary::fromObservations(Cue::handClap, row.expected, row.observations); }),
              row.error)
        << row.why;
  }
  // Expecting 2 with two heard succeeds, so the refusals of 1 and 6 come from the range, not from
  // an empty list.
  EXPECT_EQ(Summary::fromObservations(Cue::handClap, 2, two).successfulObservationCount, 2);
}

// Each observation is checked, then compared with the earlier ones, before
// the count; the first failure decides however many observations a peer sent.
TEST(ListenerCueTrialSummary, TheFirstFailingObservationDecidesInLongLists) {
  // Its microphone 9 appears nowhere else, so only its place in a list decides whether it is the
  // reported failure.
  ListenerArrivalObservation invalid = heard(9, 25, 0.9, 0.95, -6);
  invalid.clockUncertaintyMilliseconds = 9;
  auto observe = [](std::initializer_list<int> microphones) {
    std::vector<ListenerArrivalObservation> observations;
    for (int n : microphones) observations.push_back(heard(n, 25, 0.9, 0.95, -6));
    return observations;
  };
  // Inserts the invalid observation before index at: at 3 in {1, 2, 1} it lands after the repeat,
  // and at 2 it lands before it.
  auto withInvalidAt = [&](std::vector<ListenerArrivalObservation> observations, std::size_t at) {
    observations.insert(observations.begin() + static_cast<std::ptrdiff_t>(at), invalid);
    return observations;
  };
  std::vector<ListenerArrivalObservation> many;
  // Each of 25,000 copies of microphone 1 gets a distinct ID by writing n into bytes 12 to 14;
  // 25,000 fits in those 24 bits, so no two collide.
  for (int n = 0; n < 25'000; ++n) {
    ListenerArrivalObservation o = heard(1, 25, 0.9, 0.95, -6);
    o.microphoneID.rawValue.bytes[12] = static_cast<std::uint8_t>(n >> 16);
    o.microphoneID.rawValue.bytes[13] = static_cast<std::uint8_t>(n >> 8);
    o.microphoneID.rawValue.bytes[14] = static_cast<std::uint8_t>(n);
    many.push_back(o);
  }
  // A repeat of entry 12,345 goes before the invalid one here and after it in manyInvalid, so the
  // repeat must be found against all 25,000 earlier IDs in arrival order.
  auto manyRepeated = many;
  manyRepeated.push_back(many[12'345]);
  manyRepeated.push_back(invalid);
  auto manyInvalid = many;
  manyInvalid.push_back(invalid);
  manyInvalid.push_back(many[12'345]);

  const struct {
    const char* why;
    std::vector<ListenerArrivalObservation> observations;
    E error;
  } rows[] = {
      {"a repeat before an invalid observation", withInvalidAt(observe({1, 2, 1}), 3), E::duplicateParticipant},
      {"an invalid observation before a repeat", withInvalidAt(observe({1, 2, 1}), 2), E::invalidObservation},
      {"the earlier of two repeats", withInvalidAt(observe({1, 2, 3, 2, 1}), 5), E::duplicateParticipant},
      {"a repeat of the later microphone first", withInvalidAt(observe({1, 2, 3, 3, 1}), 4),
       E::duplicateParticipant},
      {"an invalid one between two repeats", withInvalidAt(observe({1, 2, 3, 4, 1}), 3), E::invalidObservation},
      {"25,000 microphones", many, E::invalidParticipantCount},
      {"25,000 microphones, one again, then an invalid one", manyRepeated, E::duplicateParticipant},
      {"25,000 microphones, an invalid one, then one again", manyInvalid, E::invalidObservation},
  };
  // Every row expects 3, so a list with no repeat and no invalid entry still fails on the count
  // once each observation has passed, as the 25,000 row does.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf([&] { Summary::fromObservations(Cue::handClap, 3, row.observations); }), row.error)
        << row.why;
  }
}

// validate accepts either all four statistics with at least one success, or none with zero
// successes, and the successful count must lie between 0 and the expected count.
TEST(ListenerCueTrialSummary, StatisticsAreAllPresentOrAllAbsent) {
  const struct {
    const char* why;
    Summary summary;
    std::optional<E> expected;
  } rows[] = {
      {"complete", {Cue::handClap, 4, 2, 20.0, 0.8, 0.9, -3.0}, std::nullopt},
      {"empty", {Cue::handClap, 2, 0}, std::nullopt},
      {"all absent with one success", {Cue::handClap, 2, 1}, E::invalidObservation},
      {"SNR without onset", {Cue::handClap, 4, 2, 20.0, std::nullopt, 0.9, -3.0}, E::invalidObservation},
      {"onset without SNR", {Cue::handClap, 4, 0, std::nullopt, 0.8}, E::invalidObservation},
      {"statistics without a success", {Cue::handClap, 4, 0, 20.0, 0.8, 0.9, -3.0}, E::invalidObservation},
      {"negative successes", {Cue::handClap, 4, -1}, E::invalidParticipantCount},
      {"more successes than expected", {Cue::handClap, 2, 3, 20.0, 0.8, 0.9, -3.0}, E::invalidParticipantCount},
      {"SNR 120.5", {Cue::handClap, 4, 2, 120.5, 0.8, 0.9, -3.0}, E::invalidObservation},
      {"peak 6", {Cue::handClap, 4, 2, 20.0, 0.8, 0.9, 6.0}, std::nullopt},
      {"clock confidence NaN", {Cue::handClap, 4, 2, 20.0, 0.8, nan, -3.0}, E::invalidObservation},
  };
  // The bounds rows show that an SNR of 120.5 dB and a NaN confidence are refused, while a peak of
  // +6 dBFS passes.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf([&] { row.summary.validate(); }), row.expected) << row.why;
  }
}

// The rows fit 0.4 × share heard + 0.25 × SNR scaled from 8 to 32 dB + 0.25 × onset + 0.1 × clock,
// times 0.65 when the peak is above −1 dBFS: 0.4 + 0.125 + 0.2 + 0.09 = 0.815, and 0.815 × 0.65 =
// 0.52975.
TEST(ListenerCueTrialSummary, ScoresTheShareHeardSignalOnsetAndClockAndPenalisesClipping) {
  const struct {
    Summary summary;
    double score;
  } rows[] = {
      {{Cue::handClap, 4, 4, 20.0, 0.8, 0.9, -3.0}, 0.815},
      {{Cue::handClap, 4, 4, 20.0, 0.8, 0.9, -0.5}, 0.52975},
      {{Cue::handClap, 4, 4, 20.0, 0.8, 0.9, -1.0}, 0.815},  // exactly −1 dBFS is not clipped
      {{Cue::handClap, 4, 4, 20.0, 0.8, 0.9, -0.99}, 0.52975},
      {{Cue::handClap, 4, 4, 8.0, 0.8, 0.9, -3.0}, 0.69},
      {{Cue::handClap, 4, 4, 32.0, 0.8, 0.9, -3.0}, 0.94},
      {{Cue::handClap, 4, 4, 50.0, 1.0, 1.0, -3.0}, 1.0},
      {{Cue::handClap, 4, 2, 8.0, 0.0, 0.0, -3.0}, 0.2},
      {{Cue::handClap, 4, 0}, 0},
  };
  for (const auto& row : rows) EXPECT_NEAR(row.summary.score(), row.score, 1e-12) << json::encode(row.summary);
}

// A trial that scores `score`: 0.2 is half the microphones heard and nothing
// more; from 0.4 on all were heard, and the SNR, onset and clock terms share
// the rest alike.
Summary scoring(Cue cue, double score) {
  // Only 0.2 takes this half-heard case; other requested scores must be 0.4 or more, since share
  // would turn negative below that.
  if (score == 0.2) return {cue, 4, 2, 8.0, 0.0, 0.0, -3.0};
  // For 0.6, share is 1/3, giving SNR 16 dB with onset and clock at 1/3: 0.4 + 0.25 × 8/24 +
  // 0.25/3 + 0.1/3 = 0.6.
  double share = (score - 0.4) / 0.6;
  return {cue, 4, 4, 8 + 24 * share, share, share, -3.0};
}

// An empty profile recommends the plosive, and a profile with one cue recommends the other. With
// both tried, the higher score wins unless the clap leads narrowly: 0.60 against 0.58 still picks
// the plosive, but 0.70 against 0.60 picks the clap. Trial counts play no part in these rows.
TEST(ListenerAdaptiveCueProfile, RecommendsAnUntriedCueFirstThenTheBetterWithABiasToThePlosive) {
  const struct {
    const char* why;
    Profile profile;
    Cue recommended;
  } rows[] = {
      {"empty", {}, Cue::spokenPlosive},
      {"plosive tried", {{{Cue::spokenPlosive, 1, 0.2}}}, Cue::handClap},
      {"clap tried", {{{Cue::handClap, 1, 0.9}}}, Cue::spokenPlosive},
      {"clap 0.60, plosive 0.58", {{{Cue::handClap, 3, 0.60}, {Cue::spokenPlosive, 3, 0.58}}}, Cue::spokenPlosive},
      {"clap 0.70, plosive 0.60", {{{Cue::handClap, 1, 0.70}, {Cue::spokenPlosive, 9, 0.60}}}, Cue::handClap},
      {"first entry of a cue counts", {{{Cue::handClap, 1, 0.9}, {Cue::spokenPlosive, 1, 0.5},
                                        {Cue::handClap, 1, 0.1}}},
       Cue::handClap},
  };
  for (const auto& row : rows) EXPECT_EQ(row.profile.recommendedCue(), row.recommended) << row.why;
  // Of two hand-clap entries, the first (0.9) is the one reported, which is why the clap wins the
  // last row.
  EXPECT_EQ(rows[5].profile.performance(Cue::handClap)->exponentiallyWeightedScore, 0.9);
  // A cue with no entry has no performance at all, rather than a zero one.
  EXPECT_EQ(Profile{}.performance(Cue::handClap), std::nullopt);
}

TEST(ListenerAdaptiveCueProfile, FoldsTrialsInOneAtATime) {
  const Profile empty;
  // A cue's first trial sets its weighted score to that trial's score, 0.6, with a count of 1.
  const Profile plosive = empty.updated(scoring(Cue::spokenPlosive, 0.6));
  EXPECT_TRUE(empty.performances.empty());  // updating never changes the profile it is called on
  ASSERT_EQ(plosive.performances.size(), 1u);
  EXPECT_EQ(plosive.performances[0].cue, Cue::spokenPlosive);
  EXPECT_EQ(plosive.performances[0].trialCount, 1);
  EXPECT_NEAR(plosive.performances[0].exponentiallyWeightedScore, 0.6, 1e-12);
  // Only the plosive has been tried, so the untried clap is recommended despite the plosive's 0.6.
  EXPECT_EQ(plosive.recommendedCue(), Cue::handClap);

  const Profile both = plosive.updated(scoring(Cue::handClap, 0.6));
  ASSERT_EQ(both.performances.size(), 2u);
  EXPECT_EQ(both.performances[0].cue, Cue::handClap);  // sorted by the cue's text
  EXPECT_EQ(both.performances[1].cue, Cue::spokenPlosive);

  const Profile twice = both.updated(scoring(Cue::handClap, 0.2));
  EXPECT_EQ(twice.performances[0].trialCount, 2);
  // A later trial blends 0.65 of the old score with 0.35 of the new one: 0.6 × 0.65 + 0.2 × 0.35 =
  // 0.46.
  EXPECT_NEAR(twice.performances[0].exponentiallyWeightedScore, 0.46, 1e-12);
  // Updating one cue leaves the other cue's entry as it was.
  EXPECT_EQ(twice.performances[1], both.performances[1]);
  // Clap at 0.46 against plosive at 0.6 now favours the plosive.
  EXPECT_EQ(twice.recommendedCue(), Cue::spokenPlosive);

  const Profile refused = twice;
  // An expected count of 7 is out of range, so the update throws and the profile it was called on
  // is unchanged.
  EXPECT_EQ(failureOf([&] { refused.updated({Cue::handClap, 7, 0}); }), E::invalidParticipantCount);
  EXPECT_EQ(refused, twice);

  EXPECT_EQ(json::decode<Profile>(json::encode(twice)), twice);
  // Cues are written to JSON by name.
  EXPECT_EQ(json::toJson(twice)["performances"][0]["cue"], "handClap");
}

// Stored counts from 9,999 up to the largest int64 all come out as 10,000 after one update, with
// no overflow at the top. The blend is 0.5 × 0.65 + 0.9 × 0.35 = 0.64 each time, so the cap leaves
// the weighting alone.
TEST(ListenerAdaptiveCueProfile, TrialCountsStopAtTenThousandEvenFromTheTopOfTheirRange) {
  for (std::int64_t count : {std::int64_t{9999}, std::int64_t{10000}, std::int64_t{10001},
                             std::numeric_limits<std::int64_t>::max()}) {
    // As a stored profile may come back.
    const Profile decoded = json::decode<Profile>(
        R"({"performances":[{"cue":"spokenPlosive","trialCount":)" + std::to_string(count) +
        R"(,"exponentiallyWeightedScore":0.5}]})");
    const Profile next = decoded.updated(scoring(Cue::spokenPlosive, 0.9));
    EXPECT_EQ(next.performances[0].trialCount, 10000) << count;
    EXPECT_NEAR(next.performances[0].exponentiallyWeightedScore, 0.5 * 0.65 + 0.9 * 0.35, 1e-12);
  }
  // An unsorted decoded profile is kept as it came until it is updated.
  const Profile unsorted{{{Cue::spokenPlosive, 1, 0.5}, {Cue::handClap, 1, 0.5}}};
  // Decoding keeps the entries in their stored order.
  EXPECT_EQ(json::decode<Profile>(json::encode(unsorted)), unsorted);
  // Updating re-sorts the entries, so the hand clap moves ahead of the plosive that was updated.
  EXPECT_EQ(unsorted.updated(scoring(Cue::spokenPlosive, 0.5)).performances[0].cue, Cue::handClap);
}

}  // namespace
}  // namespace quorvex
