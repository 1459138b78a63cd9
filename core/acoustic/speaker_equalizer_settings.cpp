/*
 * Validates, clamps, blends and matches five-band speaker equalizer settings. Gains leave a
 * settings value as the array from bandGainsDB, are changed element by element, and return through
 * fromGains. equalizerSettings holds the fixed preset table, and matchingPreset compares clamped
 * settings with each preset in the enum's case order.
 */
#include "core/acoustic/speaker_equalizer_settings.h"

#include "core/acoustic/band_gain_peak.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(SpeakerEqualizerSettings)

namespace {

constexpr double equalizerFlatBelowDB = 0.000001;

double clampedEqualizerGain(double gain) {
  // NaN and infinities become 0 before any comparison. The cut limit is inclusive and maps to its
  // own negative.
  if (!std::isfinite(gain)) return 0;
  if (gain <= -SpeakerEqualizerLimits::maximumCutDB) return -SpeakerEqualizerLimits::maximumCutDB;
  if (gain > SpeakerEqualizerLimits::maximumBoostDB) return SpeakerEqualizerLimits::maximumBoostDB;
  return gain;
}

// Aggregate initialization fills the fields in declaration order, so clamped and interpolated rely
// on bandGainsDB listing the gains in that same order.
SpeakerEqualizerSettings fromGains(const std::array<double, 5>& g) { return {g[0], g[1], g[2], g[3], g[4]}; }

}  // namespace

void SpeakerEqualizerSettings::validate() const {
  for (double gain : bandGainsDB()) {
    // A NaN fails the finite test, and both limits are inclusive.
    if (!std::isfinite(gain) || gain < -SpeakerEqualizerLimits::maximumCutDB ||
        gain > SpeakerEqualizerLimits::maximumBoostDB) {
      fail(SpeakerEqualizerError::invalidGain);
    }
  }
}

SpeakerEqualizerSettings SpeakerEqualizerSettings::clamped() const {
  auto gains = bandGainsDB();
  for (double& gain : gains) gain = clampedEqualizerGain(gain);
  return fromGains(gains);
}

double SpeakerEqualizerSettings::headroomGainDB() const {
  double largest = largestBandGainDB(bandGainsDB());
  // Example: a largest gain of +2 dB gives −2 dB. When every gain is negative, the result is 0. A
  // non-finite gain counts as 0, following largestBandGainDB.
  return largest >= 0 ? -largest : 0.0;
}

bool SpeakerEqualizerSettings::isFlat() const {
  auto gains = bandGainsDB();
  return std::all_of(gains.begin(), gains.end(), [](double gain) { return std::abs(gain) < equalizerFlatBelowDB; });
}

SpeakerEqualizerSettings SpeakerEqualizerSettings::interpolated(const SpeakerEqualizerSettings& target,
                                                                double fraction) const {
  double t = fraction;
  // A non-finite fraction or one above 1 means the target, and one at or below 0 means the source.
  // Example: halfway from +1 to −2 is −0.5.
  if (!std::isfinite(t) || t > 1) {
    t = 1;
  } else if (t <= 0) {
    t = 0;
  }
  auto from = clamped().bandGainsDB();
  auto to = target.clamped().bandGainsDB();
  std::array<double, 5> gains{};
  for (std::size_t i = 0; i < gains.size(); ++i) gains[i] = from[i] + t * (to[i] - from[i]);
  // Both ends are clamped first and the blend is clamped again, so the result always lies within
  // the limits.
  return fromGains(gains).clamped();
}

SpeakerEqualizerSettings equalizerSettings(SpeakerEqualizerPreset preset) {
  switch (preset) {
    case SpeakerEqualizerPreset::flat: return SpeakerEqualizerSettings::flat;
    // Each row lists the gains in field order.
    case SpeakerEqualizerPreset::vocal: return {-1.0, -0.5, 1.5, 2.0, 0.5};
    case SpeakerEqualizerPreset::concert: return {1.5, 0.5, -0.5, 0.5, 1.0};
    case SpeakerEqualizerPreset::live: return {1.0, 0.5, 0.5, 1.5, 0.5};
  }
  // Reached only for a preset value outside the enum cases.
  return SpeakerEqualizerSettings::flat;
}

std::optional<SpeakerEqualizerPreset> matchingPreset(const SpeakerEqualizerSettings& settings, double toleranceDB) {
  auto given = settings.clamped().bandGainsDB();
  // Returns the first preset, in case order, whose every band is within the tolerance (inclusive)
  // of the clamped settings. A negative or NaN tolerance matches no preset.
  for (SpeakerEqualizerPreset preset : json::allCases<SpeakerEqualizerPreset>()) {
    auto row = equalizerSettings(preset).bandGainsDB();
    bool matches = true;
    for (std::size_t i = 0; i < row.size(); ++i) matches = matches && std::abs(row[i] - given[i]) <= toleranceDB;
    if (matches) return preset;
  }
  return std::nullopt;
}

}  // namespace quorvex
