// The five-band equalizer of a speaker, gains in dB, and its named presets.
#pragma once

#include <array>
#include <optional>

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

  static const SpeakerEqualizerSettings flat;

  // Throws invalidGain unless every gain is finite and within -6…+3 dB.
  void validate() const;
  // Each gain into −6…+3 dB; a non-finite gain becomes 0, not a limit.
  SpeakerEqualizerSettings clamped() const;
  // The gain that keeps the loudest band at 0 dB, from the gains as they
  // stand: the negated largest gain, 0 when every gain cuts.
  double headroomGainDB() const;
  std::array<double, 5> bandGainsDB() const { return {bass80HzDB, warmth250HzDB, mid1kHzDB, presence4kHzDB, air12kHzDB}; }
  // Every gain's magnitude below 0.000001 dB; a NaN gain is not flat.
  bool isFlat() const;
  // From these settings (fraction 0) to the target (fraction 1), both clamped
  // first; a non-finite fraction gives the target.
  SpeakerEqualizerSettings interpolated(const SpeakerEqualizerSettings& target, double fraction) const;

  QV_RECORD(SpeakerEqualizerSettings, bass80HzDB, warmth250HzDB, mid1kHzDB, presence4kHzDB, air12kHzDB)
};

inline constexpr SpeakerEqualizerSettings SpeakerEqualizerSettings::flat{};

enum class SpeakerEqualizerPreset { flat, vocal, concert, live };
QV_STRING_ENUM(SpeakerEqualizerPreset, flat, vocal, concert, live)

// The preset's gains, all within the valid range.
SpeakerEqualizerSettings equalizerSettings(SpeakerEqualizerPreset preset);
// The first preset, in case order, whose every gain lies within `toleranceDB`
// of the clamped settings; none for a NaN tolerance or difference.
std::optional<SpeakerEqualizerPreset> matchingPreset(const SpeakerEqualizerSettings& settings, double toleranceDB);

}  // namespace quorvex
