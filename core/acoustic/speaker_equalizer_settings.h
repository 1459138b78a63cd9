// The five-band equalizer of a speaker, gains in dB.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

struct SpeakerEqualizerLimits {
  static constexpr double maximumBoostDB = 3.0;
  // Cuts may go twice as deep as boosts.
  static constexpr double maximumCutDB = 6.0;
};

enum class SpeakerEqualizerError { invalidGain };
QV_STRING_ENUM(SpeakerEqualizerError, invalidGain)

// Stored as given: carriers validate after decoding.
struct SpeakerEqualizerSettings {
  double bass80HzDB = 0;
  double warmth250HzDB = 0;
  double mid1kHzDB = 0;
  double presence4kHzDB = 0;
  double air12kHzDB = 0;

  // Throws invalidGain unless every gain is finite and within -6…+3 dB.
  void validate() const;

  QV_RECORD(SpeakerEqualizerSettings, bass80HzDB, warmth250HzDB, mid1kHzDB, presence4kHzDB, air12kHzDB)
};

}  // namespace quorvex
