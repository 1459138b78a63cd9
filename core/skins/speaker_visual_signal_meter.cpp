/*
 * Derives the meter's filter coefficients from the sample rate and bass crossover, and implements
 * the one-channel filter and sum records, the closed-form silence step, block extraction and
 * reset. The constructor fixes the coefficients once and spreads them over lanes (left, right,
 * left, right) that match the vector state the inline `process` advances. `processSilence` moves
 * that same lane state and the same sums forward by a whole gap at once. `takeStatistics` turns
 * the sums into RMS levels and starts a new block without touching the filter outputs. `reset`
 * clears everything except the coefficients.
 */
#include "core/skins/speaker_visual_signal_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/acoustic/material_frequency_band.h"
#include "core/skins/skins_helpers.h"

namespace quorvex {
namespace {

constexpr double lowestSampleRateHz = 8000;
constexpr double highestSampleRateHz = 384000;
constexpr double fallbackSampleRateHz = 48000;
// A crossover at or below this is raised to it.
constexpr double lowestBassCrossoverHz = 40;
// Cutoffs stay clear of the Nyquist frequency, and the crossover well below
// the top of the spectrum.
constexpr double cutoffLimitOfRate = 0.45;
constexpr double crossoverLimitOfRate = 0.2;

// One-pole coefficient for a cutoff; at 100 Hz and 48 kHz the exponent is −0.01309, so c ≈ 0.0130.
// At the 0.45 limit the exponent is −2.827, giving c ≈ 0.941 and the 0.059 retention the header
// relies on.
float smoothingCoefficient(double cutoffHz, double sampleRateHz) {
  return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoffHz / sampleRateHz));
}

SpeakerVisualFilterCoefficients coefficientsFor(double sampleRateHz, double bassCrossoverHz) {
  double rate = fallbackSampleRateHz;
  // A NaN or infinite rate keeps 48 kHz; 4 kHz is raised to 8 kHz.
  if (std::isfinite(sampleRateHz)) rate = std::clamp(sampleRateHz, lowestSampleRateHz, highestSampleRateHz);
  const double limit = cutoffLimitOfRate * rate;

  double crossover = SpeakerVisualSignalMeter::defaultBassCrossoverHz;
  if (std::isfinite(bassCrossoverHz)) {
    // At 8 kHz the crossover can be at most 0.2 × 8000 = 1600 Hz, whatever is asked.
    crossover = bassCrossoverHz <= lowestBassCrossoverHz ? lowestBassCrossoverHz
                                                         : std::min(bassCrossoverHz, crossoverLimitOfRate * rate);
  }

  using Band = MaterialFrequencyBand;
  // The sub-bass cutoff stays 1 Hz below the crossover and the low-mid cutoff 1 Hz above it, so
  // neighbouring low-passes never share a cutoff. Every cutoff is capped at 0.45 of the rate.
  const double subBassHz = std::min({limit, crossover - 1, upperEdgeHz(Band::subBass)});
  const double bassHz = std::min(limit, crossover);
  const double lowMidHz = std::min(limit, std::max(upperEdgeHz(Band::lowMid), crossover + 1));
  const double midHz = std::min(limit, upperEdgeHz(Band::mid));
  const double highMidHz = std::min(limit, upperEdgeHz(Band::highMid));
  // Listed in the field order of the coefficient record: sub-bass, bass, low-mid, mid, high-mid.
  return {smoothingCoefficient(subBassHz, rate), smoothingCoefficient(bassHz, rate),
          smoothingCoefficient(lowMidHz, rate), smoothingCoefficient(midHz, rate),
          smoothingCoefficient(highMidHz, rate)};
}

}  // namespace

SpeakerVisualBandOutputs SpeakerVisualFilterState::process(float sample,
                                                           const SpeakerVisualFilterCoefficients& coefficients) {
  // Each low-pass moves toward the sample by its coefficient's fraction of the gap.
  subBass = subBass + coefficients.subBass * (sample - subBass);
  bass = bass + coefficients.bass * (sample - bass);
  lowMid = lowMid + coefficients.lowMid * (sample - lowMid);
  mid = mid + coefficients.mid * (sample - mid);
  highMid = highMid + coefficients.highMid * (sample - highMid);
  // Neighbouring outputs are subtracted, so the six bands telescope to exactly `sample`, which is
  // also returned as `overall`.
  return {subBass, bass - subBass, lowMid - bass, mid - lowMid, highMid - mid, sample - highMid, sample};
}

// Adds one frame. The frame count is kept by the caller and passed to `bandEnergy`.
void SpeakerVisualEnergyAccumulator::accumulate(const SpeakerVisualBandOutputs& outputs) {
  subBass += detail::square(outputs.subBass);
  bass += detail::square(outputs.bass);
  lowMid += detail::square(outputs.lowMid);
  mid += detail::square(outputs.mid);
  highMid += detail::square(outputs.highMid);
  high += detail::square(outputs.high);
  overall += detail::square(outputs.overall);
}

SpeakerVisualBandEnergy SpeakerVisualEnergyAccumulator::bandEnergy(std::int64_t frameCount) const {
  // Returning zero here avoids dividing by zero or a negative count.
  if (frameCount < 1) return SpeakerVisualBandEnergy::zero;
  const auto n = static_cast<double>(frameCount);
  auto rms = [n](double sum) { return static_cast<float>(std::sqrt(sum / n)); };
  return {rms(subBass), rms(bass), rms(lowMid), rms(mid), rms(highMid), rms(high), rms(overall)};
}

// Lanes hold left and right of one filter, then left and right of the next. The top vector's upper
// lanes get coefficient 0, so their outputs stay 0.
SpeakerVisualSignalMeter::SpeakerVisualSignalMeter(double sampleRateHz, double bassCrossoverHz)
    : coefficients_(coefficientsFor(sampleRateHz, bassCrossoverHz)),
      lowCoefficients_{coefficients_.subBass, coefficients_.subBass, coefficients_.bass, coefficients_.bass},
      middleCoefficients_{coefficients_.lowMid, coefficients_.lowMid, coefficients_.mid, coefficients_.mid},
      topCoefficients_{coefficients_.highMid, coefficients_.highMid, 0, 0} {}

void SpeakerVisualSignalMeter::processSilence(std::int64_t frameCount) {
  if (frameCount <= 0) return;
  // On silence each low-pass output s decays by ρ = 1 − c per frame, so after
  // j frames it is s·ρʲ, and every band's square is a sum of terms a·qʲ with
  // q a product of two retentions: Σ qʲ over j = 1…n is q(1 − qⁿ)/(1 − q).
  const auto n = static_cast<double>(frameCount);
  const std::array<double, 5> c{coefficients_.subBass, coefficients_.bass, coefficients_.lowMid, coefficients_.mid,
                                coefficients_.highMid};
  std::array<double, 5> logRetention{};
  // `log1p` keeps precision when c is tiny, where 1 − c would round toward 1.
  for (std::size_t i = 0; i < c.size(); ++i) logRetention[i] = std::log1p(-c[i]);
  auto geometricSum = [&](std::size_t a, std::size_t b) {
    const double q = (1 - c[a]) * (1 - c[b]);
    // This is 1 − q written out, avoiding cancellation when both retentions are close to 1.
    const double oneLessQ = c[a] + c[b] - c[a] * c[b];
    // −expm1(n·log q) gives 1 − qⁿ precisely. With both c = 0.5 and n = 2: q = 0.25, so 0.25 ×
    // 0.9375 / 0.75 = 0.3125, which equals 0.25 + 0.0625.
    return q * -std::expm1(n * (logRetention[a] + logRetention[b])) / oneLessQ;
  };
  // Σ (a·ρₐʲ − b·ρᵦʲ)² for the band between low-passes `upper` and `lower`.
  auto bandSum = [&](const std::array<double, 5>& s, std::size_t upper, std::size_t lower) {
    const double sum = s[upper] * s[upper] * geometricSum(upper, upper) -
                       2 * s[upper] * s[lower] * geometricSum(upper, lower) +
                       s[lower] * s[lower] * geometricSum(lower, lower);
    return std::max(sum, 0.0);  // rounding must not make a sum of squares negative
  };

  for (int channel = 0; channel < 2; ++channel) {
    // The sums need the outputs at the start of the gap, so they are read before the decayed
    // outputs are written below.
    const SpeakerVisualFilterState state = filterState(channel);
    const std::array<double, 5> s{state.subBass, state.bass, state.lowMid, state.mid, state.highMid};
    // The sub-bass band is the lowest low-pass alone, so there is no cross term.
    sums_[0][channel] += s[0] * s[0] * geometricSum(0, 0);
    sums_[1][channel] += bandSum(s, 1, 0);
    sums_[2][channel] += bandSum(s, 2, 1);
    sums_[3][channel] += bandSum(s, 3, 2);
    sums_[4][channel] += bandSum(s, 4, 3);
    sums_[5][channel] += s[4] * s[4] * geometricSum(4, 4);  // the high band is the silent input less s₅
    // The overall band, the stereo sums and the peak gain nothing from silence.

    auto decayed = [&](std::size_t i) {
      // s·ρⁿ via exp(n·log ρ). Values under the bound become 0, as the periodic flush in `process`
      // does.
      const auto output = static_cast<float>(s[i] * std::exp(n * logRetention[i]));
      return std::fabs(output) < flushedBelow ? 0.0f : output;
    };
    // Lane `channel` holds the lower filter of each pair, and lane `channel + 2` the upper.
    lowStates_[channel] = decayed(0);
    lowStates_[channel + 2] = decayed(1);
    middleStates_[channel] = decayed(2);
    middleStates_[channel + 2] = decayed(3);
    topStates_[channel] = decayed(4);
  }
  // On overflow the count saturates at the largest value, which `process` then leaves unchanged.
  if (__builtin_add_overflow(accumulatedFrameCount_, frameCount, &accumulatedFrameCount_)) {
    accumulatedFrameCount_ = std::numeric_limits<std::int64_t>::max();
  }
}

SpeakerVisualFrameStatistics SpeakerVisualSignalMeter::takeStatistics() {
  const std::int64_t n = accumulatedFrameCount_;
  // An empty block yields the silent statistics and leaves the sums as they are.
  if (n < 1) return SpeakerVisualFrameStatistics::silent;
  auto rms = [n](double sum) {
    return clampedVisualLevel(static_cast<float>(std::sqrt(sum / static_cast<double>(n))));
  };
  SpeakerVisualFrameStatistics statistics;
  statistics.leftChannelEnergy = energy(0).bandEnergy(n);
  statistics.rightChannelEnergy = energy(1).bandEnergy(n);
  statistics.stereoMidEnergy = rms(stereoMidEnergySquared());
  statistics.stereoSideEnergy = rms(stereoSideEnergySquared());
  statistics.peak = clampedVisualLevel(maximumPeak());
  statistics.frameCount = n;

  // Only the block's sums, peaks and count are cleared; the filter outputs carry on into the next
  // block.
  for (Double2& sum : sums_) sum = Double2{};
  peaks_ = Float4{};
  accumulatedFrameCount_ = 0;
  return statistics;
}

void SpeakerVisualSignalMeter::reset() {
  lowStates_ = Float4{};
  middleStates_ = Float4{};
  topStates_ = Float4{};
  for (Double2& sum : sums_) sum = Double2{};
  peaks_ = Float4{};
  accumulatedFrameCount_ = 0;
}

// `channel` is 0 for left and 1 for right, selecting the lane.
SpeakerVisualFilterState SpeakerVisualSignalMeter::filterState(int channel) const {
  return {lowStates_[channel], lowStates_[channel + 2], middleStates_[channel], middleStates_[channel + 2],
          topStates_[channel]};
}

// Pairs 0 to 6 are the per-channel bands; pair 7 holds the stereo mid and side sums.
SpeakerVisualEnergyAccumulator SpeakerVisualSignalMeter::energy(int channel) const {
  return {sums_[0][channel], sums_[1][channel], sums_[2][channel], sums_[3][channel],
          sums_[4][channel], sums_[5][channel], sums_[6][channel]};
}

}  // namespace quorvex
