/*
 * Validates, clamps, scales and blends a six-band material curve. eachGain applies one function to
 * matching bands of one or two curves and builds a new curve from the results, so every operation
 * covers all six bands in the same order. The results of scaled and interpolated go through
 * clamped again, so neither can leave the −6…+3 dB range.
 */
#include "core/acoustic/material_band_curve.h"

#include "core/acoustic/band_gain_peak.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(MaterialBandCurve)

namespace {

constexpr double lowestGainDB = -MaterialSpeakerSkinLimits::maximumCutDB;
constexpr double highestGainDB = MaterialSpeakerSkinLimits::maximumBoostDB;
constexpr double flatBelowDB = 0.000001;

double clampedGain(double gain) {
  // The finite test must come first, because every comparison with NaN is false and a NaN would
  // pass through unchanged.
  if (!std::isfinite(gain)) return 0;
  if (gain <= lowestGainDB) return lowestGainDB;
  if (gain > highestGainDB) return highestGainDB;
  return gain;
}

template <class F>
MaterialBandCurve eachGain(const MaterialBandCurve& a, const MaterialBandCurve& b, F f) {
  return {f(a.subBassDB, b.subBassDB), f(a.bassDB, b.bassDB),       f(a.lowMidDB, b.lowMidDB),
          f(a.midDB, b.midDB),         f(a.highMidDB, b.highMidDB), f(a.highDB, b.highDB)};
}

template <class F>
MaterialBandCurve eachGain(const MaterialBandCurve& a, F f) {
  // The single-curve form reuses the two-curve one by passing the same curve twice and ignoring
  // the second gain.
  return eachGain(a, a, [&](double gain, double) { return f(gain); });
}

}  // namespace

void MaterialBandCurve::validate() const {
  for (double gain : gainsDB()) {
    if (!(std::isfinite(gain) && gain >= lowestGainDB && gain <= highestGainDB)) {
      fail(MaterialSpeakerSkinError::invalidCurve);
    }
  }
}

MaterialBandCurve MaterialBandCurve::clamped() const { return eachGain(*this, clampedGain); }

MaterialBandCurve MaterialBandCurve::scaled(double strength) const {
  // Example: strength 0.5 turns +3 into +1.5, and strength 2 is held to 1. A strength of 0 can
  // turn an infinite gain into NaN, which the final clamp makes 0.
  double factor = std::isfinite(strength) && strength > 0 ? std::min(strength, 1.0) : 0.0;
  return eachGain(*this, [&](double gain) { return gain * factor; }).clamped();
}

MaterialBandCurve MaterialBandCurve::interpolated(const MaterialBandCurve& target, double progress) const {
  MaterialBandCurve from = clamped();
  MaterialBandCurve to = target.clamped();
  // Example: progress 0.25 from −4 to +2 gives −4 + 0.25 × 6 = −2.5.
  if (!std::isfinite(progress) || progress >= 1) return to;
  if (progress <= 0) return from;
  return eachGain(from, to, [&](double a, double b) { return a + progress * (b - a); }).clamped();
}

double MaterialBandCurve::peakBoostDB() const {
  double largest = largestBandGainDB(gainsDB());
  // When every gain is negative, the result is 0, which keeps requiredHeadroomGainDB from being
  // positive.
  return largest >= 0 ? largest : 0.0;
}

bool MaterialBandCurve::isFlat() const {
  auto gains = gainsDB();
  return std::all_of(gains.begin(), gains.end(), [](double gain) { return std::abs(gain) < flatBelowDB; });
}

}  // namespace quorvex
