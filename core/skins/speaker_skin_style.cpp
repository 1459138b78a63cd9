/*
 * Maps skin styles to material profiles and equalizer settings, and classifies devices by model
 * identifier. A material style takes half of its material's static curve folded onto five
 * equalizer bands, a colour style takes a fixed row, and the plain style stays flat.
 * effectiveEqualizer then lets the listener's custom settings replace the style's.
 */
#include "core/skins/speaker_skin_style.h"

#include <string>
#include <unordered_set>

#include "core/acoustic/material_band_curve.h"
#include "core/skins/material_acoustic_profile.h"
#include "core/skins/skins_helpers.h"

namespace quorvex {

namespace {

// A style's equalizer carries half of its material's character.
constexpr double styleCharacterStrength = 0.5;

// Scales the static curve by one half, then forms the 80 Hz band as 0.35 of sub-bass plus 0.65 of
// bass. For example, a halved sub-bass of 2 dB and bass of 4 dB give 0.7 + 2.6 = 3.3 dB. The other
// four bands map one to one, and the result is clamped.
SpeakerEqualizerSettings halfMaterialCurve(MaterialSpeakerSkinID skin) {
  const MaterialBandCurve half = MaterialAcousticProfileCatalog::profile(skin).staticCurve.scaled(styleCharacterStrength);
  return SpeakerEqualizerSettings{detail::sub80HzWeight * half.subBassDB + detail::bass80HzWeight * half.bassDB,
                                  half.lowMidDB, half.midDB, half.highMidDB, half.highDB}
      .clamped();
}

}  // namespace

const std::unordered_set<std::string>& SpeakerSkinDeviceProfileClassifier::fourZoneModelIdentifiers() {
  // A function-local static: initialised exactly once even when several
  // threads classify at the same time.
  static const std::unordered_set<std::string> identifiers{
      "iPad6,3",   "iPad6,4",   "iPad6,7",   "iPad6,8",   "iPad7,1",   "iPad7,2",   "iPad7,3",   "iPad7,4",
      "iPad8,1",   "iPad8,2",   "iPad8,3",   "iPad8,4",   "iPad8,5",   "iPad8,6",   "iPad8,7",   "iPad8,8",
      "iPad8,9",   "iPad8,10",  "iPad8,11",  "iPad8,12",  "iPad13,4",  "iPad13,5",  "iPad13,6",  "iPad13,7",
      "iPad13,8",  "iPad13,9",  "iPad13,10", "iPad13,11", "iPad14,3",  "iPad14,4",  "iPad14,5",  "iPad14,6",
      "iPad16,3",  "iPad16,4",  "iPad16,5",  "iPad16,6"};
  return identifiers;
}

std::optional<MaterialSpeakerSkinID> materialSkinID(SpeakerSkinStyle style) {
  using S = SpeakerSkinStyle;
  using M = MaterialSpeakerSkinID;
  switch (style) {
    case S::blackEbony: return M::blackEbony;
    case S::silverAluminum: return M::silverAluminum;
    case S::brownPaulownia: return M::brownPaulownia;
    case S::transparentInternal:
    // Both transparent styles share one material, so they get the same equalizer.
    case S::transparentGlass: return M::transparentInternal;
    case S::classic:
    case S::pearlWhite:
    case S::ocean:
    case S::sunrise:
    case S::graphite: return std::nullopt;
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return std::nullopt;
}

SpeakerEqualizerSettings equalizerSettings(SpeakerSkinStyle style) {
  using S = SpeakerSkinStyle;
  switch (style) {
    case S::classic: return SpeakerEqualizerSettings::flat;
    case S::pearlWhite: return {0.5, -0.5, 0, 0.5, 1.0};
    case S::ocean: return {1.0, 0.5, -0.5, 0.5, 1.0};
    case S::sunrise: return {1.5, 1.0, 0, -0.5, -1.0};
    case S::graphite: return {-0.5, -0.5, 0, 1.0, 1.5};
    case S::blackEbony:
    case S::silverAluminum:
    case S::brownPaulownia:
    case S::transparentInternal:
    // Each style in this group has a material in materialSkinID, so the optional is never empty
    // here.
    case S::transparentGlass: return halfMaterialCurve(*materialSkinID(style));
  }
  // Reached only for a value outside the enumerators; such a value is treated as flat.
  return SpeakerEqualizerSettings::flat;
}

SpeakerEqualizerSettings effectiveEqualizer(SpeakerSkinStyle style, bool usesCustomEqualizer,
                                            const SpeakerEqualizerSettings& customEqualizer) {
  return (usesCustomEqualizer ? customEqualizer : equalizerSettings(style)).clamped();
}

SpeakerSkinDeviceProfile SpeakerSkinDeviceProfileClassifier::profile(std::string_view modelIdentifier,
                                                                     bool fourZoneAllowed) {
  // With four zones disallowed, the identifier is not looked up at all.
  if (!fourZoneAllowed) return SpeakerSkinDeviceProfile::generic;
  // The view is copied into a std::string because the set is keyed by std::string.
  return fourZoneModelIdentifiers().contains(std::string(modelIdentifier)) ? SpeakerSkinDeviceProfile::iPadProFourZone
                                                                           : SpeakerSkinDeviceProfile::generic;
}

}  // namespace quorvex
