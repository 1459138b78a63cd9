// The skin styles a listener can give the speakers of a group, the equalizer
// each style brings, and the device profiles a skin is drawn for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/acoustic/material_speaker_skin.h"
#include "core/acoustic/speaker_equalizer_settings.h"
#include "core/codec/json_record.h"

namespace quorvex {

enum class SpeakerSkinStyle {
  classic,
  blackEbony,
  silverAluminum,
  brownPaulownia,
  transparentInternal,
  transparentGlass,
  pearlWhite,
  ocean,
  sunrise,
  graphite
};
QV_STRING_ENUM(SpeakerSkinStyle, classic, blackEbony, silverAluminum, brownPaulownia, transparentInternal,
               transparentGlass, pearlWhite, ocean, sunrise, graphite)

// The material whose acoustic profile stands behind the style; none for the
// plain and the colour styles.
std::optional<MaterialSpeakerSkinID> materialSkinID(SpeakerSkinStyle style);
// Every style but the plain one draws a skin.
constexpr bool usesSkin(SpeakerSkinStyle style) { return style != SpeakerSkinStyle::classic; }
// Flat for the plain style, a fixed row for a colour style, and half of the
// material's curve on the five bands for a material style.
SpeakerEqualizerSettings equalizerSettings(SpeakerSkinStyle style);
// The listener's own settings when in use, else the style's; clamped either
// way. Unused custom settings are not read.
SpeakerEqualizerSettings effectiveEqualizer(SpeakerSkinStyle style, bool usesCustomEqualizer,
                                            const SpeakerEqualizerSettings& customEqualizer);

enum class SpeakerSkinDeviceProfile { iPadProFourZone, generic };

struct SpeakerSkinDeviceProfileClassifier {
  // The hardware model identifiers of the tablets with four speaker zones.
  // Built once, on first use, safely when several threads arrive together,
  // and only read afterwards.
  static const std::unordered_set<std::string>& fourZoneModelIdentifiers();
  // Generic unless four zones are allowed and the identifier is one of the
  // four-zone models (exact text, no trimming or case folding).
  static SpeakerSkinDeviceProfile profile(std::string_view modelIdentifier, bool fourZoneAllowed);
};

}  // namespace quorvex
