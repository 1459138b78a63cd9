// label: speaker-visuals
#include "core/skins/speaker_visual_level.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr float infF = std::numeric_limits<float>::infinity();
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

// Sets all seven energies, bands and overall, to one value.
SpeakerVisualBandEnergy uniform(float value) { return {value, value, value, value, value, value, value}; }

// The six bands in ascending order, then overall.
std::array<float, 7> energiesOf(const SpeakerVisualBandEnergy& e) {
  return {e.subBass(), e.bass(), e.lowMid(), e.mid(), e.highMid(), e.high(), e.overall()};
}

TEST(ProgramAudioVisualLevelInit, ClampsEveryLevelAndIsActiveOnlyWithSomethingToShow) {
  // Every level is held to 0…1, and anything not finite is stored as 0, so infinity becomes 0, not
  // 1. Being active needs the flag and some stored level above 0, so even 0.0001 counts.
  struct Case {
    const char* name;
    float value;
    float stored;
    bool active;
  };
  const Case cases[] = {
      {"above full", 1.5f, 1, true}, {"negative", -0.2f, 0, false}, {"infinite", infF, 0, false},
      {"NaN", nanF, 0, false},       {"zero", 0, 0, false},         {"barely there", 0.0001f, 0.0001f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same value in all thirteen levels, with the flag set.
    const ProgramAudioVisualLevel all(c.value, c.value, c.value, c.value, c.value, c.value, c.value, c.value, c.value,
                                      c.value, c.value, c.value, c.value, true);
    EXPECT_EQ(all.rms, c.stored);
    EXPECT_EQ(all.sustainedEnergy, c.stored);
    EXPECT_EQ(all.isActive, c.active);
    // Any one of the thirteen levels makes it active.
    const ProgramAudioVisualLevel one(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.value, true);
    EXPECT_EQ(one.sustainedEnergy, c.stored);
    EXPECT_EQ(one.isActive, c.active);
  }
  // With the flag off the level stays inactive, even at full scale.
  EXPECT_FALSE(ProgramAudioVisualLevel(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, false).isActive);
  // All zeros with the flag on must equal silent, so isActive has to come out false by itself.
  EXPECT_EQ(ProgramAudioVisualLevel(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true), ProgramAudioVisualLevel::silent);
}

TEST(ProgramAudioVisualLevelFields, WritesStoreTheValueUnchangedAndNaNIsNeverEqual) {
  ProgramAudioVisualLevel level;
  // Direct writes skip the clamp, so 3 stays 3.
  level.peak = 3;
  level.isActive = true;
  EXPECT_EQ(level.peak, 3);
  level.peak = nanF;
  // Equality compares fields with ==, so a NaN field makes a level unequal to itself.
  EXPECT_NE(level, level);
}

TEST(SpeakerVisualBandEnergyInit, ClampsEachEnergy) {
  // In order: 1.5→1, −0.2→0, ∞→0, NaN→0, 0.25 kept, −∞→0, 1 kept.
  const SpeakerVisualBandEnergy energy(1.5f, -0.2f, infF, nanF, 0.25f, -infF, 1);
  EXPECT_EQ(energiesOf(energy), (std::array<float, 7>{1, 0, 0, 0, 0.25f, 0, 1}));
  EXPECT_EQ(SpeakerVisualBandEnergy::zero, uniform(0));
}

TEST(SpeakerVisualBandEnergyScaling, MultipliesThenClampsWithoutClampingTheFactor) {
  const SpeakerVisualBandEnergy energy(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.8f);
  // Scaling multiplies each energy and then clamps the product. By 2, 0.6 becomes 1.2 and then 1,
  // while 0.2 becomes 0.4, so the factor 2 is used as it stands.
  EXPECT_EQ(energiesOf(energy.scaled(0.5f)), (std::array<float, 7>{0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.4f}));
  EXPECT_EQ(energiesOf(energy.scaled(2)), (std::array<float, 7>{0.2f, 0.4f, 0.6f, 0.8f, 1, 1, 1}));
  // A negative or NaN factor gives products that clamp to 0.
  EXPECT_EQ(energy.scaled(-1), SpeakerVisualBandEnergy::zero);
  EXPECT_EQ(energy.scaled(nanF), SpeakerVisualBandEnergy::zero);
}

TEST(SpeakerVisualBandEnergyMerging, WeighsEachBlockByItsFrames) {
  // merged is the root of the frame-weighted mean of the squares. 0.5 over 1000 frames with 0 over
  // 3000 gives √(0.25·1000/4000) = 0.25, and equal counts give √0.125. A negative count counts as
  // none, no frames at all give 0, and counts at the int64 limit must not overflow their sum.
  struct Case {
    const char* name;
    std::int64_t selfFrames;
    std::int64_t otherFrames;
    float expected;
  };
  // 0.5 everywhere merged with 0 everywhere.
  const Case cases[] = {
      {"a quarter of the frames loud", 1000, 3000, 0.25f},
      {"no frames at all", 0, 0, 0},
      {"a negative count counts as none", -5, 10, 0},
      {"only this block", 10, -5, 0.5f},
      {"equal blocks", 7, 7, static_cast<float>(std::sqrt(0.125))},
      {"counts at the limit", most, most, static_cast<float>(std::sqrt(0.125))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All seven energies are compared, so each band must merge by the same rule.
    EXPECT_EQ(uniform(0.5f).merged(SpeakerVisualBandEnergy::zero, c.selfFrames, c.otherFrames), uniform(c.expected));
  }
}

TEST(SpeakerVisualFrameStatisticsInit, DerivesAMissingMidEnergyAndClamps) {
  const SpeakerVisualBandEnergy left(0, 0, 0, 0, 0, 0, 0.6f);
  const SpeakerVisualBandEnergy right(0, 0, 0, 0, 0, 0, 0.8f);
  // With no mid energy given, it is taken as the root mean square of the two channels' overall
  // energies: √((0.36 + 0.64) / 2) = √0.5.
  const SpeakerVisualFrameStatistics derived(left, right, std::nullopt, 0.1f, 0.9f, 100);
  EXPECT_NEAR(derived.stereoMidEnergy, std::sqrt(0.5), 1e-6);
  EXPECT_EQ(derived.overallEnergy(), derived.stereoMidEnergy);

  // Given values are clamped as elsewhere: mid 1.5→1, NaN side→0, negative peak→0 and negative
  // frame count→0. Channel energies pass through unchanged.
  const SpeakerVisualFrameStatistics clamped(left, right, 1.5f, nanF, -0.3f, -7);
  EXPECT_EQ(clamped.stereoMidEnergy, 1);
  EXPECT_EQ(clamped.stereoSideEnergy, 0);
  EXPECT_EQ(clamped.peak, 0);
  EXPECT_EQ(clamped.frameCount, 0);
  EXPECT_EQ(clamped.leftChannelEnergy, left);
}

TEST(SpeakerVisualFrameStatisticsInit, BroadbandSourcesFillEveryBandAboveTheBass) {
  // As the two calls show, the first argument fills lowMid through high, overall and the mid
  // energy, and the third fills only bass. The second argument is the clamped peak and the last is
  // the clamped count. A NaN energy gives 0, and a negative bass gives 0.
  const SpeakerVisualFrameStatistics statistics = SpeakerVisualFrameStatistics::broadband(0.4f, 1.2f, -1, -3);
  const SpeakerVisualBandEnergy channel(0, 0, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f);
  EXPECT_EQ(statistics, SpeakerVisualFrameStatistics(channel, channel, 0.4f, 0, 1, 0));
  EXPECT_EQ(SpeakerVisualFrameStatistics::broadband(nanF, 0.3f, 0.7f, 64).leftChannelEnergy,
            SpeakerVisualBandEnergy(0, 0.7f, 0, 0, 0, 0, 0));
  // silence with a negative count gives silent, while a positive count is kept.
  EXPECT_EQ(SpeakerVisualFrameStatistics::silence(-1), SpeakerVisualFrameStatistics::silent);
  EXPECT_EQ(SpeakerVisualFrameStatistics::silence(480).frameCount, 480);
}

TEST(SpeakerVisualFrameStatisticsEnergy, LowFrequencyJoinsBothLowBandsOfBothChannels) {
  const SpeakerVisualBandEnergy left(0.3f, 0.4f, 1, 1, 1, 1, 1);  // 0.5 together
  const SpeakerVisualBandEnergy right(0, 0, 1, 1, 1, 1, 1);
  const SpeakerVisualFrameStatistics statistics(left, right, 0, 0, 0, 1);
  // Left's sub-bass 0.3 and bass 0.4 join to √(0.09 + 0.16) = 0.5, and right adds 0. The two
  // channels then average in the square, giving 0.5 / √2.
  EXPECT_NEAR(statistics.lowFrequencyEnergy(), 0.5 / std::sqrt(2.0), 1e-7);
  // overallEnergy comes from the channels' overall energies, 1 each, not from the stored mid
  // energy of 0.
  EXPECT_EQ(statistics.overallEnergy(), 1);
}

TEST(SpeakerVisualFrameStatisticsScaling, HoldsTheGainToZeroToOne) {
  SpeakerVisualFrameStatistics statistics(uniform(0.5f), uniform(0.25f), 0.6f, 0.2f, 0.9f, 480);
  // The gain is held to 0…1, so 2 acts as 1, and 1 leaves everything unchanged.
  EXPECT_EQ(statistics.scaled(2), statistics.scaled(1));
  EXPECT_EQ(statistics.scaled(1), statistics);
  for (float off : {-1.0f, nanF, 0.0f}) {
    // A negative, NaN or zero gain gives silence that keeps the 480 frames.
    EXPECT_EQ(statistics.scaled(off), SpeakerVisualFrameStatistics::silence(480)) << off;
  }
  // Half gain halves energies and peak: 0.5→0.25, mid 0.6→0.3 and peak 0.9→0.45.
  const SpeakerVisualFrameStatistics half = statistics.scaled(0.5f);
  EXPECT_EQ(half.leftChannelEnergy, uniform(0.25f));
  EXPECT_EQ(half.stereoMidEnergy, 0.3f);
  EXPECT_EQ(half.peak, 0.45f);
  statistics.frameCount = -4;
  // Scaling also clamps a negative frame count to 0.
  EXPECT_EQ(statistics.scaled(1).frameCount, 0);
}

TEST(SpeakerVisualFrameStatisticsMerging, CombinesBlocksOrPassesOneWithoutFramesThrough) {
  SpeakerVisualFrameStatistics loud(uniform(0.5f), uniform(0.5f), 0.5f, 0.5f, 0.5f, 1000);
  SpeakerVisualFrameStatistics quiet(uniform(0), uniform(0), 0, 0, 0.8f, 3000);
  const SpeakerVisualFrameStatistics merged = loud.merged(quiet);
  // 0.5 over 1000 frames with 0 over 3000 gives 0.25 everywhere, as in the band-energy merge. The
  // peak is the larger one, 0.8, and the counts add.
  EXPECT_EQ(merged, SpeakerVisualFrameStatistics(uniform(0.25f), uniform(0.25f), 0.25f, 0.25f, 0.8f, 4000));

  // A block without frames gives the other one as it stands, unclamped.
  SpeakerVisualFrameStatistics odd = quiet;
  odd.peak = 7;
  odd.stereoSideEnergy = -2;
  EXPECT_EQ(SpeakerVisualFrameStatistics::silent.merged(odd), odd);
  SpeakerVisualFrameStatistics empty = loud;
  empty.frameCount = 0;
  EXPECT_EQ(empty.merged(odd), odd);
  odd.frameCount = -1;
  // A negative count on the other block counts as none, so this block comes back unchanged.
  EXPECT_EQ(loud.merged(odd), loud);

  // The peak: this block's on a tie or against NaN.
  SpeakerVisualFrameStatistics nanPeak = quiet;
  nanPeak.peak = nanF;
  // With a NaN peak on the other side, this block's 0.5 is kept.
  EXPECT_EQ(loud.merged(nanPeak).peak, 0.5f);
  // A NaN peak on this side gives 0, not the other block's 0.5.
  EXPECT_EQ(nanPeak.merged(loud).peak, 0);
  quiet.peak = 1.5f;
  // The larger peak is clamped, so 1.5 becomes 1.
  EXPECT_EQ(loud.merged(quiet).peak, 1);

  // Counts that would overflow stop at the limit.
  loud.frameCount = most;
  // The sum of frame counts stops at the int64 maximum instead of wrapping.
  EXPECT_EQ(loud.merged(quiet).frameCount, most);
}

}  // namespace
}  // namespace quorvex
