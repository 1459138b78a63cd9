/*
 * Supplies the fixed sound-and-motion profile of each material skin and checks any profile's
 * numbers against their bounds. The catalog is a constant array read by the skin's enum value, so
 * its rows must stay in the enum's case order. validate checks the static curve before anything
 * else, so a bad curve throws its own error even when other fields are also wrong; every other
 * bound is folded into one flag that throws invalidProfile.
 */
#include "core/skins/material_acoustic_profile.h"

#include "core/codec/json_codec.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(MaterialTransientProfile)
QV_RECORD_JSON(MaterialResonanceProfile)
QV_RECORD_JSON(MaterialDampingProfile)
QV_RECORD_JSON(MaterialStereoProfile)
QV_RECORD_JSON(MaterialVisualBehavior)
QV_RECORD_JSON(MaterialAcousticProfile)

namespace {

// Inclusive ceilings for the stereo percentages, the phase correlation and the resonance
// contribution; the Black Ebony row's stereo values {2, 2, 0.2} pass all three.
constexpr double largestStereoPercent = 8.0;
constexpr double largestPhaseCorrelation = 1.0;
constexpr double largestResonanceContributionDB = 3.0;
// Every skin keeps the two channels at least this correlated.
constexpr double phaseCorrelationFloor = 0.2;

using Skin = MaterialSpeakerSkinID;

// One row per skin, in the skins' case order.
constexpr std::array<MaterialAcousticProfile, 4> catalog{{
    {Skin::blackEbony,
     {0.8, 1.2, 0.2, 0.0, -0.35, -0.6},
     {0.07, 0.92, 0.90},
     {105.0, 1.35, 0.35},
     {0.82, 0.78},
     {2.0, 2.0, phaseCorrelationFloor},
     {1.0, 0.42, 0.88, 0.82, 0.72, 0.35}},
    {Skin::silverAluminum,
     {0.0, 0.3, -0.3, 0.0, 0.7, 0.6},
     {0.10, 0.84, 0.88},
     {std::nullopt, 1.0, 0.0},
     {0.9, 0.3},
     {7.0, 2.0, phaseCorrelationFloor},
     {0.72, 0.58, 1.18, 0.74, 0.32, 0.92}},
    {Skin::brownPaulownia,
     {0.15, 0.7, 0.7, 0.2, 0.0, -0.1},
     {0.03, 1.08, 1.02},
     {220.0, 1.4, 0.3},
     {0.62, 0.42},
     {5.0, 5.0, phaseCorrelationFloor},
     {0.88, 0.48, 0.82, 1.12, 0.68, 0.56}},
    {Skin::transparentInternal,
     {0.0, 0.2, -0.2, 0.0, 0.25, 0.25},
     {0.04, 1.0, 1.0},
     {std::nullopt, 1.0, 0.0},
     {0.5, 0.5},
     {3.0, 1.0, phaseCorrelationFloor},
     {0.34, 0.3, 1.05, 1.0, 0.12, 0.18}},
}};

// Finite and not negative (−0 passes), at most `ceiling`.
bool within(double value, double ceiling) { return std::isfinite(value) && value >= 0 && value <= ceiling; }
// HUGE_VAL is positive infinity, which isfinite already rejects, so this accepts any finite value
// of zero or more.
bool nonNegative(double value) { return within(value, HUGE_VAL); }

}  // namespace

void MaterialAcousticProfile::validate() const {
  staticCurve.validate();
  // Every field is ANDed into one flag, so the error does not say which number failed; an absent
  // resonance centre passes, and a present one need only be finite.
  const bool valid =
      nonNegative(transient.attackEmphasis) && nonNegative(transient.bassDecayMultiplier) &&
      nonNegative(transient.highDecayMultiplier) && nonNegative(resonance.bandwidthOctaves) &&
      within(resonance.maximumContributionDB, largestResonanceContributionDB) && nonNegative(damping.bassDamping) &&
      nonNegative(damping.highFrequencyDamping) && within(stereo.maximumWidthIncreasePercent, largestStereoPercent) &&
      within(stereo.depthEmphasisPercent, largestStereoPercent) &&
      within(stereo.minimumPhaseCorrelation, largestPhaseCorrelation) && nonNegative(visual.wooferExcursion) &&
      nonNegative(visual.peripheralExcursion) && nonNegative(visual.attackMultiplier) &&
      nonNegative(visual.releaseMultiplier) && nonNegative(visual.cabinetResponse) &&
      nonNegative(visual.reflectionResponse) &&
      (!resonance.centerFrequencyHz || std::isfinite(*resonance.centerFrequencyHz));
  if (!valid) fail(MaterialSpeakerSkinError::invalidProfile);
}

const MaterialAcousticProfile& MaterialAcousticProfileCatalog::profile(MaterialSpeakerSkinID skin) {
  // The skin's enum value is the row index, so the first case reads the first row.
  return catalog[static_cast<std::size_t>(skin)];
}

}  // namespace quorvex
