// The vocabulary of material skins: which skins a speaker can wear, the
// family's gain and transition limits, its error, and the colour theme a
// skin's interior can take.
#pragma once

#include <cstdint>
#include <optional>

#include "core/acoustic/material_frequency_band.h"
#include "core/codec/json_record.h"

namespace quorvex {

enum class MaterialSpeakerSkinID { blackEbony, silverAluminum, brownPaulownia, transparentInternal };
QV_STRING_ENUM(MaterialSpeakerSkinID, blackEbony, silverAluminum, brownPaulownia, transparentInternal)

struct MaterialSpeakerSkinLimits {
  // Every material band gain lies within −maximumCutDB…+maximumBoostDB.
  static constexpr double maximumBoostDB = 3.0;
  static constexpr double maximumCutDB = 6.0;
  // A room deviation at or below this is a deep null.
  static constexpr double deepNullThresholdDB = -8.0;
  // A room lift above the threshold reduces a band's boost, linearly up to
  // the full suppression at 7 dB.
  static constexpr double roomExcessThresholdDB = 1.0;
  static constexpr double roomExcessFullSuppressionDB = 7.0;
  static constexpr std::int64_t minimumTransitionMilliseconds = 300;
  static constexpr std::int64_t maximumTransitionMilliseconds = 800;
};

enum class MaterialSpeakerSkinError {
  invalidCurve,
  invalidProfile,
  invalidRoomCondition,
  invalidDeviceAllowance,
  invalidTransition,
};
QV_STRING_ENUM(MaterialSpeakerSkinError, invalidCurve, invalidProfile, invalidRoomCondition, invalidDeviceAllowance,
               invalidTransition)

enum class SpeakerInteriorColorThemePreset {
  materialOriginal,
  warmIvory,
  naturalSand,
  softSage,
  slateBlue,
  mutedBurgundy,
  custom,
};
QV_STRING_ENUM(SpeakerInteriorColorThemePreset, materialOriginal, warmIvory, naturalSand, softSage, slateBlue,
               mutedBurgundy, custom)

// Linear components in 0…1.
struct SpeakerInteriorThemeColor {
  double red = 0;
  double green = 0;
  double blue = 0;

  // Each component into 0…1; a non-finite one becomes 0.5.
  static SpeakerInteriorThemeColor clamped(double red, double green, double blue);

  QV_RECORD(SpeakerInteriorThemeColor, red, green, blue)
};

struct SpeakerInteriorColorTheme {
  SpeakerInteriorColorThemePreset preset = SpeakerInteriorColorThemePreset::materialOriginal;
  // Used by the custom preset only, and kept whatever the preset.
  SpeakerInteriorThemeColor customColor;
  double intensity = 0;  // of the tint over the material, meaningful within 0.15…0.8

  static const SpeakerInteriorColorTheme standard;

  // No colour for the material's own; a named preset's fixed colour; the
  // custom colour clamped.
  std::optional<SpeakerInteriorThemeColor> resolvedColor() const;
  // The custom colour clamped, the intensity into 0.15…0.8 (0.55 when not finite).
  SpeakerInteriorColorTheme clamped() const;

  QV_RECORD(SpeakerInteriorColorTheme, preset, customColor, intensity)
};

inline constexpr SpeakerInteriorColorTheme SpeakerInteriorColorTheme::standard{
    SpeakerInteriorColorThemePreset::materialOriginal, {0.55, 0.48, 0.40}, 0.55};

}  // namespace quorvex
