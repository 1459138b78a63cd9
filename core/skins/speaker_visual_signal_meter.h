// The level meter on a speaker's audio path: each stereo frame is split into
// the six material bands by five one-pole low-passes per channel (a band is
// the difference of two neighbouring low-pass outputs, so the bands add up to
// the sample) and summed as squares until the visual asks for a block.
//
// `process` runs on the audio thread for every frame: it allocates nothing,
// takes no lock, and does the same fixed work whatever the signal. Both
// channels run in lockstep in four-lane vectors, left and right side by side;
// the per-channel records below are the same arithmetic one channel at a time
// (without the flush below), and what the meter's state reads as.
//
// Feed a gap in the audio through `processSilence`. Zeros fed frame by frame
// decay the filters toward subnormal floats, which most processors handle
// slowly, and would leave them there for good, one rounding step from 0;
// instead the meter sets every low-pass output below `flushedBelow` to
// exactly 0 once every `flushPeriodFrames` frames (and at the end of
// `processSilence`), so that no caller has to set the processor's
// flush-to-zero mode. Above that bound the arithmetic is untouched.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "core/acoustic/material_frequency_band.h"
#include "core/skins/speaker_visual_level.h"

namespace quorvex {

// Smoothing coefficients c = 1 − e^(−2π·f/r) of the five low-passes, each
// with the upper edge of its band as cutoff f.
struct SpeakerVisualFilterCoefficients {
  float subBass = 0;
  float bass = 0;
  float lowMid = 0;
  float mid = 0;
  float highMid = 0;

  friend bool operator==(const SpeakerVisualFilterCoefficients&, const SpeakerVisualFilterCoefficients&) = default;
};

// One frame of one channel split into bands: signed sample values, which add
// up to `overall`.
struct SpeakerVisualBandOutputs {
  float subBass = 0;
  float bass = 0;
  float lowMid = 0;
  float mid = 0;
  float highMid = 0;
  float high = 0;
  float overall = 0;

  friend bool operator==(const SpeakerVisualBandOutputs&, const SpeakerVisualBandOutputs&) = default;
};

// The five low-pass outputs of one channel.
struct SpeakerVisualFilterState {
  float subBass = 0;
  float bass = 0;
  float lowMid = 0;
  float mid = 0;
  float highMid = 0;

  // Advances every low-pass by one (already clamped) sample, in 32-bit, and
  // returns the bands from the new outputs.
  SpeakerVisualBandOutputs process(float sample, const SpeakerVisualFilterCoefficients& coefficients);

  friend bool operator==(const SpeakerVisualFilterState&, const SpeakerVisualFilterState&) = default;
};

// Running sums of one channel's squared band outputs: squares in 32-bit,
// sums in 64-bit so that long blocks keep their precision.
struct SpeakerVisualEnergyAccumulator {
  double subBass = 0;
  double bass = 0;
  double lowMid = 0;
  double mid = 0;
  double highMid = 0;
  double high = 0;
  double overall = 0;

  void accumulate(const SpeakerVisualBandOutputs& outputs);
  // The RMS of each band over `frameCount` frames; all zero below one frame.
  SpeakerVisualBandEnergy bandEnergy(std::int64_t frameCount) const;

  friend bool operator==(const SpeakerVisualEnergyAccumulator&, const SpeakerVisualEnergyAccumulator&) = default;
};

class SpeakerVisualSignalMeter {
 public:
  // A low-pass output this small carries no energy a 32-bit square can show.
  static constexpr float flushedBelow = 1e-30f;
  // The fastest low-pass keeps at least 0.059 of its output per silent frame
  // (no cutoff exceeds 0.45 of the rate), so an output just above the bound
  // is still above 1e-35 at the next flush: on silence nothing reaches the
  // subnormal floats (below 1.2e-38). A count rather than a test in every
  // frame keeps a music frame as fast as it was.
  static constexpr std::uint32_t flushPeriodFrames = 4;

  // The upper edge of the bass band.
  static constexpr double defaultBassCrossoverHz = upperEdgeHz(MaterialFrequencyBand::bass);

  // The rate is held to 8…384 kHz (48 kHz when not finite), and no cutoff
  // goes above 0.45 of it. The bass crossover is held to 40 Hz…0.2 of the
  // rate (the default when not finite); the sub-bass cutoff stays below it
  // and the low-mid cutoff above it.
  explicit SpeakerVisualSignalMeter(double sampleRateHz, double bassCrossoverHz = defaultBassCrossoverHz);

  // One stereo frame, full scale ±1; a sample beyond it is clamped and one
  // that is not finite counts as 0.
  void process(float left, float right);
  // As many frames of silence as `frameCount` (none for a count ≤ 0), in a
  // fixed time whatever the count: the filters decay geometrically, so the
  // decay and the sums of its squares have closed forms.
  void processSilence(std::int64_t frameCount);
  // The block since the previous call (`silent` when it has no frame), and a
  // new block begins; the filters run on across blocks.
  SpeakerVisualFrameStatistics takeStatistics();
  // Filters, sums, peak and count back to 0; the coefficients stay.
  void reset();

  const SpeakerVisualFilterCoefficients& coefficients() const { return coefficients_; }
  SpeakerVisualFilterState leftFilter() const { return filterState(0); }
  SpeakerVisualFilterState rightFilter() const { return filterState(1); }
  SpeakerVisualEnergyAccumulator leftEnergy() const { return energy(0); }
  SpeakerVisualEnergyAccumulator rightEnergy() const { return energy(1); }
  double stereoMidEnergySquared() const { return sums_[7][0]; }
  double stereoSideEnergySquared() const { return sums_[7][1]; }
  float maximumPeak() const;
  std::int64_t accumulatedFrameCount() const { return accumulatedFrameCount_; }

 private:
  using Float4 = float __attribute__((vector_size(16)));
  using Double2 = double __attribute__((vector_size(16)));
  using Int4 = std::int32_t __attribute__((vector_size(16)));

  // Lanes below `flushedBelow` to +0, tested on the bits.
  static Float4 flushed(Float4 outputs) {
    constexpr std::int32_t bound = std::bit_cast<std::int32_t>(flushedBelow);
    const Int4 bits = std::bit_cast<Int4>(outputs);
    return std::bit_cast<Float4>(bits & ((bits & 0x7fffffff) >= bound));
  }
  SpeakerVisualFilterState filterState(int channel) const;
  SpeakerVisualEnergyAccumulator energy(int channel) const;
  // Adds the four squares, each widened to 64-bit, to two pairs of sums.
  void accumulate(int pair, Float4 squares) {
    sums_[pair] += Double2{squares[0], squares[1]};
    sums_[pair + 1] += Double2{squares[2], squares[3]};
  }

  SpeakerVisualFilterCoefficients coefficients_;
  // Coefficients and low-pass outputs by lane (left, right, left, right):
  // sub-bass and bass, low-mid and mid, high-mid (its two upper lanes have
  // coefficient 0 and stay 0).
  Float4 lowCoefficients_;
  Float4 middleCoefficients_;
  Float4 topCoefficients_;
  Float4 lowStates_{};
  Float4 middleStates_{};
  Float4 topStates_{};
  // Sums of squares as (left, right) pairs: sub-bass, bass, low-mid, mid,
  // high-mid, high, overall; then (stereo mid, stereo side).
  Double2 sums_[8]{};
  // 1 in every lane, held in a member: against a known constant the
  // compiler would compare and blend instead of taking a minimum.
  Float4 fullScale_{1, 1, 1, 1};
  // The largest absolute sample per lane (left, right, left, right).
  Float4 peaks_{};
  std::int64_t accumulatedFrameCount_ = 0;
  std::uint32_t framesSinceFlush_ = 0;
};

inline float SpeakerVisualSignalMeter::maximumPeak() const { return peaks_[0] > peaks_[1] ? peaks_[0] : peaks_[1]; }

inline void SpeakerVisualSignalMeter::process(float left, float right) {
  // The clamps are written in the operand order of the processor's minimum
  // and maximum, so that each is one instruction; what they make of a NaN
  // is masked away below.
  const Float4 sample{left, right, left, right};
  Float4 held = sample < fullScale_ ? sample : fullScale_;
  held = held > -fullScale_ ? held : -fullScale_;
  // Infinity and NaN have every exponent bit set, and count as 0. Tested on
  // the bits, which keeps the work off the floating-point adders.
  const Int4 magnitudeBits = std::bit_cast<Int4>(sample) & 0x7fffffff;
  const Int4 finite = magnitudeBits < 0x7f800000;
  const Int4 xBits = std::bit_cast<Int4>(held) & finite;
  const Float4 x = std::bit_cast<Float4>(xBits);

  lowStates_ = lowStates_ + lowCoefficients_ * (x - lowStates_);
  middleStates_ = middleStates_ + middleCoefficients_ * (x - middleStates_);
  topStates_ = topStates_ + topCoefficients_ * (x - topStates_);
  if (++framesSinceFlush_ == flushPeriodFrames) [[unlikely]] {
    framesSinceFlush_ = 0;
    lowStates_ = flushed(lowStates_);
    middleStates_ = flushed(middleStates_);
    topStates_ = flushed(topStates_);
  }

  // Each band is its low-pass output less the one below it: the band pairs
  // (sub-bass, bass), (low-mid, mid), (high-mid, high) by channel.
  const Float4 zero{};
  const Float4 lowBands = lowStates_ - __builtin_shufflevector(zero, lowStates_, 0, 1, 4, 5);
  const Float4 middleBands = middleStates_ - __builtin_shufflevector(lowStates_, middleStates_, 2, 3, 4, 5);
  const Float4 topBands = __builtin_shufflevector(topStates_, x, 0, 1, 4, 5) -
                          __builtin_shufflevector(middleStates_, topStates_, 2, 3, 4, 5);
  // (left, right, (left + right) / 2, (left − right) / 2), the last as left
  // plus the negated right, which rounds the same.
  const Float4 stereo = __builtin_shufflevector(zero, x, 0, 0, 5, 5) * Float4{0, 0, 1, -1};
  const Float4 wholeBands = (__builtin_shufflevector(x, x, 0, 1, 0, 0) + stereo) * Float4{1, 1, 0.5f, 0.5f};

  accumulate(0, lowBands * lowBands);
  accumulate(2, middleBands * middleBands);
  accumulate(4, topBands * topBands);
  accumulate(6, wholeBands * wholeBands);

  const Int4 absoluteBits = xBits & 0x7fffffff;
  const Float4 magnitude = std::bit_cast<Float4>(absoluteBits);
  peaks_ = magnitude > peaks_ ? magnitude : peaks_;
  // Only a count that silence has already driven to the limit stays there.
  accumulatedFrameCount_ += accumulatedFrameCount_ < std::numeric_limits<std::int64_t>::max() ? 1 : 0;
}

}  // namespace quorvex
