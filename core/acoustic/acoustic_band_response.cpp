/*
 * Checks a band measurement's ranges, maps each band to its field on the six-band correction
 * curve, and derives the curve's headroom and its five-band equalizer projection. The const gain
 * overload reads through the mutable one, so the band-to-field switch is written once.
 */
#include "core/acoustic/acoustic_band_response.h"

#include "core/acoustic/band_gain_peak.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticBandResponseMeasurement)
QV_RECORD_JSON(AdaptiveAcousticCorrectionCurve)
QV_RECORD_JSON(AcousticBandCorrectionDecision)

namespace {

constexpr double narrowestBandwidthOctaves = 0.05;
constexpr double widestBandwidthOctaves = 8.0;

// NaN fails isfinite and is rejected; both ends, 0 and 1, pass.
bool isUnitFraction(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

}  // namespace

void AcousticBandResponseMeasurement::validate() const {
  using Limits = AdaptiveAcousticCorrectionLimits;
  bool valid = std::isfinite(measuredDeviationDB) &&
               std::abs(measuredDeviationDB) <= Limits::maximumMeasuredDeviationDB &&
               std::isfinite(bandwidthOctaves) && bandwidthOctaves >= narrowestBandwidthOctaves &&
               bandwidthOctaves <= widestBandwidthOctaves && isUnitFraction(confidence) &&
               isUnitFraction(earlyReflectionRatio);
  if (!valid) fail(AdaptiveAcousticCorrectionError::invalidMeasurement);
}

double AdaptiveAcousticCorrectionCurve::gain(MaterialFrequencyBand band) const {
  return const_cast<AdaptiveAcousticCorrectionCurve&>(*this).gain(band);
}

double& AdaptiveAcousticCorrectionCurve::gain(MaterialFrequencyBand band) {
  switch (band) {
    case MaterialFrequencyBand::subBass: return subBassDB;
    case MaterialFrequencyBand::bass: return bassDB;
    case MaterialFrequencyBand::lowMid: return lowMidDB;
    case MaterialFrequencyBand::mid: return midDB;
    case MaterialFrequencyBand::highMid: return highMidDB;
    case MaterialFrequencyBand::high: return highDB;
  }
  // Reached only for a value outside the six enumerators; it falls back to the sub-bass field.
  return subBassDB;
}

double AdaptiveAcousticCorrectionCurve::headroomGainDB() const {
  // Gains of 2, −1 and 0 dB give −2 dB; with no gain above 0 the max yields 0 and the result is
  // −0.
  return -std::max(largestBandGainDB(bandGains()), 0.0);
}

SpeakerEqualizerSettings AdaptiveAcousticCorrectionCurve::legacyFiveBandProjection() const {
  // Sub-bass 4 dB and bass 2 dB give 1.4 + 1.3 = 2.7 dB in the first equalizer slot before
  // clamping.
  return SpeakerEqualizerSettings{0.35 * subBassDB + 0.65 * bassDB, lowMidDB, midDB, highMidDB, highDB}.clamped();
}

}  // namespace quorvex
