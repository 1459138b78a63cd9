// Keeps score of how well each listener cue was heard and names the cue to
// ask for next: a summary per trial, a running score per cue, and the
// profile that folds trials in.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/localization/listener_localization_messages.h"
#include "core/localization/listener_localization_plane.h"

namespace quorvex {

// One trial: one challenge with one cue.
struct ListenerCueTrialSummary {
  ListenerAcousticCue cue = ListenerAcousticCue::handClap;
  std::int64_t expectedMicrophoneCount = 0;
  std::int64_t successfulObservationCount = 0;
  // All four present with at least one observation, all absent without.
  std::optional<double> minimumSignalToNoiseRatioDB;
  std::optional<double> minimumOnsetConfidence;
  std::optional<double> minimumClockConfidence;
  std::optional<double> maximumPeakDBFS;

  // The summary of the observations that arrived for one trial. Throws
  // Failure<ListenerAcousticLocalizationError>: the first invalid
  // observation's error, duplicateParticipant for a microphone seen twice,
  // then what validate() throws.
  static ListenerCueTrialSummary fromObservations(ListenerAcousticCue cue, std::int64_t expectedMicrophoneCount,
                                                  const std::vector<ListenerArrivalObservation>& observations);

  // Throws Failure<ListenerAcousticLocalizationError>: invalidParticipantCount
  // unless 2…5 microphones were expected and at most those succeeded;
  // invalidObservation unless the statistics are all present (with at least
  // one success) or all absent (with none), and within the ranges of an
  // observation.
  void validate() const;

  // 0…1 for a valid summary: the share of microphones heard, then the
  // weakest SNR, onset and clock confidence; a peak above −1 dBFS, likely
  // clipped, costs a third.
  double score() const;

  QV_RECORD(ListenerCueTrialSummary, cue, expectedMicrophoneCount, successfulObservationCount,
            minimumSignalToNoiseRatioDB, minimumOnsetConfidence, minimumClockConfidence, maximumPeakDBFS)
};

struct ListenerCuePerformance {
  ListenerAcousticCue cue = ListenerAcousticCue::handClap;
  std::int64_t trialCount = 0;  // at most 10000 once updated
  double exponentiallyWeightedScore = 0;

  QV_RECORD(ListenerCuePerformance, cue, trialCount, exponentiallyWeightedScore)
};

struct ListenerAdaptiveCueProfile {
  static constexpr std::int64_t maximumTrialCount = 10000;

  // One entry per cue once updated, "handClap" before "spokenPlosive".
  // Decoded profiles are taken as they come, neither checked nor re-sorted.
  std::vector<ListenerCuePerformance> performances;

  // The first entry of the cue.
  std::optional<ListenerCuePerformance> performance(ListenerAcousticCue cue) const;
  // An untried cue first, the spoken plosive before the hand clap; once both
  // are tried, the spoken plosive unless the hand clap scores more than 0.03 higher.
  ListenerAcousticCue recommendedCue() const;
  // A new profile with the trial folded into its cue's entry: the count one
  // higher up to 10000 (a decoded count at or above it stays 10000), the score
  // 0.65 of the old and 0.35 of the trial's. Throws what the summary's
  // validation throws; this profile never changes.
  ListenerAdaptiveCueProfile updated(const ListenerCueTrialSummary& summary) const;

  QV_RECORD(ListenerAdaptiveCueProfile, performances)
};

}  // namespace quorvex
