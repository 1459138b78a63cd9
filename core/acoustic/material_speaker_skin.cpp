/*
 * Resolves and clamps the interior colour theme of a skin. Named presets map to fixed colours, the
 * custom preset goes through the same component clamp as clamped(), and the material's own preset
 * yields no colour. clamped() keeps the preset and bounds the stored custom colour and the tint
 * intensity independently.
 */
#include "core/acoustic/material_speaker_skin.h"

#include "core/codec/json_codec.h"

#include <cmath>

namespace quorvex {

QV_RECORD_JSON(SpeakerInteriorThemeColor)
QV_RECORD_JSON(SpeakerInteriorColorTheme)

namespace {

constexpr double nonFiniteComponent = 0.5;
constexpr double nonFiniteIntensity = 0.55;
constexpr double lowestIntensity = 0.15;
constexpr double highestIntensity = 0.8;

// A non-finite component becomes the middle value, 0.5. Anything at or below 0 becomes 0 and
// anything above 1 becomes 1.
double clampedComponent(double value) {
  if (!std::isfinite(value)) return nonFiniteComponent;
  if (value <= 0) return 0;
  if (value > 1) return 1;
  return value;
}

}  // namespace

SpeakerInteriorThemeColor SpeakerInteriorThemeColor::clamped(double red, double green, double blue) {
  return {clampedComponent(red), clampedComponent(green), clampedComponent(blue)};
}

std::optional<SpeakerInteriorThemeColor> SpeakerInteriorColorTheme::resolvedColor() const {
  using P = SpeakerInteriorColorThemePreset;
  switch (preset) {
    case P::materialOriginal: return std::nullopt;
    case P::warmIvory: return SpeakerInteriorThemeColor{0.91, 0.85, 0.73};
    case P::naturalSand: return SpeakerInteriorThemeColor{0.76, 0.59, 0.40};
    case P::softSage: return SpeakerInteriorThemeColor{0.48, 0.58, 0.45};
    case P::slateBlue: return SpeakerInteriorThemeColor{0.40, 0.50, 0.64};
    case P::mutedBurgundy: return SpeakerInteriorThemeColor{0.56, 0.29, 0.34};
    // The stored custom colour is clamped on the way out, so a caller never receives a component
    // outside 0…1.
    case P::custom: return SpeakerInteriorThemeColor::clamped(customColor.red, customColor.green, customColor.blue);
  }
  // Reached only for a preset value outside the enum cases.
  return std::nullopt;
}

SpeakerInteriorColorTheme SpeakerInteriorColorTheme::clamped() const {
  // Example: intensity 0.1 becomes 0.15, 0.9 becomes 0.8, and NaN becomes 0.55. The custom colour
  // is clamped even when the preset does not use it.
  double tint = intensity;
  if (!std::isfinite(tint)) {
    tint = nonFiniteIntensity;
  } else if (tint <= lowestIntensity) {
    tint = lowestIntensity;
  } else if (tint > highestIntensity) {
    tint = highestIntensity;
  }
  return {preset, SpeakerInteriorThemeColor::clamped(customColor.red, customColor.green, customColor.blue), tint};
}

}  // namespace quorvex
