/*
 * Implements the device allowance: building it from a speaker's capability record, bounding it,
 * and testing bands against its reliable range.
 */
#include "core/skins/material_dsp_composition.h"

#include "core/codec/json_codec.h"

#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(MaterialDeviceAllowance)
QV_RECORD_JSON(MaterialBandDecision)
QV_RECORD_JSON(MaterialDSPComposition)

namespace {

constexpr double lowestReliableFrequencyHz = 20;
constexpr double highestReliableFrequencyHz = 24000;
constexpr double largestDeviceGainDB = 3.0;

bool validGain(double gain) { return std::isfinite(gain) && gain >= 0 && gain <= largestDeviceGainDB; }

}  // namespace

// Any evidence other than the conservative fallback marks the allowance as verified.
MaterialDeviceAllowance MaterialDeviceAllowance::fromCapabilities(const SpeakerAcousticCapabilities& capabilities) {
  return {capabilities.lowerReliableFrequencyHz, capabilities.upperReliableFrequencyHz,
          capabilities.maximumCorrectionBoostDB, capabilities.maximumSafeDigitalGainDB,
          capabilities.evidence != SpeakerCapabilityEvidence::conservativeFallback};
}

void MaterialDeviceAllowance::validate() const {
  // A NaN fails isfinite; lower must be strictly below upper, so equal ends are rejected.
  const bool valid = std::isfinite(lowerReliableFrequencyHz) && std::isfinite(upperReliableFrequencyHz) &&
                     lowerReliableFrequencyHz < upperReliableFrequencyHz &&
                     upperReliableFrequencyHz <= highestReliableFrequencyHz &&
                     lowerReliableFrequencyHz >= lowestReliableFrequencyHz && validGain(maximumPositiveGainDB) &&
                     validGain(maximumSafeDigitalGainDB);
  if (!valid) fail(MaterialSpeakerSkinError::invalidDeviceAllowance);
}

// Only the band's centre counts, so a band whose edges reach past the range is still reliable when
// its centre lies inside it.
bool MaterialDeviceAllowance::isReliable(MaterialFrequencyBand band) const {
  const double center = centerFrequencyHz(band);
  return lowerReliableFrequencyHz <= center && center <= upperReliableFrequencyHz;
}

}  // namespace quorvex
