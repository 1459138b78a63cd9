// A material skin's tonal character: a six-band gain curve held inside the
// family's gain limits, scaled by the listener's chosen character strength
// and blended from one skin to the next during a change.
#pragma once

#include <array>

#include "core/acoustic/material_speaker_skin.h"
#include "core/codec/json_record.h"

namespace quorvex {

// Gains in dB per band, positive boosts; valid within −6…+3 dB.
struct MaterialBandCurve {
  double subBassDB = 0;
  double bassDB = 0;
  double lowMidDB = 0;
  double midDB = 0;
  double highMidDB = 0;
  double highDB = 0;

  static const MaterialBandCurve flat;

  // Throws Failure<MaterialSpeakerSkinError> invalidCurve unless every gain
  // is finite within −6…+3 dB.
  void validate() const;
  // Each gain into −6…+3 dB; a non-finite gain becomes 0.
  MaterialBandCurve clamped() const;
  // The curve times a strength held to 0…1 (a non-finite or non-positive
  // strength is 0), clamped.
  MaterialBandCurve scaled(double strength) const;
  // From this curve (progress 0) to the target (progress 1), both clamped
  // first; a non-finite progress gives the target.
  MaterialBandCurve interpolated(const MaterialBandCurve& target, double progress) const;

  std::array<double, 6> gainsDB() const { return {subBassDB, bassDB, lowMidDB, midDB, highMidDB, highDB}; }
  // The largest boost, 0 when no gain is positive.
  double peakBoostDB() const;
  // The gain ahead of the curve that keeps its largest boost from raising
  // the signal above its input level; never positive.
  double requiredHeadroomGainDB() const { return -peakBoostDB(); }
  // Every gain's magnitude below 0.000001 dB.
  bool isFlat() const;

  QV_RECORD(MaterialBandCurve, subBassDB, bassDB, lowMidDB, midDB, highMidDB, highDB)
};

inline constexpr MaterialBandCurve MaterialBandCurve::flat{};

enum class MaterialCharacterStrengthPreset { reference, light, standard, strong, maximum };
QV_STRING_ENUM(MaterialCharacterStrengthPreset, reference, light, standard, strong, maximum)

// The factor applied to a skin's curve: 0 (character off) … 1.
constexpr double characterStrength(MaterialCharacterStrengthPreset preset) {
  constexpr std::array<double, 5> strengths{0.0, 0.25, 0.5, 0.75, 1.0};
  return strengths[static_cast<std::size_t>(preset)];
}

}  // namespace quorvex
