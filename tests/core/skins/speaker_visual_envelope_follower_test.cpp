// label: speaker-visuals
#include "core/skins/speaker_visual_envelope_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Non-finite inputs for the elapsed-time and statistics cases below.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

// Both channels at `overall` in every band, mid at `overall`, the given side.
SpeakerVisualFrameStatistics steady(float overall, float peak, float side = 0) {
  // Every band of both channels, and the mid energy, equal overall, so each band field of the
  // level should settle on the same display value. The 480 is the frame count.
  const SpeakerVisualBandEnergy channel(overall, overall, overall, overall, overall, overall, overall);
  return {channel, channel, overall, side, peak, 480};
}

// The thirteen numeric fields, in the fixed order that releaseSeconds follows. The first eight are
// rms, peak and the six bands, which is the range the isActive check below reads.
std::array<float, 13> fieldsOf(const ProgramAudioVisualLevel& l) {
  return {l.rms,        l.peak,        l.subBass,     l.bass,      l.lowMid,         l.mid, l.highMid, l.high,
          l.leftEnergy, l.rightEnergy, l.stereoWidth, l.transient, l.sustainedEnergy};
}

// 20·log10(x) mapped from −60…0 dB onto 0…1.
float displayed(double amplitude) { return static_cast<float>((20 * std::log10(amplitude) + 60) / 60); }

TEST(SpeakerVisualEnvelopeFollowerSmoothing, RisesAndFallsByTheirOwnTimeConstants) {
  SpeakerVisualEnvelopeFollower follower;
  // displayed(0.5) is (−6.02 + 60) / 60 ≈ 0.8997.
  const float target = displayed(0.5);
  const float risen = follower.update(steady(0.5f, 0.5f), 1, 1.0 / 60).rms;
  // Starting from zero, one 1/60 s step covers 1 − exp(−(1/60)/0.028) ≈ 0.4486 of the gap. The
  // 0.028 s is the same attack that the elapsed-time test uses.
  EXPECT_NEAR(risen / target, 0.4486, 0.0001);

  // Fall from a settled level towards 0.1 of full scale.
  for (int i = 0; i < 200; ++i) follower.update(steady(0.5f, 0.5f), 1, 1.0 / 60);
  const float settled = follower.level().rms;
  ASSERT_NEAR(settled, target, 1e-6);
  const float lower = displayed(0.1);
  const float fallen = follower.update(steady(0.1f, 0.1f), 1, 1.0 / 60).rms;
  // A falling rms covers 1 − exp(−(1/60)/0.2) ≈ 0.0800 of the gap per step, which is its 0.2 s
  // release.
  EXPECT_NEAR((settled - fallen) / (settled - lower), 0.0800, 0.0001);
}

TEST(SpeakerVisualEnvelopeFollowerSmoothing, ElapsedTimeIsHeldToItsRange) {
  struct Case {
    const char* name;
    double elapsed;
    double effective;
  };
  // Elapsed time is held to 1/240…0.25 s, and a NaN or infinite value counts as 1/30 s. Each case
  // rises from zero towards 1 by the 0.028 s attack over that time; for example, 0.1 s gives 1 −
  // exp(−3.57) ≈ 0.972.
  const Case cases[] = {
      {"zero", 0, 1.0 / 240}, {"negative", -1, 1.0 / 240}, {"ten seconds", 10, 0.25},
      {"NaN", nan, 1.0 / 30}, {"infinite", inf, 1.0 / 30}, {"inside", 0.1, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeakerVisualEnvelopeFollower follower;
    const float rms = follower.update(steady(1, 1), 1, c.elapsed).rms;
    EXPECT_NEAR(rms, 1 - std::exp(-c.effective / 0.028), 1e-6);
  }
}

TEST(SpeakerVisualEnvelopeFollowerTargets, AFullScaleSineSettlesAtItsLoudness) {
  SpeakerVisualEnvelopeFollower follower;
  // A full-scale sine's RMS is √0.5 ≈ 0.7071, or −3.01 dBFS, which shows as (60 − 3.01) / 60 ≈
  // 0.9498. Ten seconds of frames settle it.
  const float rms = static_cast<float>(std::sqrt(0.5));
  for (int i = 0; i < 600; ++i) follower.update(steady(rms, 1), 1, 1.0 / 60);
  EXPECT_NEAR(follower.level().rms, 0.9498, 0.0001);
  EXPECT_NEAR(follower.level().sustainedEnergy, 0.9498, 0.0001);
  EXPECT_NEAR(follower.level().mid, 0.9498, 0.0001);
  // A peak of 1 shows as exactly 1.
  EXPECT_EQ(follower.level().peak, 1);
  EXPECT_TRUE(follower.level().isActive);
}

TEST(SpeakerVisualEnvelopeFollowerTargets, TransientAndWidthFollowTheirFormulas) {
  struct Case {
    const char* name;
    SpeakerVisualFrameStatistics statistics;
    float transient;
    float width;
  };
  // Loudness 0.5 on the display is −30 dBFS; peak 1 is full scale.
  const float halfDisplay = static_cast<float>(std::pow(10.0, -1.5));
  // Loudness above the peak must give a transient of 0, never a negative one. Energies below the
  // display floor give no width.
  const Case cases[] = {
      {"peak 1 over loudness 0.5", steady(halfDisplay, 1), 0.64f, 0},
      {"loudness above the peak", steady(1, halfDisplay), 0, 0},
      {"mid 0.3, side 0.1", steady(0.3f, 0.3f, 0.1f), -1, 0.25f},
      {"both below the floor", steady(0.00004f, 0.00004f, 0.00004f), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeakerVisualEnvelopeFollower follower;
    // A quarter second: settled to all but a few parts in a thousand.
    for (int i = 0; i < 40; ++i) follower.update(c.statistics, 1, 0.25);
    // A negative expected transient marks a case where only the width is checked.
    if (c.transient >= 0) {
      EXPECT_NEAR(follower.level().transient, c.transient, 1e-5);
    }
    EXPECT_NEAR(follower.level().stereoWidth, c.width, 1e-5);
  }
}

TEST(SpeakerVisualEnvelopeFollowerTargets, WhatIsNotFiniteShowsAsNothing) {
  SpeakerVisualEnvelopeFollower follower;
  SpeakerVisualFrameStatistics statistics = steady(0.5f, 0.5f);
  statistics.peak = nanF;
  statistics.stereoMidEnergy = nanF;
  const ProgramAudioVisualLevel level = follower.update(statistics, 1, 0.25);
  // A NaN peak or mid energy shows as 0, while the finite band energies still raise rms.
  EXPECT_EQ(level.peak, 0);
  EXPECT_EQ(level.stereoWidth, 0);
  EXPECT_GT(level.rms, 0);
  // A NaN gain is no gain: nothing to show from silence.
  EXPECT_EQ(SpeakerVisualEnvelopeFollower().update(steady(0.5f, 0.5f), nanF, 0.25), ProgramAudioVisualLevel::silent);
}

// The release times, in the order of the level's fields.
constexpr std::array<double, 13> releaseSeconds{0.2,  0.13, 0.28, 0.24, 0.18,  0.13, 0.09,
                                                0.07, 0.15, 0.15, 0.32, 0.055, 0.42};

TEST(SpeakerVisualEnvelopeFollowerSilence, DecaysThenSnapsToSilentExactlyWhenEveryValueFallsBelowTheThreshold) {
  SpeakerVisualEnvelopeFollower follower;
  const SpeakerVisualFrameStatistics music = steady(0.7f, 0.9f, 0.2f);
  // Two seconds of music settle every field above the threshold before the gain drops.
  for (int i = 0; i < 120; ++i) follower.update(music, 1, 1.0 / 60);

  // A gain of 0 makes every target 0.
  bool wentInactive = false;
  for (int step = 0; step < 1000; ++step) {
    const std::array<float, 13> before = fieldsOf(follower.level());
    const ProgramAudioVisualLevel after = follower.update(music, 0, 1.0 / 60);
    bool allBelow = true;
    for (std::size_t i = 0; i < 13; ++i) {
      // Each field's next value is predicted from its own release time. For rms, 0.2 s at a 1/60 s
      // step gives k ≈ 0.0800, so it keeps 92 % per step. k is cast to float so that the
      // prediction follows float arithmetic.
      const auto k = static_cast<float>(1 - std::exp(-(1.0 / 60) / releaseSeconds[i]));
      allBelow = allBelow && before[i] + (0 - before[i]) * k < 0.004f;
    }
    // The follower must snap to silent on exactly the step at which every predicted value falls
    // below 0.004, not a step earlier or later.
    EXPECT_EQ(after == ProgramAudioVisualLevel::silent, allBelow) << "step " << step;
    if (allBelow) {
      // isActive must already have dropped on an earlier step, since its 0.02 threshold lies above
      // the 0.004 snap threshold.
      EXPECT_TRUE(wentInactive) << "the level turned inactive before it vanished";
      return;
    }
    const std::array<float, 13> values = fieldsOf(after);
    // While decaying towards a zero target, no field may rise.
    for (std::size_t i = 0; i < 13; ++i) EXPECT_LE(values[i], before[i]) << "step " << step << ", field " << i;
    // Only the loudness, the peak and the bands animate.
    EXPECT_EQ(after.isActive, *std::max_element(values.begin(), values.begin() + 8) > 0.02f) << "step " << step;
    wentInactive = wentInactive || !after.isActive;
  }
  FAIL() << "never snapped to silence";
}

TEST(SpeakerVisualEnvelopeFollowerSilence, ALingeringSlowLoudnessKeepsItFromSnapping) {
  SpeakerVisualEnvelopeFollower follower;
  // One second at 0.05 of full scale, then silence frame by frame for up to ten seconds.
  for (int i = 0; i < 60; ++i) follower.update(steady(0.05f, 0.05f), 1, 1.0 / 60);
  for (int i = 0; i < 600; ++i) {
    const ProgramAudioVisualLevel level = follower.update(SpeakerVisualFrameStatistics::silent, 1, 1.0 / 60);
    const std::array<float, 13> values = fieldsOf(level);
    // Checks every field except the last, sustainedEnergy, whose 0.42 s release is the slowest in
    // the table.
    if (*std::max_element(values.begin(), values.end() - 1) < 0.004f) {
      // Everything but the slow loudness has gone.
      EXPECT_GE(level.sustainedEnergy, 0.004f);
      // One field still above 0.004 keeps the level from snapping to silent, even though nothing
      // is active.
      EXPECT_NE(level, ProgramAudioVisualLevel::silent);
      EXPECT_FALSE(level.isActive);
      // reset returns to silent at once, whatever is still decaying.
      follower.reset();
      EXPECT_EQ(follower.level(), ProgramAudioVisualLevel::silent);
      return;
    }
  }
  FAIL() << "the faster levels never faded";
}

}  // namespace
}  // namespace quorvex
