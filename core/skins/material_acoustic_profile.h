// What characterises one material skin, sound and motion: its static tonal
// curve, transients, cabinet resonance, damping, stereo image and how its
// on-screen speaker moves, and the fixed profile of each of the four skins.
#pragma once

#include <optional>

#include "core/acoustic/material_band_curve.h"
#include "core/acoustic/material_speaker_skin.h"
#include "core/codec/json_record.h"

namespace quorvex {

struct MaterialTransientProfile {
  double attackEmphasis = 0;       // fraction, ≥ 0
  double bassDecayMultiplier = 0;  // 1 leaves the decay unchanged
  double highDecayMultiplier = 0;

  QV_RECORD(MaterialTransientProfile, attackEmphasis, bassDecayMultiplier, highDecayMultiplier)
};

struct MaterialResonanceProfile {
  std::optional<double> centerFrequencyHz;  // absent when the cabinet has no resonance
  double bandwidthOctaves = 0;
  double maximumContributionDB = 0;  // 0…3

  QV_RECORD(MaterialResonanceProfile, centerFrequencyHz, bandwidthOctaves, maximumContributionDB)
};

struct MaterialDampingProfile {
  double bassDamping = 0;
  double highFrequencyDamping = 0;

  QV_RECORD(MaterialDampingProfile, bassDamping, highFrequencyDamping)
};

struct MaterialStereoProfile {
  double maximumWidthIncreasePercent = 0;  // 0…8
  double depthEmphasisPercent = 0;         // 0…8
  double minimumPhaseCorrelation = 0;      // 0…1

  QV_RECORD(MaterialStereoProfile, maximumWidthIncreasePercent, depthEmphasisPercent, minimumPhaseCorrelation)
};

// How the skin's on-screen speaker reacts to the level meter; every value ≥ 0.
struct MaterialVisualBehavior {
  double wooferExcursion = 0;
  double peripheralExcursion = 0;
  double attackMultiplier = 0;
  double releaseMultiplier = 0;
  double cabinetResponse = 0;
  double reflectionResponse = 0;

  QV_RECORD(MaterialVisualBehavior, wooferExcursion, peripheralExcursion, attackMultiplier, releaseMultiplier,
            cabinetResponse, reflectionResponse)
};

struct MaterialAcousticProfile {
  MaterialSpeakerSkinID id = MaterialSpeakerSkinID::blackEbony;
  MaterialBandCurve staticCurve;
  MaterialTransientProfile transient;
  MaterialResonanceProfile resonance;
  MaterialDampingProfile damping;
  MaterialStereoProfile stereo;
  MaterialVisualBehavior visual;

  // Throws Failure<MaterialSpeakerSkinError>: invalidCurve for a bad static
  // curve (whatever else is wrong), otherwise invalidProfile for any number
  // that is not finite, is negative or exceeds its ceiling.
  void validate() const;

  QV_RECORD(MaterialAcousticProfile, id, staticCurve, transient, resonance, damping, stereo, visual)
};

struct MaterialAcousticProfileCatalog {
  // The fixed profile of the skin; it always validates.
  static const MaterialAcousticProfile& profile(MaterialSpeakerSkinID skin);
};

}  // namespace quorvex
