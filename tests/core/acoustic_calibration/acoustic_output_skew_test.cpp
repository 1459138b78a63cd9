// label: correction
#include "core/acoustic_calibration/acoustic_output_skew.h"
#include "core/acoustic_calibration/acoustic_output_skew_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::nan;
using payload_test::device;
using payload_test::uuid;
using Observation = ReferenceAcousticArrivalObservation;
using Error = AcousticOutputSkewError;
using Tier = AcousticOutputSkewQualityTier;

const Uuid session = uuid("5E551011-0000-4000-8000-000000000001");
const DeviceID reference = device("4EFE4E0C-0000-4000-8000-00000000000F");
const DeviceID speakerA = device("A0000000-0000-4000-8000-00000000000A");
const DeviceID speakerB = device("B0000000-0000-4000-8000-00000000000B");
// A third speaker for the three-speaker runs and for the list that expects a speaker the
// observations never include.
const DeviceID speakerC = device("C0000000-0000-4000-8000-00000000000C");
const Uuid routeRevision = uuid("40C7E000-0000-4000-8000-000000000001");
const Bytes fingerprint{0x10, 0x20, 0x30};
constexpr std::uint64_t placement = 7;

// Puts the kind in byte 0 and the number big-endian in bytes 14 and 15, leaving all other bytes
// zero. For example, numbered(0xA1, 3) has 0xA1 first and 3 last. A nonzero kind keeps the id from
// being nil.
Uuid numbered(std::uint8_t kind, int number) {
  Uuid id{};
  id.bytes[0] = kind;
  id.bytes[14] = static_cast<std::uint8_t>(number >> 8);
  id.bytes[15] = static_cast<std::uint8_t>(number);
  return id;
}

// Round r presents at 10 s + r seconds; the measurement id is unique per
// round and speaker.
Observation heard(int round, const DeviceID& speaker, double delayMilliseconds) {
  // The delay is rounded to whole nanoseconds. For example, 10.25 ms becomes an arrival 10'250'000
  // ns after the target.
  std::uint64_t target = 10'000'000'000ull + static_cast<std::uint64_t>(round) * 1'000'000'000ull;
  return {session,
          numbered(0xA1, round),
          numbered(speaker.rawValue.bytes[0], round),
          reference,
          speaker,
          placement,
          routeRevision,
          fingerprint,
          target,
          target + static_cast<std::uint64_t>(std::llround(delayMilliseconds * 1e6)),
          1.0,
          30.0,
          0.9,
          0.95};
}

// The constructor checks the speaker group and the binding; ChecksTheGroupThenTheBinding lists
// what it refuses.
AcousticOutputSkewMeasurementRun runOf(std::vector<DeviceID> speakers) {
  return {session, reference, std::move(speakers), placement, routeRevision, fingerprint};
}

// The worked example: A 10.0 / 10.5 / 10.25 ms, B 12.0 / 12.25 / 12.75 ms.
std::vector<Observation> workedExample(int rounds = 3) {
  const double a[] = {10.0, 10.5, 10.25};
  const double b[] = {12.0, 12.25, 12.75};
  std::vector<Observation> observations;
  for (int r = 0; r < rounds; ++r) {
    observations.push_back(heard(r + 1, speakerA, a[r]));
    observations.push_back(heard(r + 1, speakerB, b[r]));
  }
  return observations;
}

// Rows pin each bound at both sides. Delay runs from 0 to 1000 ms inclusive, onset from 0 to 20 ms
// with -0 allowed, SNR from 8, multipath from 0.15, clock up to 1, and the fingerprint from 1 to
// 128 bytes. The nil-round row also has an SNR of 200, yet it reports invalidIdentifier, so
// identifier checks come before range checks.
TEST(ReferenceAcousticArrivalObservationValidation, EarliestFailingTestDecides) {
  const Observation base = heard(1, speakerA, 10);
  const struct {
    const char* why;
    std::function<void(Observation&)> edit;
    std::optional<Error> error;
  } rows[] = {
      {"base", [](auto&) {}, std::nullopt},
      {"arrival at the target", [](auto& o) { o.detectedArrivalMasterTimeNanoseconds = o.targetPresentationTimeNanoseconds; }, std::nullopt},
      {"arrival 1 ns early", [](auto& o) { o.detectedArrivalMasterTimeNanoseconds = o.targetPresentationTimeNanoseconds - 1; }, Error::invalidObservation},
      {"delay 1000 ms", [](auto& o) { o.detectedArrivalMasterTimeNanoseconds = o.targetPresentationTimeNanoseconds + 1'000'000'000; }, std::nullopt},
      {"delay 1000.000001 ms", [](auto& o) { o.detectedArrivalMasterTimeNanoseconds = o.targetPresentationTimeNanoseconds + 1'000'000'001; }, Error::invalidObservation},
      {"onset -0", [](auto& o) { o.onsetUncertaintyMilliseconds = -0.0; }, std::nullopt},
      {"onset 20", [](auto& o) { o.onsetUncertaintyMilliseconds = 20; }, std::nullopt},
      {"onset -0.001", [](auto& o) { o.onsetUncertaintyMilliseconds = -0.001; }, Error::invalidObservation},
      {"onset 20.001", [](auto& o) { o.onsetUncertaintyMilliseconds = 20.001; }, Error::invalidObservation},
      {"onset NaN", [](auto& o) { o.onsetUncertaintyMilliseconds = nan; }, Error::invalidObservation},
      {"onset infinite", [](auto& o) { o.onsetUncertaintyMilliseconds = inf; }, Error::invalidObservation},
      {"SNR 8 and multipath 0.15", [](auto& o) { o.signalToNoiseRatioDB = 8; o.multipathQuality = 0.15; }, std::nullopt},
      {"SNR 120 and clock 0", [](auto& o) { o.signalToNoiseRatioDB = 120; o.clockConfidence = 0; }, std::nullopt},
      {"SNR 7.99", [](auto& o) { o.signalToNoiseRatioDB = 7.99; }, Error::invalidObservation},
      {"multipath 0.149", [](auto& o) { o.multipathQuality = 0.149; }, Error::invalidObservation},
      {"clock 1.0001", [](auto& o) { o.clockConfidence = 1.0001; }, Error::invalidObservation},
      {"fingerprint 128 bytes", [](auto& o) { o.routeFingerprint = Bytes(128, 1); }, std::nullopt},
      {"fingerprint 129 bytes", [](auto& o) { o.routeFingerprint = Bytes(129, 1); }, Error::invalidObservation},
      {"fingerprint empty", [](auto& o) { o.routeFingerprint.clear(); }, Error::invalidObservation},
      {"target time 0", [](auto& o) { o.targetPresentationTimeNanoseconds = 0; }, Error::invalidIdentifier},
      {"nil round before SNR 200", [](auto& o) { o.roundID = {}; o.signalToNoiseRatioDB = 200; }, Error::invalidIdentifier},
      {"speaker is the reference", [](auto& o) { o.speakerDeviceID = reference; }, Error::invalidIdentifier},
      {"revision 0", [](auto& o) { o.placementRevision = 0; }, Error::invalidIdentifier},
      {"nil route revision", [](auto& o) { o.microphoneRouteRevision = {}; }, Error::invalidIdentifier},
  };
  // Each row edits a fresh copy of base, so edits never accumulate. A nullopt error means validate
  // must not throw.
  for (const auto& row : rows) {
    Observation o = base;
    row.edit(o);
    EXPECT_EQ(failureOf<Error>([&] { o.validate(); }), row.error) << row.why;
  }
}

TEST(ReferenceAcousticArrivalObservationValidation, DerivedDelayAndConfidence) {
  Observation o = heard(1, speakerA, 0);
  // An arrival exactly at the target gives a delay of 0, while one 1 ns early gives NaN rather
  // than a negative delay.
  EXPECT_EQ(o.arrivalDelayMilliseconds(), 0.0);
  o.detectedArrivalMasterTimeNanoseconds -= 1;
  EXPECT_TRUE(std::isnan(o.arrivalDelayMilliseconds()));

  Observation worked = heard(1, speakerA, 10);
  // 0.855 is the product 0.9 × 0.95 of two of heard's quality values. SNR 8, the lowest that
  // validation accepts, still yields a confidence of 0.
  EXPECT_DOUBLE_EQ(worked.observationConfidence(), 0.855);
  worked.signalToNoiseRatioDB = 8;
  EXPECT_EQ(worked.observationConfidence(), 0);
}

// Six speakers with a repeat report the count rather than the duplicate, so the count is checked
// first. The reference listed as a speaker is an invalidIdentifier.
TEST(AcousticOutputSkewMeasurementRunCreation, ChecksTheGroupThenTheBinding) {
  const DeviceID d = device("D0000000-0000-4000-8000-00000000000D");
  const DeviceID e = device("E0000000-0000-4000-8000-00000000000E");
  const struct {
    const char* why;
    std::function<AcousticOutputSkewMeasurementRun()> make;
    std::optional<Error> error;
  } rows[] = {
      {"two speakers", [] { return runOf({speakerA, speakerB}); }, std::nullopt},
      {"one speaker", [] { return runOf({speakerA}); }, Error::invalidSpeakerCount},
      {"six speakers with a repeat", [&] { return runOf({speakerA, speakerB, speakerC, d, e, speakerA}); }, Error::invalidSpeakerCount},
      {"three with a repeat", [] { return runOf({speakerA, speakerB, speakerA}); }, Error::duplicateSpeaker},
      {"reference among the speakers", [] { return runOf({speakerA, reference}); }, Error::invalidIdentifier},
      {"nil session", [] { return AcousticOutputSkewMeasurementRun({}, reference, {speakerA, speakerB}, placement, routeRevision, fingerprint); }, Error::invalidIdentifier},
      {"revision 0", [] { return AcousticOutputSkewMeasurementRun(session, reference, {speakerA, speakerB}, 0, routeRevision, fingerprint); }, Error::invalidIdentifier},
      {"nil route revision", [] { return AcousticOutputSkewMeasurementRun(session, reference, {speakerA, speakerB}, placement, {}, fingerprint); }, Error::invalidIdentifier},
      {"fingerprint 129 bytes", [] { return AcousticOutputSkewMeasurementRun(session, reference, {speakerA, speakerB}, placement, routeRevision, Bytes(129, 1)); }, Error::invalidObservation},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<Error>([&] { row.make(); }), row.error) << row.why;
  }
}

TEST(AcousticOutputSkewMeasurementRunRecording, RefusedObservationsLeaveTheRunAsItWas) {
  auto run = runOf({speakerA, speakerB, speakerC});
  // The later values suggest the fields are complete rounds, partial rounds, speaker count and
  // observation count. Here that is 0 complete, 1 partial, 3 speakers and 1 observation.
  EXPECT_EQ(run.record(heard(1, speakerA, 10)), (AcousticOutputSkewMeasurementProgress{0, 1, 3, 1}));

  // Each row has at most the one fault its error names, except where two faults show which check
  // wins. otherSession is also from an unexpected speaker but reports the binding.
  // unexpectedRepeat reuses A's measurement id but reports the speaker.
  Observation otherSession = heard(1, speakerC, 10);
  otherSession.sessionID = uuid("5E551011-0000-4000-8000-000000000002");
  otherSession.speakerDeviceID = device("F0000000-0000-4000-8000-00000000000F");
  Observation unexpectedRepeat = heard(1, speakerA, 10);
  unexpectedRepeat.speakerDeviceID = device("F0000000-0000-4000-8000-00000000000F");
  Observation offTarget = heard(1, speakerB, 10);
  offTarget.targetPresentationTimeNanoseconds += 1;
  Observation sameSpeakerAgain = heard(1, speakerA, 11);
  // A new measurement id, so the only fault left is A being heard twice in round 1.
  sameSpeakerAgain.measurementID = uuid("00000000-0000-4000-8000-0000000000EE");
  Observation otherFingerprint = heard(1, speakerB, 10);
  otherFingerprint.routeFingerprint = {0x10, 0x20, 0x31};
  Observation invalid = heard(1, speakerB, 10);
  invalid.clockConfidence = nan;

  const struct {
    const char* why;
    Observation observation;
    Error error;
  } rows[] = {
      {"another measurement, also an unexpected speaker", otherSession, Error::mismatchedBinding},
      {"another fingerprint", otherFingerprint, Error::mismatchedBinding},
      {"unexpected speaker repeating a measurement", unexpectedRepeat, Error::unexpectedSpeaker},
      {"repeated measurement", heard(1, speakerA, 10), Error::duplicateMeasurement},
      {"target 1 ns off", offTarget, Error::mismatchedPresentationTime},
      {"same speaker again in the round", sameSpeakerAgain, Error::duplicateSpeaker},
      {"invalid", invalid, Error::invalidObservation},
  };
  // Each refusal must leave the run exactly as it was after its single accepted observation.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<Error>([&] { run.record(row.observation); }), row.error) << row.why;
    EXPECT_EQ(run.progress(), (AcousticOutputSkewMeasurementProgress{0, 1, 3, 1})) << row.why;
    EXPECT_EQ(run.observations(), std::vector<Observation>{heard(1, speakerA, 10)}) << row.why;
  }

  run.record(heard(1, speakerB, 10));
  auto progress = run.record(heard(1, speakerC, 10));
  // One complete round with nothing partial is ready for analysis, but it is below the minimum
  // round count.
  EXPECT_EQ(progress, (AcousticOutputSkewMeasurementProgress{1, 0, 3, 3}));
  EXPECT_TRUE(progress.isReadyForAnalysis());
  EXPECT_FALSE(progress.meetsMinimumRoundCount());
  for (int round = 2; round <= 3; ++round) {
    for (const auto& speaker : {speakerA, speakerB, speakerC}) progress = run.record(heard(round, speaker, 10));
  }
  // Three complete rounds meet the minimum.
  EXPECT_TRUE(progress.meetsMinimumRoundCount());
  run.record(heard(4, speakerA, 10));
  // Opening round 4 with only A makes a partial round. That clears both flags, so the minimum also
  // requires no partial round.
  EXPECT_FALSE(run.progress().isReadyForAnalysis());
  EXPECT_FALSE(run.progress().meetsMinimumRoundCount());
}

// Round 12 is left with only A. Even incomplete, it counts as the twelfth round, so round 13 is
// refused while round 12 can still be completed.
TEST(AcousticOutputSkewMeasurementRunRecording, TwelveRoundsAtMostButTheirMissingSpeakersStillCount) {
  auto run = runOf({speakerA, speakerB});
  for (int round = 1; round <= 12; ++round) {
    run.record(heard(round, speakerA, 10));
    if (round < 12) run.record(heard(round, speakerB, 12));
  }
  EXPECT_EQ(failureOf<Error>([&] { run.record(heard(13, speakerA, 10)); }), Error::tooManyRounds);
  // 11 complete rounds plus round 12 partial, over 2 speakers, with 23 observations.
  EXPECT_EQ(run.progress(), (AcousticOutputSkewMeasurementProgress{11, 1, 2, 23}));
  EXPECT_EQ(run.record(heard(12, speakerB, 12)), (AcousticOutputSkewMeasurementProgress{12, 0, 2, 24}));
  EXPECT_EQ(AcousticOutputSkewAnalyzer::analyze(run).roundCount, 12);
}

// A's delays 10, 10.5 and 10.25 give a median of 10.25, and B's 12, 12.25 and 12.75 give 12.25.
// The spreads are max − min: 0.5 for A and 0.75 for B. The middle pair, 0/2.0 and 2.0/0, mirrors
// the 2.0 ms gap between the medians.
TEST(AcousticOutputSkewAnalyzerReport, WorkedExample) {
  auto run = runOf({speakerA, speakerB});
  for (const auto& observation : workedExample()) run.record(observation);
  auto report = AcousticOutputSkewAnalyzer::analyze(run);

  EXPECT_EQ(report.sessionID, session);
  EXPECT_EQ(report.referenceDeviceID, reference);
  EXPECT_EQ(report.placementRevision, placement);
  EXPECT_EQ(report.roundCount, 3);
  ASSERT_EQ(report.speakerSummaries.size(), 2u);
  EXPECT_EQ(report.speakerSummaries[0], (SpeakerAcousticArrivalSummary{speakerA, 10.25, 0, 2.0, 0.5}));
  EXPECT_EQ(report.speakerSummaries[1], (SpeakerAcousticArrivalSummary{speakerB, 12.25, 2.0, 0, 0.75}));
  // Per-round skews B − A are 2.0, 1.75 and 2.5, so the worst is 2.5.
  EXPECT_EQ(report.worstRoundOutputSkewMilliseconds, 2.5);
  EXPECT_EQ(report.medianOutputSkewMilliseconds, 2.0);
  EXPECT_EQ(report.maximumRepeatabilitySpreadMilliseconds, 0.75);
  EXPECT_EQ(report.maximumOnsetUncertaintyMilliseconds, 1.0);
  EXPECT_DOUBLE_EQ(report.confidence, 0.85);
  EXPECT_EQ(report.qualityTier, Tier::highQuality);
  EXPECT_TRUE(report.meetsMVP());

  // With two rounds each median is the mean of its pair: (12 + 12.25) / 2 = 12.125 for B. The
  // spreads are 0.5 and 0.25, so the maximum is 0.5. Two rounds are too few for a tier.
  auto twoRounds = AcousticOutputSkewAnalyzer::makeReport({speakerA, speakerB}, workedExample(2));
  EXPECT_EQ(twoRounds.speakerSummaries[0].medianArrivalDelayMilliseconds, 10.25);
  EXPECT_EQ(twoRounds.speakerSummaries[1].medianArrivalDelayMilliseconds, 12.125);
  EXPECT_EQ(twoRounds.maximumRepeatabilitySpreadMilliseconds, 0.5);
  EXPECT_DOUBLE_EQ(twoRounds.confidence, 2.0 / 3.0);
  EXPECT_EQ(twoRounds.qualityTier, Tier::insufficientEvidence);
  EXPECT_FALSE(twoRounds.meetsMVP());
}

TEST(AcousticOutputSkewAnalyzerReport, OrderOfRecordingChangesNothingButTheExpectedOrderSetsTheSummaries) {
  auto observations = workedExample();
  auto expected = AcousticOutputSkewAnalyzer::makeReport({speakerA, speakerB}, observations);
  // A fixed seed keeps the five shuffled orders the same on every run.
  std::mt19937 shuffler(28);
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::shuffle(observations.begin(), observations.end(), shuffler);
    auto run = runOf({speakerA, speakerB});
    for (const auto& observation : observations) run.record(observation);
    EXPECT_EQ(AcousticOutputSkewAnalyzer::analyze(run), expected);
  }
  // Uses the shuffled list with the speakers swapped. The summaries follow the expected-speaker
  // order, and A's summary itself is unchanged.
  auto reversed = AcousticOutputSkewAnalyzer::makeReport({speakerB, speakerA}, observations);
  EXPECT_EQ(reversed.speakerSummaries[0].speakerDeviceID, speakerB);
  EXPECT_EQ(reversed.speakerSummaries[1], expected.speakerSummaries[0]);
}

TEST(AcousticOutputSkewAnalyzerReport, MedianAndSpreadOverFourRounds) {
  std::vector<Observation> observations;
  // The sorted delays 1, 2, 4 and 8 have an even count, so the median is (2 + 4) / 2 = 3 and the
  // spread is 8 − 1 = 7.
  const double delays[] = {1, 2, 4, 8};
  for (int round = 1; round <= 4; ++round) {
    observations.push_back(heard(round, speakerA, delays[round - 1]));
    observations.push_back(heard(round, speakerB, 1));
  }
  auto report = AcousticOutputSkewAnalyzer::makeReport({speakerA, speakerB}, observations);
  EXPECT_EQ(report.speakerSummaries[0].medianArrivalDelayMilliseconds, 3.0);
  EXPECT_EQ(report.speakerSummaries[0].repeatabilitySpreadMilliseconds, 7.0);
}

// B lags A by the given skew in every round, and the onset uncertainty is set on B. The limits are
// inclusive: 5.0 is highQuality but 5.01 is only recommended, and 20.0 is mvp but 20.01 exceeds
// it. An onset above 3 ms demotes even a 0.5 ms skew.
TEST(AcousticOutputSkewAnalyzerReport, QualityTierBoundaries) {
  const struct {
    double skewMilliseconds;
    double onsetMilliseconds;
    Tier tier;
  } rows[] = {
      {5.0, 1, Tier::highQuality},    {5.01, 1, Tier::recommended}, {10.0, 1, Tier::recommended},
      {20.0, 1, Tier::mvp},           {20.01, 1, Tier::exceedsMVP}, {0.5, 3.0, Tier::highQuality},
      {0.5, 3.01, Tier::insufficientEvidence},
  };
  for (const auto& row : rows) {
    std::vector<Observation> observations;
    for (int round = 1; round <= 3; ++round) {
      observations.push_back(heard(round, speakerA, 10));
      observations.push_back(heard(round, speakerB, 10 + row.skewMilliseconds));
      observations.back().onsetUncertaintyMilliseconds = row.onsetMilliseconds;
    }
    auto report = AcousticOutputSkewAnalyzer::makeReport({speakerA, speakerB}, observations);
    // Confidence stays at or above 0.75 in every row, so the tier is decided by skew and onset
    // alone.
    EXPECT_GE(report.confidence, 0.75);
    EXPECT_EQ(report.qualityTier, row.tier) << row.skewMilliseconds << " ms, onset " << row.onsetMilliseconds;
  }
}

TEST(AcousticOutputSkewAnalyzerReport, RefusesListsThatNoRunWouldHold) {
  auto run = runOf({speakerA, speakerB});
  // An empty run and a run with a partial fourth round both refuse analysis.
  EXPECT_EQ(failureOf<Error>([&] { AcousticOutputSkewAnalyzer::analyze(run); }), Error::incompleteRound);
  for (const auto& observation : workedExample()) run.record(observation);
  run.record(heard(4, speakerA, 10));
  EXPECT_EQ(failureOf<Error>([&] { AcousticOutputSkewAnalyzer::analyze(run); }), Error::incompleteRound);

  auto otherMeasurement = workedExample();
  otherMeasurement.back().sessionID = uuid("5E551011-0000-4000-8000-000000000002");
  auto missingSpeaker = workedExample();
  missingSpeaker.pop_back();
  auto thirteenRounds = std::vector<Observation>{};
  for (int round = 1; round <= 13; ++round) {
    thirteenRounds.push_back(heard(round, speakerA, 10));
    thirteenRounds.push_back(heard(round, speakerB, 10));
  }
  auto repeated = workedExample();
  repeated.push_back(repeated.front());
  auto offTarget = workedExample();
  // Both the target and the arrival move by 1 ns, so B's delay in round 1 is unchanged and only
  // the target differs from A's.
  offTarget[1].targetPresentationTimeNanoseconds += 1;
  offTarget[1].detectedArrivalMasterTimeNanoseconds += 1;
  auto invalid = workedExample();
  // Index 3 is B in round 2, set below the 0.15 multipath minimum.
  invalid[3].multipathQuality = 0.1;

  const struct {
    const char* why;
    std::vector<DeviceID> speakers;
    std::vector<Observation> observations;
    Error error;
  } rows[] = {
      {"one speaker", {speakerA}, workedExample(), Error::invalidSpeakerCount},
      {"repeated speaker", {speakerA, speakerA}, workedExample(), Error::duplicateSpeaker},
      {"no observations", {speakerA, speakerB}, {}, Error::incompleteRound},
      {"two measurements", {speakerA, speakerB}, otherMeasurement, Error::mismatchedBinding},
      {"a round lacking a speaker", {speakerA, speakerB}, missingSpeaker, Error::incompleteRound},
      {"a speaker nobody expected", {speakerA, speakerC}, workedExample(), Error::incompleteRound},
      {"thirteen rounds", {speakerA, speakerB}, thirteenRounds, Error::tooManyRounds},
      {"repeated measurement", {speakerA, speakerB}, repeated, Error::duplicateMeasurement},
      {"two target times in a round", {speakerA, speakerB}, offTarget, Error::mismatchedPresentationTime},
      {"an invalid observation", {speakerA, speakerB}, invalid, Error::invalidObservation},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<Error>([&] { AcousticOutputSkewAnalyzer::makeReport(row.speakers, row.observations); }),
              row.error)
        << row.why;
  }
}

TEST(AcousticOutputSkewAnalyzerReport, StoredObservationsGiveTheRunsReport) {
  auto run = runOf({speakerA, speakerB});
  for (const auto& observation : workedExample()) run.record(observation);
  std::vector<Observation> decoded;
  // Each stored observation goes through JSON and back, and the decoded list must equal the run's
  // own.
  for (const auto& observation : run.observations()) {
    decoded.push_back(json::decode<Observation>(json::encode(observation)));
  }
  EXPECT_EQ(decoded, run.observations());
  auto report = AcousticOutputSkewAnalyzer::analyze(run);
  // The run's expected speakers together with the decoded observations must give the same report
  // as analyzing the run directly.
  EXPECT_EQ(AcousticOutputSkewAnalyzer::makeReport(run.expectedSpeakerIDs(), decoded), report);
  EXPECT_EQ(json::decode<AcousticOutputSkewReport>(json::encode(report)), report);

  auto text = json::toJson(run.observations().front());
  // One key per observation field, with the fingerprint written as a string rather than an array
  // of numbers.
  EXPECT_EQ(text.size(), 14u);
  EXPECT_EQ(text["routeFingerprint"], "ECAw");
  // Quality tiers are encoded by name, and an unknown name fails to decode.
  EXPECT_EQ(json::toJson(report)["qualityTier"], "highQuality");
  EXPECT_THROW(json::fromJson<Tier>(json::Json("excellent")), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
