// label: speaker-visuals
#include "core/skins/speaker_visual_signal_meter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr float infF = std::numeric_limits<float>::infinity();

// The five one-pole coefficients, lowest cutoff first.
std::array<float, 5> coefficientsOf(const SpeakerVisualSignalMeter& meter) {
  const SpeakerVisualFilterCoefficients& c = meter.coefficients();
  return {c.subBass, c.bass, c.lowMid, c.mid, c.highMid};
}

// The seven running sums of squares: six bands, then overall.
std::array<double, 7> sumsOf(const SpeakerVisualEnergyAccumulator& a) {
  return {a.subBass, a.bass, a.lowMid, a.mid, a.highMid, a.high, a.overall};
}

std::array<float, 7> energiesOf(const SpeakerVisualBandEnergy& e) {
  return {e.subBass(), e.bass(), e.lowMid(), e.mid(), e.highMid(), e.high(), e.overall()};
}

// The meter's arithmetic one channel at a time, as the records state it
// (they do not flush tiny outputs).
struct ReferenceMeter {
  // Taken from the meter under test, so both start from identical coefficients.
  SpeakerVisualFilterCoefficients coefficients;
  // Filter states persist across blocks; the sums below belong to one block.
  SpeakerVisualFilterState left;
  SpeakerVisualFilterState right;
  SpeakerVisualEnergyAccumulator leftEnergy;
  SpeakerVisualEnergyAccumulator rightEnergy;
  // Sums of squares are kept in double, while each square is formed in float, as in the meter.
  double midSquared = 0;
  double sideSquared = 0;
  float peak = 0;
  std::int64_t frames = 0;

  // NaN and infinities become 0, and anything beyond ±1 is held there. −0 and values inside the
  // range pass through.
  static float clamped(float sample) {
    if (!std::isfinite(sample)) return 0;
    if (sample <= -1) return -1;
    if (sample > 1) return 1;
    return sample;
  }

  // The order matters for bit-for-bit agreement. Clamp first, so that the filters, mid/side and
  // peak all see the held sample, then form mid and side and their squares in float, and only then
  // widen to double.
  void process(float l, float r) {
    l = clamped(l);
    r = clamped(r);
    leftEnergy.accumulate(left.process(l, coefficients));
    rightEnergy.accumulate(right.process(r, coefficients));
    const float mid = (l + r) * 0.5f;
    const float side = (l - r) * 0.5f;
    midSquared += static_cast<double>(mid * mid);
    sideSquared += static_cast<double>(side * side);
    // The peak is taken over clamped samples, so it never exceeds 1 and a NaN counts as 0.
    peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
    ++frames;
  }
};

// States, sums, peak and count of `meter` are the reference's, bit for bit.
void expectFiguresOf(const SpeakerVisualSignalMeter& meter, const ReferenceMeter& reference) {
  EXPECT_EQ(meter.leftFilter(), reference.left);
  EXPECT_EQ(meter.rightFilter(), reference.right);
  EXPECT_EQ(meter.leftEnergy(), reference.leftEnergy);
  EXPECT_EQ(meter.rightEnergy(), reference.rightEnergy);
  EXPECT_EQ(meter.stereoMidEnergySquared(), reference.midSquared);
  EXPECT_EQ(meter.stereoSideEnergySquared(), reference.sideSquared);
  EXPECT_EQ(meter.maximumPeak(), reference.peak);
  EXPECT_EQ(meter.accumulatedFrameCount(), reference.frames);
}

// True if any of the five low-pass outputs is a subnormal float.
bool holdsSubnormal(const SpeakerVisualFilterState& s) {
  for (float output : {s.subBass, s.bass, s.lowMid, s.mid, s.highMid}) {
    if (std::fpclassify(output) == FP_SUBNORMAL) return true;
  }
  return false;
}

// A bass line, a melody and a little noise, slightly different per channel.
struct Music {
  std::vector<float> left;
  std::vector<float> right;

  // The seeded generator makes every run hear the same noise. Both channels carry a 55 Hz bass of
  // 0.4. A 0.25 melody at 880 Hz, swelling and fading with sin(3πt), is added on the left and half
  // of it is taken away on the right, so the channels differ. Each channel also gets noise of
  // deviation 0.05.
  Music(double rate, std::size_t frames) : left(frames), right(frames) {
    std::mt19937 random(34);
    std::normal_distribution<float> noise(0, 0.05f);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double bass = 0.4 * std::sin(2 * std::numbers::pi * 55 * t);
      const double melody = 0.25 * std::sin(2 * std::numbers::pi * 880 * t) * std::sin(std::numbers::pi * 3 * t);
      left[i] = static_cast<float>(bass + melody) + noise(random);
      right[i] = static_cast<float>(bass - 0.5 * melody) + noise(random);
    }
  }
};

TEST(SpeakerVisualSignalMeterCoefficients, MatchTheQuotedValuesAt48And44Point1Kilohertz) {
  struct Case {
    double rate;
    std::array<double, 5> quoted;
  };
  // At 48 kHz the first entry is 1 − exp(−2π·70/48000) ≈ 0.0091211, the sub-bass coefficient for a
  // 70 Hz cutoff.
  const Case cases[] = {
      {48000, {0.0091211, 0.0207261, 0.0633540, 0.2303346, 0.5440619}},
      {44100, {0.0099237, 0.0225383, 0.0687597, 0.2479494, 0.5746552}},
  };
  for (const Case& c : cases) {
    const std::array<float, 5> coefficients = coefficientsOf(SpeakerVisualSignalMeter(c.rate));
    for (std::size_t i = 0; i < 5; ++i) {
      // Quoted to seven decimals: equal once rounded there.
      EXPECT_EQ(std::llround(coefficients[i] * 1e7), std::llround(c.quoted[i] * 1e7))
          << c.rate << " Hz, coefficient " << i << ": " << coefficients[i];
    }
  }
}

TEST(SpeakerVisualSignalMeterCoefficients, CutoffsFollowTheRateAndCrossoverLimits) {
  struct Case {
    const char* name;
    double rate;
    double crossover;
    double effectiveRate;
    std::array<double, 5> cutoffs;
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Read off the rows: the rate is held to 8…384 kHz, and NaN is taken as 48 kHz. The high-mid
  // cutoff is 6000 Hz, or 0.45 of the rate if that is lower (3600 at 8 kHz). The crossover is the
  // bass cutoff; it is held between 40 Hz and 0.2 of the rate, and is 160 when not finite. In
  // these rows sub-bass stays at least 1 Hz below the crossover and low-mid at least 1 Hz above
  // it.
  const Case cases[] = {
      {"defaults", 48000, 160, 48000, {70, 160, 500, 2000, 6000}},
      {"4 kHz counts as 8 kHz: high-mid at 0.45 of the rate", 4000, 160, 8000, {70, 160, 500, 2000, 3600}},
      {"crossover capped at 0.2 of the rate", 4000, 5000, 8000, {70, 1600, 1601, 2000, 3600}},
      {"rate above 384 kHz", 1e6, 160, 384000, {70, 160, 500, 2000, 6000}},
      {"NaN rate", nan, 160, 48000, {70, 160, 500, 2000, 6000}},
      {"crossover 30 becomes 40", 48000, 30, 48000, {39, 40, 500, 2000, 6000}},
      {"crossover 1000", 48000, 1000, 48000, {70, 1000, 1001, 2000, 6000}},
      {"infinite crossover is the default", 48000, inf, 48000, {70, 160, 500, 2000, 6000}},
      {"NaN crossover is the default", 48000, nan, 48000, {70, 160, 500, 2000, 6000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<float, 5> coefficients = coefficientsOf(SpeakerVisualSignalMeter(c.rate, c.crossover));
    for (std::size_t i = 0; i < 5; ++i) {
      // The expected coefficient is 1 − exp(−2π·f/rate) in double, rounded to float once, and the
      // meter's must match it exactly.
      const auto expected =
          static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * c.cutoffs[i] / c.effectiveRate));
      EXPECT_EQ(coefficients[i], expected) << "coefficient " << i;
    }
  }
}

TEST(SpeakerVisualFilterStateBands, AddUpToTheSampleItself) {
  SpeakerVisualFilterState state;
  const SpeakerVisualFilterCoefficients coefficients = SpeakerVisualSignalMeter(48000).coefficients();
  std::mt19937 random(34);
  std::uniform_real_distribution<float> sample(-1, 1);
  for (int frame = 0; frame < 5000; ++frame) {
    const float x = sample(random);
    // Each band is the difference of neighbouring low-pass outputs, with high being the sample
    // minus the last output. The six therefore add back to the sample, up to the rounding of those
    // float subtractions, which four epsilons cover. overall is the sample itself.
    const SpeakerVisualBandOutputs bands = state.process(x, coefficients);
    EXPECT_EQ(bands.overall, x);
    const float sum = bands.subBass + bands.bass + bands.lowMid + bands.mid + bands.highMid + bands.high;
    ASSERT_NEAR(sum, x, 4 * std::numeric_limits<float>::epsilon()) << "frame " << frame;
  }
}

// The four-lane path must be the records' arithmetic exactly, for any input.
TEST(SpeakerVisualSignalMeterProcess, MatchesTheOneChannelArithmeticBitForBit) {
  // Rates from the bottom of the range up to 192 kHz, all with a crossover of 120 Hz.
  for (double rate : {8000.0, 44100.0, 48000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    SpeakerVisualSignalMeter meter(rate, 120);
    ReferenceMeter reference{meter.coefficients()};
    std::mt19937 random(static_cast<unsigned>(rate));
    std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
    // One sample in 200 each is NaN, +∞, −∞ or −0, and the rest span ±1.2, so every kind of held
    // input reaches both paths.
    std::uniform_int_distribution<int> oddity(0, 199);
    auto next = [&] {
      switch (oddity(random)) {
        case 0:
          return nanF;
        case 1:
          return infF;
        case 2:
          return -infF;
        case 3:
          return -0.0f;
        default:
          return sample(random);
      }
    };
    for (int frame = 0; frame < 20000; ++frame) {
      const float l = next();
      const float r = next();
      meter.process(l, r);
      reference.process(l, r);
    }
    expectFiguresOf(meter, reference);
  }
}

// The flush of tiny filter outputs changes no figure of ordinary audio: over
// music, quiet passages and the odd invalid sample, states, sums, peak and
// count are those of the filters without it (the records), bit for bit.
TEST(SpeakerVisualSignalMeterProcess, AboveTheFlushEveryFigureIsTheUnflushedOne) {
  // 384 kHz is the top of the held rate range.
  for (double rate : {8000.0, 44100.0, 48000.0, 384000.0}) {
    SCOPED_TRACE(rate);
    SpeakerVisualSignalMeter meter(rate);
    ReferenceMeter reference{meter.coefficients()};
    const Music music(rate, 24000);
    auto feed = [&](float l, float r) {
      meter.process(l, r);
      reference.process(l, r);
    };
    for (std::size_t i = 0; i < music.left.size(); ++i) {
      // Loud, then 60 dB down, then 120 dB down, with an invalid sample now and then.
      const float gain = i < 8000 ? 1.0f : i < 16000 ? 0.001f : 0.000001f;
      // Every 997th left sample is NaN.
      const float l = i % 997 == 0 ? nanF : gain * music.left[i];
      feed(l, gain * music.right[i]);
      if (i % 4000 == 3999) {
        // A block is taken every 4000 frames, and it must hold exactly those frames.
        EXPECT_EQ(meter.takeStatistics().frameCount, 4000);
        // The reference is rebuilt with the same coefficients and filter states but empty sums,
        // peak and count, which is what taking a block does to the meter.
        reference = ReferenceMeter{reference.coefficients, reference.left, reference.right};
      }
    }
    expectFiguresOf(meter, reference);
  }
}

TEST(SpeakerVisualSignalMeterProcess, ClampsSamplesAndCountsWhatIsNotFiniteAsZero) {
  SpeakerVisualSignalMeter odd(48000);
  SpeakerVisualSignalMeter plain(48000);
  // Each row pairs odd samples with the values they should be held to: 3→1, NaN→0, −5→−1, ∞→0,
  // −∞→0, and 1.0000001, just above 1, →1.
  const std::array<std::array<float, 4>, 4> frames{{
      {3.0f, nanF, 1.0f, 0.0f},
      {-5.0f, infF, -1.0f, 0.0f},
      {-infF, 1.0000001f, 0.0f, 1.0f},
      {0.25f, -1.0f, 0.25f, -1.0f},
  }};
  for (const auto& [l, r, heldL, heldR] : frames) {
    odd.process(l, r);
    plain.process(heldL, heldR);
  }
  // Statistics and both filter states must match exactly, so the clamp has to come before any
  // filtering.
  EXPECT_EQ(odd.takeStatistics(), plain.takeStatistics());
  EXPECT_EQ(odd.leftFilter(), plain.leftFilter());
  EXPECT_EQ(odd.rightFilter(), plain.rightFilter());
}

TEST(SpeakerVisualSignalMeterStatistics, ASineAtOneKilohertzLandsMostlyInTheMidBand) {
  SpeakerVisualSignalMeter meter(48000);
  const float amplitude = 0.5f;  // −6 dBFS
  for (int frame = 0; frame < 48000; ++frame) {
    // One second of a 1 kHz sine at −6 dBFS, the same in both channels.
    const auto x = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000 * frame / 48000.0));
    meter.process(x, x);
  }
  const SpeakerVisualFrameStatistics statistics = meter.takeStatistics();
  const std::array<float, 7> e = energiesOf(statistics.leftChannelEnergy);
  double bandTotal = 0;
  // The shares are taken over the six band energies squared, with overall left out.
  for (std::size_t band = 0; band < 6; ++band) bandTotal += e[band] * e[band];
  const double midShare = e[3] * e[3] / bandTotal;
  // One-pole bands overlap: at their geometric centre the mid band holds
  // about 64 % of the band energies, more than all others together.
  EXPECT_NEAR(midShare, 0.644, 0.01);
  EXPECT_GT(midShare, 0.5);
  EXPECT_NEAR(e[6], amplitude / std::numbers::sqrt2, 1e-4);  // overall: the sine's RMS
  // Identical channels give identical energies and no side.
  EXPECT_EQ(statistics.leftChannelEnergy, statistics.rightChannelEnergy);
  EXPECT_EQ(statistics.stereoSideEnergy, 0);
  EXPECT_NEAR(statistics.peak, amplitude, 1e-4);
}

TEST(SpeakerVisualSignalMeterStatistics, StereoMidAndSideFollowTheChannels) {
  struct Case {
    const char* name;
    float left;
    float right;
    float mid;
    float side;
  };
  // Mid is (l + r)/2 and side is (l − r)/2, each as an RMS over the block. For example, 0.5 and 0
  // give 0.25 for both. The inputs are constant and compared exactly, so the results must come out
  // without rounding.
  const Case cases[] = {
      {"opposite full scale", 1, -1, 0, 1},
      {"identical full scale", 1, 1, 1, 0},
      {"one channel", 0.5f, 0, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeakerVisualSignalMeter meter(48000);
    for (int frame = 0; frame < 480; ++frame) meter.process(c.left, c.right);
    const SpeakerVisualFrameStatistics statistics = meter.takeStatistics();
    EXPECT_EQ(statistics.stereoMidEnergy, c.mid);
    EXPECT_EQ(statistics.stereoSideEnergy, c.side);
    // The peak is the larger magnitude of the two channels.
    EXPECT_EQ(statistics.peak, std::max(std::fabs(c.left), std::fabs(c.right)));
    EXPECT_EQ(statistics.frameCount, 480);
  }
}

TEST(SpeakerVisualSignalMeterStatistics, ConstantFullScaleEndsUpInSubBassAndOverall) {
  SpeakerVisualSignalMeter meter(48000);
  // Five seconds of DC let every filter settle, and that block is discarded.
  for (int frame = 0; frame < 48000 * 5; ++frame) meter.process(1, 1);
  meter.takeStatistics();  // the filters' rise
  for (int frame = 0; frame < 4800; ++frame) meter.process(1, 1);
  const SpeakerVisualFrameStatistics statistics = meter.takeStatistics();
  const std::array<float, 7> e = energiesOf(statistics.leftChannelEnergy);
  // A 32-bit one-pole stops a few millionths short of its input: the last
  // step c·(1 − s) rounds away.
  EXPECT_NEAR(e[0], 1, 1e-5);
  // DC settles in the lowest low-pass, so it lands in sub-bass, and the band differences above it
  // stay under 1e-4.
  for (std::size_t band = 1; band < 6; ++band) EXPECT_LT(e[band], 1e-4) << "band " << band;
  // Overall is the sample itself, so it is exactly 1.
  EXPECT_EQ(e[6], 1);
  EXPECT_EQ(statistics.stereoMidEnergy, 1);
  EXPECT_EQ(statistics.stereoSideEnergy, 0);
  EXPECT_EQ(statistics.peak, 1);
}

TEST(SpeakerVisualSignalMeterStatistics, TakingTwiceGivesTheBlockThenSilenceAndKeepsTheFilters) {
  SpeakerVisualSignalMeter meter(48000);
  for (int frame = 0; frame < 256; ++frame) meter.process(0.8f, -0.3f);
  // The filter state before taking, to show that taking leaves it alone.
  const SpeakerVisualFilterState left = meter.leftFilter();

  const SpeakerVisualFrameStatistics block = meter.takeStatistics();
  EXPECT_EQ(block.frameCount, 256);
  EXPECT_EQ(block.peak, 0.8f);
  EXPECT_GT(block.leftChannelEnergy.overall(), 0);
  // A second take with no new frames gives silent, because taking empties the sums, peak and
  // count.
  EXPECT_EQ(meter.takeStatistics(), SpeakerVisualFrameStatistics::silent);
  // The filters run on across blocks, so the next block's bands continue from this state.
  EXPECT_EQ(meter.leftFilter(), left);
  EXPECT_EQ(meter.leftEnergy(), SpeakerVisualEnergyAccumulator{});
  EXPECT_EQ(meter.maximumPeak(), 0);
}

TEST(SpeakerVisualSignalMeterStatistics, ResetClearsEverythingButTheCoefficients) {
  SpeakerVisualSignalMeter meter(44100, 200);
  const SpeakerVisualFilterCoefficients coefficients = meter.coefficients();
  for (int frame = 0; frame < 100; ++frame) meter.process(0.5f, 0.9f);
  // Unlike taking, reset also zeroes the filter states; only the coefficients from construction
  // survive.
  meter.reset();
  EXPECT_EQ(meter.coefficients(), coefficients);
  EXPECT_EQ(meter.leftFilter(), SpeakerVisualFilterState{});
  EXPECT_EQ(meter.rightFilter(), SpeakerVisualFilterState{});
  EXPECT_EQ(meter.rightEnergy(), SpeakerVisualEnergyAccumulator{});
  EXPECT_EQ(meter.stereoMidEnergySquared(), 0);
  EXPECT_EQ(meter.accumulatedFrameCount(), 0);
  EXPECT_EQ(meter.takeStatistics(), SpeakerVisualFrameStatistics::silent);
}

TEST(SpeakerVisualSignalMeterStatistics, BandEnergyIsTheRootMeanOfTheSumsAndZeroWithoutFrames) {
  const SpeakerVisualEnergyAccumulator sums{4, 1, 0, 9, 0.25, 16, 100};
  // Zero or negative frames give zero energy rather than a division.
  EXPECT_EQ(sums.bandEnergy(0), SpeakerVisualBandEnergy::zero);
  EXPECT_EQ(sums.bandEnergy(-3), SpeakerVisualBandEnergy::zero);
  // Each energy is √(sum/frames): 4/16→0.5, 1/16→0.25, 9/16→0.75, 0.25/16→0.125 and 16/16→1.
  // 100/16 = 6.25 gives 2.5, which is held to 1.
  EXPECT_EQ(sums.bandEnergy(16), SpeakerVisualBandEnergy(0.5f, 0.25f, 0, 0.75f, 0.125f, 1, 1));
}

// The low-pass outputs of one channel decaying through `count` silent frames
// in 64-bit, with their bands' squares summed: the sums the closed form stands
// for, without the rounding of 32-bit filters.
std::array<double, 7> silenceSumsIn64Bit(const SpeakerVisualFilterState& state,
                                         const SpeakerVisualFilterCoefficients& k, std::int64_t count) {
  // The five low-pass states, widened to double.
  std::array<double, 5> s{state.subBass, state.bass, state.lowMid, state.mid, state.highMid};
  const std::array<double, 5> c{k.subBass, k.bass, k.lowMid, k.mid, k.highMid};
  std::array<double, 7> sums{};
  for (std::int64_t frame = 0; frame < count; ++frame) {
    // With zero input, each low-pass moves by −c·s towards 0.
    for (std::size_t i = 0; i < 5; ++i) s[i] -= c[i] * s[i];
    // Bands are neighbouring differences, and with no input high is just −s[4]. The overall sum is
    // never touched and stays 0.
    const std::array<double, 6> bands{s[0], s[1] - s[0], s[2] - s[1], s[3] - s[2], s[4] - s[3], -s[4]};
    for (std::size_t band = 0; band < 6; ++band) sums[band] += bands[band] * bands[band];
  }
  return sums;
}

// Silence is fed in closed form; the frame-by-frame loop is what it stands for.
TEST(SpeakerVisualSignalMeterSilence, ClosedFormAgreesWithFeedingZeroFrameByFrame) {
  struct Setup {
    double rate;
    double crossover;
  };
  // The last two put neighbouring cutoffs 1 Hz apart: their band is a small
  // difference of two large outputs.
  const Setup setups[] = {{48000, 160}, {8000, 1000}, {384000, 40}, {44100, 1000}};
  const std::int64_t counts[] = {1, 2, 7, 480, 4800, 100000};
  for (const Setup& setup : setups) {
    for (std::int64_t count : counts) {
      SCOPED_TRACE(testing::Message() << setup.rate << " Hz, crossover " << setup.crossover << ", " << count);
      SpeakerVisualSignalMeter closed(setup.rate, setup.crossover);
      std::mt19937 random(7);
      std::uniform_real_distribution<float> sample(-1, 1);
      for (int frame = 0; frame < 2000; ++frame) {
        // Loud and bass-heavy, so that every filter holds something.
        const float l = 0.6f * sample(random) + 0.4f;
        closed.process(l, -0.5f * l);
      }
      // Statistics are taken to start a fresh block, then one loud frame puts the closed form in
      // the middle of a block with a nonzero peak and sums.
      closed.takeStatistics();
      closed.process(0.9f, 0.2f);  // a block already under way
      // The looped copy and the untouched snapshot start from the same state as the closed form.
      SpeakerVisualSignalMeter looped = closed;
      const SpeakerVisualSignalMeter before = closed;

      closed.processSilence(count);
      for (std::int64_t frame = 0; frame < count; ++frame) looped.process(0, 0);

      // Count, peak and mid/side sums must match exactly, because silent frames add only to the
      // count.
      EXPECT_EQ(closed.accumulatedFrameCount(), looped.accumulatedFrameCount());
      EXPECT_EQ(closed.maximumPeak(), looped.maximumPeak());
      EXPECT_EQ(closed.stereoMidEnergySquared(), looped.stereoMidEnergySquared());
      EXPECT_EQ(closed.stereoSideEnergySquared(), looped.stereoSideEnergySquared());
      for (bool left : {true, false}) {
        const char* channel = left ? "left" : "right";
        const SpeakerVisualFilterState cs = left ? closed.leftFilter() : closed.rightFilter();
        const SpeakerVisualFilterState ls = left ? looped.leftFilter() : looped.rightFilter();
        const std::array<float, 5> closedStates{cs.subBass, cs.bass, cs.lowMid, cs.mid, cs.highMid};
        const std::array<float, 5> loopedStates{ls.subBass, ls.bass, ls.lowMid, ls.mid, ls.highMid};
        for (std::size_t i = 0; i < 5; ++i) {
          // States must agree within 1e-4 relative; the tiny absolute term lets both sides be
          // exactly 0 once flushed.
          EXPECT_NEAR(closedStates[i], loopedStates[i], 1e-4 * std::fabs(loopedStates[i]) + 1e-30)
              << channel << " filter " << i;
        }
        const std::array<double, 7> start = sumsOf(left ? before.leftEnergy() : before.rightEnergy());
        const std::array<double, 7> closedSums = sumsOf(left ? closed.leftEnergy() : closed.rightEnergy());
        const std::array<double, 7> loopedSums = sumsOf(left ? looped.leftEnergy() : looped.rightEnergy());
        // The 64-bit reference starts from the snapshot's states, and the closed form's added sums
        // are checked against it.
        const std::array<double, 7> exact =
            silenceSumsIn64Bit(left ? before.leftFilter() : before.rightFilter(), before.coefficients(), count);
        for (std::size_t band = 0; band < 7; ++band) {
          // Against the 32-bit loop, within the rounding its filters gather;
          EXPECT_NEAR(closedSums[band], loopedSums[band], 1e-3 * loopedSums[band] + 1e-9)
              << channel << " band " << band;
          // against the same decay in 64-bit, to the last few digits.
          const double added = closedSums[band] - start[band];
          EXPECT_NEAR(added, exact[band], 1e-9 * exact[band] + 1e-15) << channel << " band " << band;
        }
      }
    }
  }
}

// Digital silence after music decays the filters geometrically; left alone
// they would reach subnormal floats and stall there, one rounding step from
// zero, for good, which makes every later silent frame slow on most
// processors. Tiny outputs are flushed to exactly 0 before they get there,
// frame by frame and in closed form alike, and no caller needs to set the
// processor's flush-to-zero mode.
TEST(SpeakerVisualSignalMeterSilence, ZerosAfterMusicEmptyTheFiltersWithoutSubnormals) {
  for (double rate : {8000.0, 48000.0, 384000.0}) {
    SCOPED_TRACE(rate);
    SpeakerVisualSignalMeter meter(rate);
    const Music music(rate, 4800);
    for (std::size_t i = 0; i < music.left.size(); ++i) meter.process(music.left[i], music.right[i]);
    const SpeakerVisualSignalMeter afterMusic = meter;

    constexpr std::int64_t enough = 100000;  // the slowest filter, at 384 kHz, needs about 60000
    std::int64_t frames = 0;
    // Feed zeros until both filters are exactly empty, or give up after 100000 frames; no step may
    // leave a subnormal.
    while ((meter.leftFilter() != SpeakerVisualFilterState{} || meter.rightFilter() != SpeakerVisualFilterState{}) &&
           frames < enough) {
      meter.process(0, 0);
      ++frames;
      ASSERT_FALSE(holdsSubnormal(meter.leftFilter()) || holdsSubnormal(meter.rightFilter())) << "frame " << frames;
    }
    // Both filters must reach exact zero within that limit.
    EXPECT_EQ(meter.leftFilter(), SpeakerVisualFilterState{});
    EXPECT_EQ(meter.rightFilter(), SpeakerVisualFilterState{});

    // The closed form, run from the same after-music state over counts stepped by 97, must never
    // leave a subnormal either.
    for (std::int64_t count = 1; count < enough; count += 97) {
      SpeakerVisualSignalMeter gap = afterMusic;
      gap.processSilence(count);
      ASSERT_FALSE(holdsSubnormal(gap.leftFilter()) || holdsSubnormal(gap.rightFilter())) << count << " frames";
    }
  }
}

TEST(SpeakerVisualSignalMeterSilence, CountsItsFramesAndLetsTheLowBandsRingOut) {
  SpeakerVisualSignalMeter meter(48000);
  // 0.1 s of 0.9 in both channels charges the filters, and that block is discarded.
  for (int frame = 0; frame < 4800; ++frame) meter.process(0.9f, 0.9f);
  meter.takeStatistics();
  // 480 silent frames is 10 ms at 48 kHz. Zero and negative counts add no frames.
  meter.processSilence(480);
  meter.processSilence(0);
  meter.processSilence(-20);
  const SpeakerVisualFrameStatistics statistics = meter.takeStatistics();
  EXPECT_EQ(statistics.frameCount, 480);
  // The low-pass outputs keep ringing, so sub-bass and bass still carry energy, while overall,
  // peak and mid stay at 0.
  EXPECT_GT(statistics.leftChannelEnergy.subBass(), 0.1f);
  EXPECT_GT(statistics.rightChannelEnergy.bass(), 0);
  EXPECT_EQ(statistics.leftChannelEnergy.overall(), 0);
  EXPECT_EQ(statistics.peak, 0);
  EXPECT_EQ(statistics.stereoMidEnergy, 0);
}

TEST(SpeakerVisualSignalMeterSilence, AnEndlessCountEmptiesTheFiltersAndHoldsTheCountAtItsLimit) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  SpeakerVisualSignalMeter meter(48000);
  // Opposite full-scale channels charge the filters and set the peak to 1.
  for (int frame = 0; frame < 480; ++frame) meter.process(1, -1);
  // A count at the int64 maximum empties the filters and holds the frame count there.
  meter.processSilence(most);
  EXPECT_EQ(meter.accumulatedFrameCount(), most);
  EXPECT_EQ(meter.leftFilter(), SpeakerVisualFilterState{});
  EXPECT_EQ(meter.rightFilter(), SpeakerVisualFilterState{});
  // Further silence and a real frame must not wrap the count.
  meter.processSilence(most);
  meter.process(0.5f, 0.5f);
  EXPECT_EQ(meter.accumulatedFrameCount(), most);

  const SpeakerVisualFrameStatistics statistics = meter.takeStatistics();
  EXPECT_EQ(statistics.frameCount, most);
  // The peak of 1 from the opening frames survives. Dividing by about 9.2e18 frames leaves the
  // overall energy near 0.
  EXPECT_EQ(statistics.peak, 1);
  EXPECT_GE(statistics.leftChannelEnergy.subBass(), 0);
  EXPECT_LT(statistics.leftChannelEnergy.overall(), 1e-6f);
}

}  // namespace
}  // namespace quorvex
