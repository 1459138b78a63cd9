// Turns the signal meter's block statistics into the levels a speaker's skin
// shows: each statistic mapped linearly in decibels over the 60 dB below full
// scale, then eased towards with its own attack (rising) and release (falling)
// time, so that beats flash quickly and fade smoothly. Silence decays and
// then snaps to exactly `ProgramAudioVisualLevel::silent`.
#pragma once

#include "core/skins/speaker_visual_level.h"

namespace quorvex {

class SpeakerVisualEnvelopeFollower {
 public:
  // A level that is below this in every field, with nothing left to show,
  // is silence.
  static constexpr float silenceThreshold = 0.004f;
  // A level above this in the loudness, the peak or a band animates.
  static constexpr float activityThreshold = 0.02f;

  const ProgramAudioVisualLevel& level() const { return level_; }

  // The statistics' frame count plays no part: `elapsedSeconds` (held to
  // 1/240…0.25 s, 1/30 s when not finite) is the time since the previous
  // update, and the `gain` (held to 0…1) scales the statistics first.
  ProgramAudioVisualLevel update(const SpeakerVisualFrameStatistics& statistics, float gain, double elapsedSeconds);
  void reset() { level_ = ProgramAudioVisualLevel::silent; }

 private:
  ProgramAudioVisualLevel level_;
};

}  // namespace quorvex
