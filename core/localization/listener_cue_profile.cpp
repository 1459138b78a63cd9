/*
 * Summarises one trial of a cue from the arrival observations that came back, turns the summary
 * into a 0…1 score, and folds that score into a running score per cue, from which the next cue is
 * chosen. fromObservations builds and validates a summary. updated validates it again, scores it,
 * and returns a copied profile with that cue's entry blended and the entries sorted by the cue's
 * JSON text. recommendedCue then reads the entries through performance. Summaries and profiles are
 * plain records, so everything here works on copies and shares no state.
 */
#include "core/localization/listener_cue_profile.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(ListenerCueTrialSummary)
QV_RECORD_JSON(ListenerCuePerformance)
QV_RECORD_JSON(ListenerAdaptiveCueProfile)

namespace {

using E = ListenerAcousticLocalizationError;
using Limits = ListenerAcousticLocalizationLimits;

// The weakest SNR scores linearly from 0 at 8 dB to 1 at 32 dB, and is clamped outside that span.
constexpr double lowestScoredSignalToNoiseRatioDB = 8;
constexpr double signalToNoiseSpanDB = 24;
// The four weights add up to 1. An unclipped summary with every microphone heard and every term at
// its top therefore scores exactly 1.
constexpr double heardShareWeight = 0.4;
constexpr double signalToNoiseWeight = 0.25;
constexpr double onsetConfidenceWeight = 0.25;
constexpr double clockConfidenceWeight = 0.1;
// A peak this close to full scale has likely clipped.
constexpr double clippingPeakDBFS = -1;
constexpr double clippingFactor = 0.65;
// The two blend weights add up to 1, so the running score stays between the lowest and highest
// trial scores folded in, which is within 0…1 for valid summaries.
constexpr double previousScoreWeight = 0.65;
constexpr double trialScoreWeight = 0.35;
// The hand clap must beat the spoken plosive by more than this to be asked for.
constexpr double spokenPlosivePreference = 0.03;

// The index of the first observation whose microphone an earlier one already
// named, or the count when none repeats. A peer decides how many observations
// arrive: sorting a copy of the identifiers keeps this at n log n, where
// comparing pairs grows with the square and a hash of identifiers the peer
// chose could be made to collide.
std::size_t firstRepeatedMicrophone(const std::vector<ListenerArrivalObservation>& observations) {
  std::vector<std::pair<Uuid, std::size_t>> microphones;
  microphones.reserve(observations.size());
  for (std::size_t i = 0; i < observations.size(); ++i) {
    microphones.emplace_back(observations[i].microphoneID.rawValue, i);
  }
  std::sort(microphones.begin(), microphones.end());
  std::size_t first = observations.size();
  for (std::size_t i = 1; i < microphones.size(); ++i) {
    // Pairs sort by identifier, then by index, so within a run of equal identifiers the later
    // element holds the later index, and the smallest such index is the first repeat. Example: A,
    // B, A at 0, 1, 2 sort to (A,0), (A,2), (B,1), giving 2.
    if (microphones[i].first == microphones[i - 1].first) first = std::min(first, microphones[i].second);
  }
  return first;
}

}  // namespace

ListenerCueTrialSummary ListenerCueTrialSummary::fromObservations(
    ListenerAcousticCue cue, std::int64_t expectedMicrophoneCount,
    const std::vector<ListenerArrivalObservation>& observations) {
  // The observation count becomes the success count. More observations than expected therefore
  // fail validate() with invalidParticipantCount, but only after every observation has passed its
  // own checks.
  ListenerCueTrialSummary summary{cue, expectedMicrophoneCount, static_cast<std::int64_t>(observations.size())};
  const std::size_t repeated = firstRepeatedMicrophone(observations);
  for (std::size_t i = 0; i < observations.size(); ++i) {
    const ListenerArrivalObservation& observation = observations[i];
    observation.validate();
    // Checked after the observation's own validation, so an invalid repeated observation reports
    // its own error, and every observation before the repeat is fully checked first.
    require(i != repeated, E::duplicateParticipant);
    auto lowest = [](std::optional<double>& statistic, double value) {
      statistic = statistic ? std::min(*statistic, value) : value;
    };
    lowest(summary.minimumSignalToNoiseRatioDB, observation.signalToNoiseRatioDB);
    lowest(summary.minimumOnsetConfidence, observation.onsetConfidence);
    lowest(summary.minimumClockConfidence, observation.clockConfidence);
    summary.maximumPeakDBFS =
        summary.maximumPeakDBFS ? std::max(*summary.maximumPeakDBFS, observation.peakDBFS) : observation.peakDBFS;
  }
  // With no observations the statistics stay absent, and only the expected count can fail.
  summary.validate();
  return summary;
}

void ListenerCueTrialSummary::validate() const {
  require(expectedMicrophoneCount >= Limits::minimumParticipantCount &&
              expectedMicrophoneCount <= Limits::maximumParticipantCount && successfulObservationCount >= 0 &&
              successfulObservationCount <= expectedMicrophoneCount,
          E::invalidParticipantCount);
  if (!minimumSignalToNoiseRatioDB) {
    require(!minimumOnsetConfidence && !minimumClockConfidence && !maximumPeakDBFS &&
                successfulObservationCount == 0,
            E::invalidObservation);
    return;
  }
  require(successfulObservationCount >= 1 && minimumOnsetConfidence && minimumClockConfidence && maximumPeakDBFS,
          E::invalidObservation);
  require(isFiniteWithin(*minimumSignalToNoiseRatioDB, -20, 120) && isFiniteWithin(*minimumOnsetConfidence, 0, 1) &&
              isFiniteWithin(*minimumClockConfidence, 0, 1) && isFiniteWithin(*maximumPeakDBFS, -120, 6),
          E::invalidObservation);
}

double ListenerCueTrialSummary::score() const {
  // The max keeps an unvalidated count of 0 or below from dividing by zero. Example: 3 of 4 heard
  // gives 0.75.
  double heardShare = static_cast<double>(successfulObservationCount) /
                      static_cast<double>(std::max<std::int64_t>(expectedMicrophoneCount, 1));
  if (!minimumSignalToNoiseRatioDB || !minimumOnsetConfidence || !minimumClockConfidence || !maximumPeakDBFS) {
    // Without statistics only the heard share counts, so the score is at most 0.4.
    return heardShareWeight * heardShare;
  }
  double snrTerm =
      std::clamp((*minimumSignalToNoiseRatioDB - lowestScoredSignalToNoiseRatioDB) / signalToNoiseSpanDB, 0.0, 1.0);
  double score = heardShareWeight * heardShare + signalToNoiseWeight * snrTerm;
  score = score + onsetConfidenceWeight * *minimumOnsetConfidence;
  score = score + clockConfidenceWeight * *minimumClockConfidence;
  // Example: 3 of 4 heard, 20 dB, onset 0.8 and clock 0.9 give 0.3 + 0.125 + 0.2 + 0.09 = 0.715. A
  // peak of −0.5 dBFS makes it 0.715 × 0.65 ≈ 0.465.
  score = score * (*maximumPeakDBFS > clippingPeakDBFS ? clippingFactor : 1);
  return std::clamp(score, 0.0, 1.0);
}

std::optional<ListenerCuePerformance> ListenerAdaptiveCueProfile::performance(ListenerAcousticCue cue) const {
  for (const ListenerCuePerformance& entry : performances) {
    // Returns a copy of the first match, so later duplicates in a decoded profile are never read.
    if (entry.cue == cue) return entry;
  }
  return std::nullopt;
}

ListenerAcousticCue ListenerAdaptiveCueProfile::recommendedCue() const {
  std::optional<ListenerCuePerformance> plosive = performance(ListenerAcousticCue::spokenPlosive);
  if (!plosive) return ListenerAcousticCue::spokenPlosive;
  std::optional<ListenerCuePerformance> clap = performance(ListenerAcousticCue::handClap);
  if (!clap) return ListenerAcousticCue::handClap;
  // Example: plosive 0.70 against clap 0.72 keeps the plosive (0.73 ≥ 0.72), while against clap
  // 0.74 the clap wins. A clap exactly 0.03 ahead still loses to the plosive.
  return plosive->exponentiallyWeightedScore + spokenPlosivePreference >= clap->exponentiallyWeightedScore
             ? ListenerAcousticCue::spokenPlosive
             : ListenerAcousticCue::handClap;
}

ListenerAdaptiveCueProfile ListenerAdaptiveCueProfile::updated(const ListenerCueTrialSummary& summary) const {
  // Validated before anything is copied, so a bad summary throws without building a profile.
  summary.validate();
  ListenerAdaptiveCueProfile next = *this;
  auto previous = std::find_if(next.performances.begin(), next.performances.end(),
                               [&](const ListenerCuePerformance& entry) { return entry.cue == summary.cue; });
  if (previous == next.performances.end()) {
    // A first trial takes its score whole instead of blending it with 0.
    next.performances.push_back({summary.cue, 1, summary.score()});
  } else {
    // A decoded count may stand anywhere in its range; at or above the cap
    // it stays at the cap instead of overflowing.
    previous->trialCount = previous->trialCount >= maximumTrialCount ? maximumTrialCount : previous->trialCount + 1;
    // Example: a score of 0.5 before and a trial scoring 0.715 give 0.325 + 0.25025 = 0.57525.
    previous->exponentiallyWeightedScore =
        previous->exponentiallyWeightedScore * previousScoreWeight + summary.score() * trialScoreWeight;
  }
  // The sort is stable, so decoded entries with the same cue keep their relative order and find_if
  // keeps reaching the same first one.
  std::stable_sort(next.performances.begin(), next.performances.end(),
                   [](const ListenerCuePerformance& a, const ListenerCuePerformance& b) {
                     return json::enumRawText(a.cue) < json::enumRawText(b.cue);
                   });
  return next;
}

}  // namespace quorvex
