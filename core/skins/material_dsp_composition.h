// The records around the material effect chain: what a speaker device can
// reproduce and allows, the fixed order of the chain's stages, and the
// composer's result with the reason for every reduction of a band's gain.
#pragma once

#include <array>
#include <vector>

#include "core/acoustic/material_band_curve.h"
#include "core/acoustic/material_frequency_band.h"
#include "core/acoustic/material_speaker_skin.h"
#include "core/acoustic/speaker_equalizer_settings.h"
#include "core/codec/json_record.h"
#include "core/correction/acoustic_space_primitives.h"

namespace quorvex {

struct MaterialDeviceAllowance {
  double lowerReliableFrequencyHz = 0;
  double upperReliableFrequencyHz = 0;
  double maximumPositiveGainDB = 0;
  double maximumSafeDigitalGainDB = 0;
  bool isVerified = false;  // measured or from a verified profile, not a fallback

  // What an unknown speaker is trusted with.
  static const MaterialDeviceAllowance conservativeUnverified;

  // The speaker's reliable range and gains, its correction boost as the
  // largest boost; copied unchecked (validation is separate).
  static MaterialDeviceAllowance fromCapabilities(const SpeakerAcousticCapabilities& capabilities);

  // Throws Failure<MaterialSpeakerSkinError> invalidDeviceAllowance unless
  // 20 Hz ≤ lower < upper ≤ 24 kHz and both gains are finite within 0…3 dB.
  void validate() const;
  // The band's centre within the reliable range, both ends included.
  bool isReliable(MaterialFrequencyBand band) const;

  QV_RECORD(MaterialDeviceAllowance, lowerReliableFrequencyHz, upperReliableFrequencyHz, maximumPositiveGainDB,
            maximumSafeDigitalGainDB, isVerified)
};

inline constexpr MaterialDeviceAllowance MaterialDeviceAllowance::conservativeUnverified{100, 14000, 1.0, 1.0, false};

enum class MaterialDSPStage {
  deviceSafetyAndCapability,
  deviceCorrection,
  roomCorrection,
  speakerPositionAndDistance,
  spatialRendering,
  materialCharacter,
  dynamicProtection,
  limiter,
};
QV_STRING_ENUM(MaterialDSPStage, deviceSafetyAndCapability, deviceCorrection, roomCorrection,
               speakerPositionAndDistance, spatialRendering, materialCharacter, dynamicProtection, limiter)

struct MaterialDSPPipeline {
  // The material character comes after everything that corrects the device,
  // the room and the placement, and before the stages that protect the output.
  static constexpr std::array<MaterialDSPStage, 8> orderedStages = json::allCases<MaterialDSPStage>();
};

enum class MaterialSuppressionReason {
  referenceStrength,
  highPlaybackLevel,
  deepRoomNull,
  roomExcess,
  outsideReliableDeviceRange,
  deviceGainLimit,
};
QV_STRING_ENUM(MaterialSuppressionReason, referenceStrength, highPlaybackLevel, deepRoomNull, roomExcess,
               outsideReliableDeviceRange, deviceGainLimit)

struct MaterialBandDecision {
  MaterialFrequencyBand band = MaterialFrequencyBand::subBass;
  double requestedGainDB = 0;  // the skin's curve at the chosen strength
  double effectiveGainDB = 0;
  // In the order they were found; empty when the request passed unchanged.
  std::vector<MaterialSuppressionReason> suppressionReasons;

  QV_RECORD(MaterialBandDecision, band, requestedGainDB, effectiveGainDB, suppressionReasons)
};

struct MaterialDSPComposition {
  MaterialSpeakerSkinID skinID = MaterialSpeakerSkinID::blackEbony;
  MaterialBandCurve requestedCurve;
  MaterialBandCurve effectiveMaterialCurve;
  SpeakerEqualizerSettings legacyFiveBandProjection;  // the effective curve on the five equalizer bands
  double globalHeadroomGainDB = 0;  // ahead of the chain; never positive when composed
  double dynamicLevelFactor = 1;    // 0.45…1
  bool roomCalibrationApplied = false;
  std::vector<MaterialBandDecision> decisions;  // one per band, in band order, when composed

  QV_RECORD(MaterialDSPComposition, skinID, requestedCurve, effectiveMaterialCurve, legacyFiveBandProjection,
            globalHeadroomGainDB, dynamicLevelFactor, roomCalibrationApplied, decisions)
};

}  // namespace quorvex
