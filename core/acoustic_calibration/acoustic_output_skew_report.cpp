/*
 * Turns reference-microphone arrival observations into an output-skew report. analyze refuses a
 * run that still holds a partial round, then passes its expected speakers and observations to
 * makeReport. makeReport checks the speaker list, holds every observation to the first one's
 * binding, and groups observations into rounds by round ID in first-seen order. Each round must
 * hold each expected speaker exactly once at one target presentation time. Per-speaker delays then
 * yield medians, round skews, spreads and one confidence, and tierOf grades the finished figures
 * last, once confidence is set.
 */
#include "core/acoustic_calibration/acoustic_output_skew_report.h"

#include "core/acoustic_calibration/acoustic_calibration_checks.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>

#include "core/acoustic/acoustic_median.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(SpeakerAcousticArrivalSummary)
QV_RECORD_JSON(AcousticOutputSkewReport)

namespace {

using Limits = AcousticOutputSkewLimits;
using Observation = ReferenceAcousticArrivalObservation;

// All five fields must match; makeReport compares every observation with the first, so one
// differing field anywhere throws mismatchedBinding, although the report copies only the session,
// reference device and placement revision.
bool sameBinding(const Observation& a, const Observation& b) {
  return a.sessionID == b.sessionID && a.referenceDeviceID == b.referenceDeviceID &&
         a.placementRevision == b.placementRevision && a.microphoneRouteRevision == b.microphoneRouteRevision &&
         a.routeFingerprint == b.routeFingerprint;
}

AcousticOutputSkewQualityTier tierOf(const AcousticOutputSkewReport& report) {
  using enum AcousticOutputSkewQualityTier;
  // The evidence gates come before any skew test, so too few rounds, or too much onset uncertainty
  // or spread, gives insufficientEvidence however small the skew is.
  if (report.roundCount < Limits::minimumRoundCountForTier ||
      report.maximumOnsetUncertaintyMilliseconds > Limits::maximumOnsetUncertaintyForTierMilliseconds ||
      report.maximumRepeatabilitySpreadMilliseconds > Limits::maximumRepeatabilitySpreadForTierMilliseconds) {
    return insufficientEvidence;
  }
  // The tier follows the worse of the two skews: a median skew of 1.0 ms with a worst round of 3.0
  // ms is graded on 3.0 ms.
  double worstSkew = std::max(report.medianOutputSkewMilliseconds, report.worstRoundOutputSkewMilliseconds);
  if (report.confidence < Limits::minimumConfidenceForTier) return insufficientEvidence;
  // The limits are tried in this order and compared with <=, so the first limit the skew reaches
  // decides, and a skew exactly at a limit keeps that tier.
  if (worstSkew <= Limits::highQualitySkewMilliseconds) return highQuality;
  if (worstSkew <= Limits::recommendedSkewMilliseconds) return recommended;
  if (worstSkew <= Limits::mvpSkewMilliseconds) return mvp;
  return exceedsMVP;
}

}  // namespace

AcousticOutputSkewReport AcousticOutputSkewAnalyzer::analyze(const AcousticOutputSkewMeasurementRun& run) {
  // A nonzero partial count is refused before anything is grouped, so no report is built from a
  // round that is still filling.
  if (run.progress().partialRoundCount != 0) fail(AcousticOutputSkewError::incompleteRound);
  return makeReport(run.expectedSpeakerIDs(), run.observations());
}

AcousticOutputSkewReport AcousticOutputSkewAnalyzer::makeReport(const std::vector<DeviceID>& expectedSpeakerIDs,
                                                                const std::vector<Observation>& observations) {
  using enum AcousticOutputSkewError;
  // The speaker count is bounded before any observation is read.
  auto speakerCount = static_cast<std::int64_t>(expectedSpeakerIDs.size());
  if (speakerCount < Limits::minimumSpeakerCount || speakerCount > Limits::maximumSpeakerCount) {
    fail(invalidSpeakerCount);
  }
  // Duplicates shrink the set: [A, B, A] gives a set of 2 against a list of 3 and throws
  // duplicateSpeaker.
  std::unordered_set<DeviceID> expectedSet(expectedSpeakerIDs.begin(), expectedSpeakerIDs.end());
  if (expectedSet.size() != expectedSpeakerIDs.size()) fail(duplicateSpeaker);
  // An empty list must be refused here, because front() below needs an element.
  if (observations.empty()) fail(incompleteRound);

  const Observation& first = observations.front();
  std::unordered_set<Uuid> measurementIDs;
  // These pointers point into observations and stay valid only for this call.
  std::vector<std::vector<const Observation*>> rounds;  // in first-seen order
  std::unordered_map<Uuid, std::size_t> roundIndex;
  for (const auto& observation : observations) {
    // Each observation passes its own checks before any cross-check, so such a fault throws before
    // duplicate or binding errors do.
    observation.validate();
    if (!measurementIDs.insert(observation.measurementID).second) fail(duplicateMeasurement);
    if (!sameBinding(observation, first)) fail(mismatchedBinding);
    // try_emplace assigns the next index only to a new round ID: round IDs R1, R2, R1 give
    // rounds[0] = {obs0, obs2} and rounds[1] = {obs1}.
    auto [found, isNew] = roundIndex.try_emplace(observation.roundID, rounds.size());
    if (isNew) rounds.emplace_back();
    rounds[found->second].push_back(&observation);
  }
  // The round cap is applied only after grouping, because rounds are counted by distinct round ID.
  if (static_cast<std::int64_t>(rounds.size()) > Limits::maximumRoundCount) fail(tooManyRounds);

  std::vector<double> roundSkews;
  std::unordered_map<DeviceID, std::vector<double>> delaysBySpeaker;
  for (const auto& round : rounds) {
    // The size test and the set test together require each expected speaker exactly once: {A, A,
    // B} against {A, B, C} passes the size test but fails the set test.
    if (round.size() != expectedSpeakerIDs.size()) fail(incompleteRound);
    std::unordered_set<DeviceID> speakers;
    for (const auto* observation : round) speakers.insert(observation->speakerDeviceID);
    if (speakers != expectedSet) fail(incompleteRound);
    for (const auto* observation : round) {
      // Every observation in a round must share the target time of the round's first observation.
      if (observation->targetPresentationTimeNanoseconds != round.front()->targetPresentationTimeNanoseconds) {
        fail(mismatchedPresentationTime);
      }
    }
    // The round's skew is its latest delay minus its earliest: delays 10.2, 11.0 and 10.5 give
    // 0.8.
    double earliest = round.front()->arrivalDelayMilliseconds();
    double latest = earliest;
    for (const auto* observation : round) {
      double delay = observation->arrivalDelayMilliseconds();
      earliest = std::min(earliest, delay);
      latest = std::max(latest, delay);
      delaysBySpeaker[observation->speakerDeviceID].push_back(delay);
    }
    roundSkews.push_back(latest - earliest);
  }
  if (rounds.empty() || delaysBySpeaker.size() != expectedSpeakerIDs.size()) fail(incompleteRound);

  std::vector<double> medians;
  // Medians are taken in the expected speakers' order, so medians[i] matches expectedSpeakerIDs[i]
  // in the summaries below.
  for (const auto& speaker : expectedSpeakerIDs) {
    auto delays = delaysBySpeaker.find(speaker);
    if (delays == delaysBySpeaker.end() || delays->second.empty()) fail(incompleteRound);
    medians.push_back(median(delays->second));
  }
  double earliestMedian = *std::min_element(medians.begin(), medians.end());
  double latestMedian = *std::max_element(medians.begin(), medians.end());

  AcousticOutputSkewReport report;
  report.sessionID = first.sessionID;
  report.referenceDeviceID = first.referenceDeviceID;
  report.placementRevision = first.placementRevision;
  report.roundCount = static_cast<std::int64_t>(rounds.size());
  // With medians A 10, B 12 and C 11, A gets relative 0 and additional 2, B gets 2 and 0, C gets 1
  // and 1, and the median skew is 2.
  for (std::size_t i = 0; i < expectedSpeakerIDs.size(); ++i) {
    const auto& delays = delaysBySpeaker.at(expectedSpeakerIDs[i]);
    auto [smallest, largest] = std::minmax_element(delays.begin(), delays.end());
    report.speakerSummaries.push_back({expectedSpeakerIDs[i], medians[i], medians[i] - earliestMedian,
                                       latestMedian - medians[i], *largest - *smallest});
  }
  // roundSkews has one entry per round and is never empty here.
  report.worstRoundOutputSkewMilliseconds = *std::max_element(roundSkews.begin(), roundSkews.end());
  // The maximum starts from the report's 0, and spreads are never negative.
  for (const auto& summary : report.speakerSummaries) {
    report.maximumRepeatabilitySpreadMilliseconds =
        std::max(report.maximumRepeatabilitySpreadMilliseconds, summary.repeatabilitySpreadMilliseconds);
  }
  report.medianOutputSkewMilliseconds = latestMedian - earliestMedian;

  // The observation factor starts at 1 and falls to the least confident observation.
  double observationFactor = 1;
  for (const auto& observation : observations) {
    report.maximumOnsetUncertaintyMilliseconds =
        std::max(report.maximumOnsetUncertaintyMilliseconds, observation.onsetUncertaintyMilliseconds);
    observationFactor = std::min(observationFactor, observation.observationConfidence());
  }
  // This grows linearly to 1 at the round minimum: were the minimum 10, four rounds would give
  // 0.4.
  double roundFactor = std::min(1.0, static_cast<double>(report.roundCount) / Limits::minimumRoundCountForTier);
  // A spread of half the tier limit gives 0.5; a spread at or above the limit gives 0.
  double spreadFactor = detail::clamp01(1 - report.maximumRepeatabilitySpreadMilliseconds /
                                                Limits::maximumRepeatabilitySpreadForTierMilliseconds);
  // The confidence is the weakest of the three factors.
  report.confidence = std::min({roundFactor, spreadFactor, observationFactor});
  // tierOf reads the confidence, so it must run after the line above.
  report.qualityTier = tierOf(report);
  return report;
}

}  // namespace quorvex
