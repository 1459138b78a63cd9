/*
 * Turns a skin's static curve into the band gains a speaker actually plays. compose scales the
 * curve by the chosen strength and the level factor, then sends only boosts through allowedBoost,
 * which can zero or shrink them for the room and cap them for the device. Each band is clamped to
 * the skin limits and its reasons are recorded. The result is also projected onto five equalizer
 * bands, and the largest boost of either form becomes an equal negative headroom gain.
 */
#include "core/skins/material_skin_dsp_composer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/codec/json_record.h"
#include "core/skins/skins_helpers.h"

namespace quorvex {

namespace {

using Limits = MaterialSpeakerSkinLimits;
using Reason = MaterialSuppressionReason;

constexpr double quietestLevelDBFS = -120;
constexpr double loudestLevelDBFS = 0;
constexpr double fullCharacterBelowDBFS = -40;
constexpr double kneeLevelDBFS = -20;
constexpr double kneeFactor = 0.75;
constexpr double loudestFactor = 0.45;
// A factor this close to 1 does not count as a reduction worth reporting.
constexpr double unreducedFactor = 0.999;
constexpr double zeroGainDB = 0.000001;
// Below this confidence a dip, however deep, is not trusted to be a null
// unless the producer flagged it.
constexpr double deepNullConfidence = 0.5;

// An unknown level is treated as the loudest, 0 dBFS, so it gets the strongest reduction, a factor
// of 0.45.
double heldLevel(double levelDBFS) {
  if (!std::isfinite(levelDBFS)) return loudestLevelDBFS;
  return std::clamp(levelDBFS, quietestLevelDBFS, loudestLevelDBFS);
}

// Cuts at or beyond the largest cut, and boosts beyond the largest boost, are pinned to those
// limits.
double effectiveClamp(double gain) {
  if (gain <= -Limits::maximumCutDB) return -Limits::maximumCutDB;
  if (gain > Limits::maximumBoostDB) return Limits::maximumBoostDB;
  return gain;
}

// A boost's way through the room and the device; the reasons are appended in
// the order they are found.
double allowedBoost(double gain, MaterialFrequencyBand band, const MaterialRoomBandCondition& room,
                    const MaterialDeviceAllowance& device, std::vector<Reason>& reasons) {
  // A flagged null, or a confident dip at or below the threshold, drops the boost to 0 and returns
  // early, so no room-excess or device reason follows it.
  if (room.isDeepNull ||
      (room.confidence >= deepNullConfidence && room.measuredDeviationDB <= Limits::deepNullThresholdDB)) {
    reasons.push_back(Reason::deepRoomNull);
    return 0;
  }
  if (room.confidence > 0 && room.measuredDeviationDB > Limits::roomExcessThresholdDB) {
    const double span = Limits::roomExcessFullSuppressionDB - Limits::roomExcessThresholdDB;
    // The boost shrinks by confidence times how far the excess has gone toward full suppression:
    // confidence 0.8 halfway along gives 1 − 0.8 × 0.5, keeping 60 percent.
    const double excess = std::clamp((room.measuredDeviationDB - Limits::roomExcessThresholdDB) / span, 0.0, 1.0);
    gain *= 1 - room.confidence * excess;
    reasons.push_back(Reason::roomExcess);
  }
  // A boost that the room reduced to 0 skips the device checks.
  if (gain > 0) {
    if (!device.isReliable(band)) {
      reasons.push_back(Reason::outsideReliableDeviceRange);
      return 0;
    }
    const double limit =
        std::min({device.maximumPositiveGainDB, device.maximumSafeDigitalGainDB, Limits::maximumBoostDB});
    if (gain > limit) {
      reasons.push_back(Reason::deviceGainLimit);
      return limit;
    }
  }
  return gain;
}

}  // namespace

// The factor is linear between the breakpoints: −30 dBFS gives 1 − 0.25 × 10/20 = 0.875, and −10
// dBFS gives 0.75 − 0.30 × 10/20 = 0.60.
double MaterialSkinDSPComposer::dynamicLevelFactor(double level) {
  if (!std::isfinite(level)) return loudestFactor;
  if (level <= fullCharacterBelowDBFS) return 1.0;
  if (level <= kneeLevelDBFS) {
    return 1.0 - (1.0 - kneeFactor) * (level - fullCharacterBelowDBFS) / (kneeLevelDBFS - fullCharacterBelowDBFS);
  }
  if (level <= loudestLevelDBFS) {
    return kneeFactor - (kneeFactor - loudestFactor) * (level - kneeLevelDBFS) / (loudestLevelDBFS - kneeLevelDBFS);
  }
  return loudestFactor;
}

MaterialDSPComposition MaterialSkinDSPComposer::compose(const MaterialAcousticProfile& profile,
                                                        MaterialCharacterStrengthPreset strengthPreset,
                                                        const MaterialRoomAllowance& room,
                                                        const MaterialDeviceAllowance& device,
                                                        double playbackLevelDBFS) {
  profile.validate();
  room.validate();
  device.validate();

  const double factor = dynamicLevelFactor(heldLevel(playbackLevelDBFS));
  const MaterialBandCurve requested = profile.staticCurve.scaled(characterStrength(strengthPreset));
  const auto requestedGains = requested.gainsDB();

  std::array<double, 6> effective{};
  std::vector<MaterialBandDecision> decisions;
  decisions.reserve(effective.size());
  for (MaterialFrequencyBand band : json::allCases<MaterialFrequencyBand>()) {
    const auto index = static_cast<std::size_t>(band);
    const double request = requestedGains[index];
    std::vector<Reason> reasons;
    // Reference strength is reported for every band, even one whose request is 0.
    if (strengthPreset == MaterialCharacterStrengthPreset::reference) reasons.push_back(Reason::referenceStrength);
    // The level reason needs a factor below 0.999 and a request larger than a millionth of a dB in
    // either direction.
    if (factor < unreducedFactor && std::abs(request) > zeroGainDB) reasons.push_back(Reason::highPlaybackLevel);
    double gain = factor * request;
    // Cuts only follow the level: they never strain the room or the device.
    if (gain > 0) gain = allowedBoost(gain, band, room.condition(band), device, reasons);
    effective[index] = effectiveClamp(gain);
    // The decision keeps the request from before the level factor, so a loud level alone can make
    // requested and effective gains differ.
    decisions.push_back({band, request, effective[index], std::move(reasons)});
  }

  const MaterialBandCurve effectiveCurve{effective[0], effective[1], effective[2],
                                         effective[3], effective[4], effective[5]};
  // The first equalizer band blends the two lowest material bands by their weights; the other four
  // bands map one to one.
  const SpeakerEqualizerSettings projection =
      SpeakerEqualizerSettings{detail::sub80HzWeight * effective[0] + detail::bass80HzWeight * effective[1],
                               effective[2], effective[3], effective[4], effective[5]}
          .clamped();
  const auto projected = projection.bandGainsDB();
  // The headroom covers whichever form boosts more, the six-band curve or the clamped five-band
  // projection.
  const double largestBoost =
      std::max(effectiveCurve.peakBoostDB(), *std::max_element(projected.begin(), projected.end()));

  // 0 rather than −0 when nothing is boosted, so the written form reads 0.
  const double headroom = largestBoost > 0 ? -largestBoost : 0.0;

  // roomCalibrationApplied reports only whether the room has a calibration, not whether any band
  // was changed by it.
  return {profile.id, requested,     effectiveCurve, projection, headroom, factor, room.hasRoomCalibration(),
          std::move(decisions)};
}

}  // namespace quorvex
