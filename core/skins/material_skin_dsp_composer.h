// Decides how much of a skin's tonal character a speaker may play: the skin's
// curve at the chosen strength, reduced at loud playback, where the room
// cancels or already lifts a band, and to what the device reproduces and allows.
#pragma once

#include "core/acoustic/material_band_curve.h"
#include "core/acoustic/material_room_allowance.h"
#include "core/skins/material_acoustic_profile.h"
#include "core/skins/material_dsp_composition.h"

namespace quorvex {

struct MaterialSkinDSPComposer {
  // Throws Failure<MaterialSpeakerSkinError> from the first invalid input
  // (profile, then room, then device) and computes nothing then. A level
  // that is not finite counts as 0 dBFS; any level is held to −120…0 dBFS.
  static MaterialDSPComposition compose(const MaterialAcousticProfile& profile,
                                        MaterialCharacterStrengthPreset strengthPreset,
                                        const MaterialRoomAllowance& room, const MaterialDeviceAllowance& device,
                                        double playbackLevelDBFS);
  // 1 up to −40 dBFS, falling linearly to 0.75 at −20 dBFS and to 0.45 at
  // 0 dBFS; 0.45 above 0 dBFS and for a level that is not finite.
  static double dynamicLevelFactor(double playbackLevelDBFS);
};

}  // namespace quorvex
