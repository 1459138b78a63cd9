/*
 * Implements the clamped level types behind the speaker visuals: per-channel band energies, block
 * statistics carrying them with mid, side, peak and a frame count, and the levels the skin shows.
 * Every stored value passes through clampedVisualLevel, so fields stay in 0…1 and non-finite
 * inputs read as 0. Statistics from consecutive blocks merge by frame-weighted RMS, so a long
 * block counts more than a short one, while the peak takes the larger of the two.
 */
#include "core/skins/speaker_visual_level.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/skins/skins_helpers.h"

namespace quorvex {
namespace {

// Squares are formed in 32-bit, their weighted mean and root in 64-bit.
float weightedRootMeanSquare(float a, double weightA, float b, double weightB) {
  // Takes the weighted mean of squares, then the root. For example, a=0.4 with weight 3 and b=0.8
  // with weight 1 give sqrt((0.48+0.64)/4) = sqrt(0.28) ≈ 0.529. Both callers rule out a zero
  // total weight first.
  return clampedVisualLevel(
      static_cast<float>(std::sqrt((weightA * detail::square(a) + weightB * detail::square(b)) / (weightA + weightB))));
}

// Negative frame counts read as 0, so they carry no weight.
std::int64_t nonNegativeCount(std::int64_t count) { return std::max<std::int64_t>(count, 0); }

// Frame counts are replaceable fields: two huge ones must not overflow.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Both inputs are non-negative, so only an upward overflow can occur; it saturates at the
  // largest count instead of wrapping.
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
  return sum;
}

}  // namespace

float clampedVisualLevel(float value) {
  // NaN fails the isfinite test, so it maps to 0 instead of slipping past the comparisons.
  if (!std::isfinite(value) || value <= 0) return 0;
  if (value > 1) return 1;
  return value;
}

SpeakerVisualBandEnergy::SpeakerVisualBandEnergy(float subBass, float bass, float lowMid, float mid, float highMid,
                                                 float high, float overall)
    : subBass_(clampedVisualLevel(subBass)),
      bass_(clampedVisualLevel(bass)),
      lowMid_(clampedVisualLevel(lowMid)),
      mid_(clampedVisualLevel(mid)),
      highMid_(clampedVisualLevel(highMid)),
      high_(clampedVisualLevel(high)),
      overall_(clampedVisualLevel(overall)) {}

SpeakerVisualBandEnergy SpeakerVisualBandEnergy::scaled(float factor) const {
  // The constructor clamps each product again, so a factor above 1 saturates at 1 and a negative
  // one gives 0.
  return {subBass_ * factor, bass_ * factor, lowMid_ * factor, mid_ * factor,
          highMid_ * factor, high_ * factor, overall_ * factor};
}

SpeakerVisualBandEnergy SpeakerVisualBandEnergy::merged(const SpeakerVisualBandEnergy& other,
                                                        std::int64_t selfFrameCount,
                                                        std::int64_t otherFrameCount) const {
  // In double the total cannot overflow, whatever the counts.
  const auto n1 = static_cast<double>(nonNegativeCount(selfFrameCount));
  const auto n2 = static_cast<double>(nonNegativeCount(otherFrameCount));
  // Two zero counts (or negative ones, read as zero) give zero energy instead of a 0/0 mean.
  if (n1 + n2 == 0) return zero;
  auto merge = [&](float a, float b) { return weightedRootMeanSquare(a, n1, b, n2); };
  return {merge(subBass_, other.subBass_), merge(bass_, other.bass_),       merge(lowMid_, other.lowMid_),
          merge(mid_, other.mid_),         merge(highMid_, other.highMid_), merge(high_, other.high_),
          merge(overall_, other.overall_)};
}

SpeakerVisualFrameStatistics::SpeakerVisualFrameStatistics(const SpeakerVisualBandEnergy& leftChannelEnergy,
                                                           const SpeakerVisualBandEnergy& rightChannelEnergy,
                                                           std::optional<float> stereoMidEnergy, float stereoSideEnergy,
                                                           float peak, std::int64_t frameCount)
    : leftChannelEnergy(leftChannelEnergy),
      rightChannelEnergy(rightChannelEnergy),
      stereoMidEnergy(clampedVisualLevel(
          stereoMidEnergy.value_or(detail::rootMeanSquare(leftChannelEnergy.overall(), rightChannelEnergy.overall())))),
      stereoSideEnergy(clampedVisualLevel(stereoSideEnergy)),
      peak(clampedVisualLevel(peak)),
      frameCount(nonNegativeCount(frameCount)) {}

SpeakerVisualFrameStatistics SpeakerVisualFrameStatistics::broadband(float broadbandLevel, float peak, float bassLevel,
                                                                     std::int64_t frameCount) {
  const float a = clampedVisualLevel(broadbandLevel);
  const float c = clampedVisualLevel(bassLevel);
  // There is no sub-bass. The bass band takes bassLevel, and the four upper bands and the overall
  // take the broadband level, identically on both channels. Mid is the broadband level and side is
  // 0, so the envelope follower's width target is 0.
  const SpeakerVisualBandEnergy channel{0, c, a, a, a, a, a};
  return {channel, channel, a, 0, peak, frameCount};
}

SpeakerVisualFrameStatistics SpeakerVisualFrameStatistics::silence(std::int64_t frameCount) {
  // A default statistics value with only the frame count set, held to non-negative.
  SpeakerVisualFrameStatistics statistics;
  statistics.frameCount = nonNegativeCount(frameCount);
  return statistics;
}

float SpeakerVisualFrameStatistics::overallEnergy() const {
  return detail::rootMeanSquare(leftChannelEnergy.overall(), rightChannelEnergy.overall());
}

float SpeakerVisualFrameStatistics::lowFrequencyEnergy() const {
  const SpeakerVisualBandEnergy& l = leftChannelEnergy;
  const SpeakerVisualBandEnergy& r = rightChannelEnergy;
  // The four squares are divided by 2, not 4: sub-bass and bass add within each channel before the
  // two channels are averaged. For example, left 0.3 and 0.4 with a silent right give sqrt(0.25/2)
  // ≈ 0.354. The result is not clamped, and it reaches √2 when all four are 1.
  return static_cast<float>(std::sqrt((detail::square(l.subBass()) + detail::square(l.bass()) +
                                       detail::square(r.subBass()) + detail::square(r.bass())) /
                                      2.0));
}

SpeakerVisualFrameStatistics SpeakerVisualFrameStatistics::scaled(float gain) const {
  // The gain is clamped first, so a gain above 1 cannot raise any level.
  const float g = clampedVisualLevel(gain);
  SpeakerVisualFrameStatistics result;
  result.leftChannelEnergy = leftChannelEnergy.scaled(g);
  result.rightChannelEnergy = rightChannelEnergy.scaled(g);
  result.stereoMidEnergy = clampedVisualLevel(stereoMidEnergy * g);
  result.stereoSideEnergy = clampedVisualLevel(stereoSideEnergy * g);
  result.peak = clampedVisualLevel(peak * g);
  result.frameCount = nonNegativeCount(frameCount);
  return result;
}

SpeakerVisualFrameStatistics SpeakerVisualFrameStatistics::merged(const SpeakerVisualFrameStatistics& other) const {
  // A block with no frames contributes nothing, so the other block is returned whole, including
  // its frame count.
  if (frameCount < 1) return other;
  if (other.frameCount < 1) return *this;
  const auto n1 = static_cast<double>(frameCount);
  const auto n2 = static_cast<double>(other.frameCount);
  SpeakerVisualFrameStatistics result;
  result.leftChannelEnergy = leftChannelEnergy.merged(other.leftChannelEnergy, frameCount, other.frameCount);
  result.rightChannelEnergy = rightChannelEnergy.merged(other.rightChannelEnergy, frameCount, other.frameCount);
  result.stereoMidEnergy = weightedRootMeanSquare(stereoMidEnergy, n1, other.stereoMidEnergy, n2);
  result.stereoSideEnergy = weightedRootMeanSquare(stereoSideEnergy, n1, other.stereoSideEnergy, n2);
  // This block's peak on a tie or against a NaN.
  result.peak = clampedVisualLevel(other.peak > peak ? other.peak : peak);
  result.frameCount = saturatingSum(frameCount, other.frameCount);
  return result;
}

ProgramAudioVisualLevel::ProgramAudioVisualLevel(float rms, float peak, float subBass, float bass, float lowMid,
                                                 float mid, float highMid, float high, float leftEnergy,
                                                 float rightEnergy, float stereoWidth, float transient,
                                                 float sustainedEnergy, bool isActive)
    : rms(clampedVisualLevel(rms)),
      peak(clampedVisualLevel(peak)),
      subBass(clampedVisualLevel(subBass)),
      bass(clampedVisualLevel(bass)),
      lowMid(clampedVisualLevel(lowMid)),
      mid(clampedVisualLevel(mid)),
      highMid(clampedVisualLevel(highMid)),
      high(clampedVisualLevel(high)),
      leftEnergy(clampedVisualLevel(leftEnergy)),
      rightEnergy(clampedVisualLevel(rightEnergy)),
      stereoWidth(clampedVisualLevel(stereoWidth)),
      transient(clampedVisualLevel(transient)),
      sustainedEnergy(clampedVisualLevel(sustainedEnergy)) {
  // The loudest clamped field decides activity: a level whose fields are all 0 is never active,
  // whatever flag is passed.
  const float loudest =
      std::max({this->rms, this->peak, this->subBass, this->bass, this->lowMid, this->mid, this->highMid, this->high,
                this->leftEnergy, this->rightEnergy, this->stereoWidth, this->transient, this->sustainedEnergy});
  this->isActive = isActive && loudest > 0;
}

}  // namespace quorvex
