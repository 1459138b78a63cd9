#include "core/skins/speaker_visual_envelope_follower.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/skins/skins_helpers.h"

namespace quorvex {
namespace {

constexpr double shortestStepSeconds = 1.0 / 240;
constexpr double longestStepSeconds = 0.25;
constexpr double fallbackStepSeconds = 1.0 / 30;
constexpr double quietestAmplitude = 0.001;  // −60 dBFS, the bottom of the display
constexpr double displayRangeDB = 60;
constexpr float widthFloor = 0.0001f;
// A peak shows as a transient only where it stands above this much of the
// loudness.
constexpr float transientLoudnessShare = 0.72f;

constexpr std::size_t levelCount = 13;
// The loudness, the peak and the six bands lead the level's fields.
constexpr std::size_t mainLevelCount = 8;

// Time constants in seconds, in the order of the level's fields.
struct TimeConstant {
  double attack;
  double release;
};
constexpr std::array<TimeConstant, levelCount> timeConstants{{
    {0.028, 0.2},    // rms
    {0.012, 0.13},   // peak
    {0.026, 0.28},   // subBass
    {0.022, 0.24},   // bass
    {0.025, 0.18},   // lowMid
    {0.018, 0.13},   // mid
    {0.012, 0.09},   // highMid
    {0.008, 0.07},   // high
    {0.018, 0.15},   // leftEnergy
    {0.018, 0.15},   // rightEnergy
    {0.1, 0.32},     // stereoWidth
    {0.006, 0.055},  // transient
    {0.18, 0.42},    // sustainedEnergy
}};

// 0 at −60 dBFS and below (and for what is not finite), 1 at full scale.
float displayed(float amplitude) {
  const auto x = static_cast<double>(amplitude);
  if (!std::isfinite(x) || x <= quietestAmplitude) return 0;
  return clampedVisualLevel(static_cast<float>((20 * std::log10(x) + displayRangeDB) / displayRangeDB));
}

std::array<float, levelCount> fieldsOf(const ProgramAudioVisualLevel& level) {
  return {level.rms,         level.peak,      level.subBass,        level.bass,       level.lowMid,
          level.mid,         level.highMid,   level.high,           level.leftEnergy, level.rightEnergy,
          level.stereoWidth, level.transient, level.sustainedEnergy};
}

}  // namespace

ProgramAudioVisualLevel SpeakerVisualEnvelopeFollower::update(const SpeakerVisualFrameStatistics& statistics,
                                                              float gain, double elapsedSeconds) {
  double step = fallbackStepSeconds;
  if (std::isfinite(elapsedSeconds)) step = std::clamp(elapsedSeconds, shortestStepSeconds, longestStepSeconds);

  const SpeakerVisualFrameStatistics s = statistics.scaled(clampedVisualLevel(gain));
  const SpeakerVisualBandEnergy& l = s.leftChannelEnergy;
  const SpeakerVisualBandEnergy& r = s.rightChannelEnergy;
  // Where each level heads, held in a level's fields without clamping.
  ProgramAudioVisualLevel target;
  target.rms = displayed(detail::rootMeanSquare(l.overall(), r.overall()));
  target.peak = displayed(s.peak);
  target.subBass = displayed(detail::rootMeanSquare(l.subBass(), r.subBass()));
  target.bass = displayed(detail::rootMeanSquare(l.bass(), r.bass()));
  target.lowMid = displayed(detail::rootMeanSquare(l.lowMid(), r.lowMid()));
  target.mid = displayed(detail::rootMeanSquare(l.mid(), r.mid()));
  target.highMid = displayed(detail::rootMeanSquare(l.highMid(), r.highMid()));
  target.high = displayed(detail::rootMeanSquare(l.high(), r.high()));
  target.leftEnergy = displayed(l.overall());
  target.rightEnergy = displayed(r.overall());
  const float stereoTotal = s.stereoMidEnergy + s.stereoSideEnergy;
  target.stereoWidth = stereoTotal > widthFloor ? clampedVisualLevel(s.stereoSideEnergy / stereoTotal) : 0;
  target.transient = clampedVisualLevel(target.peak - transientLoudnessShare * target.rms);
  target.sustainedEnergy = target.rms;

  const std::array<float, levelCount> targets = fieldsOf(target);
  const std::array<float, levelCount> current = fieldsOf(level_);
  std::array<float, levelCount> next{};
  for (std::size_t i = 0; i < levelCount; ++i) {
    const double tau = current[i] < targets[i] ? timeConstants[i].attack : timeConstants[i].release;
    const auto k = static_cast<float>(1 - std::exp(-step / tau));
    const float value = current[i] + (targets[i] - current[i]) * k;
    next[i] = value <= 0 ? 0 : (value > 1 ? 1 : value);
  }

  // The loudness, the peak and the bands are the main levels: silence is
  // when they have nothing left to head for and everything has faded.
  const bool silentTargets =
      std::all_of(targets.begin(), targets.begin() + mainLevelCount, [](float t) { return t == 0; });
  if (silentTargets && std::ranges::all_of(next, [](float v) { return v < silenceThreshold; })) {
    level_ = ProgramAudioVisualLevel::silent;
    return level_;
  }
  // The channels, width, transient and the slow loudness alone do not
  // animate the skin.
  const bool active =
      std::any_of(next.begin(), next.begin() + mainLevelCount, [](float v) { return v > activityThreshold; });
  level_ = ProgramAudioVisualLevel(next[0], next[1], next[2], next[3], next[4], next[5], next[6], next[7], next[8],
                                   next[9], next[10], next[11], next[12], active);
  return level_;
}

}  // namespace quorvex
