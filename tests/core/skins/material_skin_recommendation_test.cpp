// label: skins
#include "core/skins/material_skin_recommendation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/skins/material_skin_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using material_skin_test::inf;
using material_skin_test::nan;
using Skin = MaterialSpeakerSkinID;
using Engine = MaterialSkinRecommendationEngine;
using Accumulator = MaterialSkinAnalysisAccumulator;

// Checks the material skin recommendation engine and the analysis accumulator that feeds it.
// Jittered frames shaped like a kind of music go through the accumulator's update, and the
// features it returns are ranked by the engine's static recommendations against the offered skins.
// Other tests pin ranking ties, the confidence numbers, the per-frame time step and smoothing, the
// skipping of non-finite frames, feature clamping and the listening-guide catalog, each against
// hand-worked values. An accumulator keeps its state across update calls until reset, so each case
// builds a fresh one unless it means to carry state. kAllSkins is the full four-skin offer.
const std::vector<Skin> kAllSkins{Skin::blackEbony, Skin::silverAluminum, Skin::brownPaulownia,
                                  Skin::transparentInternal};

// The mean levels of a kind of music; frames jitter around them.
struct MusicShape {
  const char* name;
  // Six band levels, written into the frame's six band slots in order, from subBass through high.
  std::array<float, 6> bands;
  float rms;
  float peak;
  float transient;
  float stereoWidth;
  float sustainedEnergy;
  // The skin the ranking must put first for this shape.
  Skin expected;
};

// Each field is jittered by a uniform draw in ±0.05, taken from the shared generator in field
// order, so a seed always replays the same frame sequence.
ProgramAudioVisualLevel frame(const MusicShape& shape, std::mt19937& random) {
  std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
  const auto j = [&](float level) { return level + jitter(random); };
  const auto& b = shape.bands;
  // The two slots after the six bands also take the jittered rms, and the frame is always active.
  return {j(shape.rms), j(shape.peak), j(b[0]), j(b[1]), j(b[2]), j(b[3]), j(b[4]), j(b[5]), j(shape.rms),
          j(shape.rms), j(shape.stereoWidth), j(shape.transient), j(shape.sustainedEnergy), true};
}

TEST(MaterialSkinRecommendationEngineRanking, SyntheticMusicFindsItsMaterial) {
  // The rows give the six bands, then rms, peak, transient, stereo width and sustained energy,
  // then the expected winner.
  const MusicShape shapes[] = {
      {"bass-heavy and dynamic", {0.8f, 0.9f, 0.35f, 0.2f, 0.08f, 0.04f}, 0.3f, 0.9f, 0.1f, 0.3f, 0.4f,
       Skin::blackEbony},
      {"electronic", {0.5f, 0.6f, 0.3f, 0.3f, 0.7f, 0.7f}, 0.6f, 0.7f, 0.9f, 0.8f, 0.5f, Skin::silverAluminum},
      {"acoustic and vocal", {0.05f, 0.15f, 0.6f, 0.8f, 0.2f, 0.1f}, 0.3f, 0.85f, 0.1f, 0.4f, 0.7f,
       Skin::brownPaulownia},
      {"bright and open", {0.05f, 0.1f, 0.2f, 0.4f, 0.7f, 0.9f}, 0.25f, 0.9f, 0.3f, 0.55f, 0.3f,
       Skin::transparentInternal},
  };
  for (const MusicShape& shape : shapes) {
    // Three seeds per shape, so a pass does not hinge on one jitter sequence.
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      std::mt19937 random(seed);
      Accumulator accumulator;
      std::optional<MaterialSkinAudioFeatures> features;
      // 900 frames of 1/30 s make 30 s of analysis; only the features from the last update are
      // kept.
      for (int i = 0; i < 900; ++i) features = accumulator.update(frame(shape, random), 1.0 / 30);
      ASSERT_TRUE(features.has_value());
      // The 1e-9 tolerance absorbs the rounding from adding 1/30 nine hundred times.
      EXPECT_NEAR(accumulator.analyzedDurationSeconds, 30, 1e-9);
      const auto ranked = Engine::recommendations(*features, kAllSkins, accumulator.analyzedDurationSeconds);
      ASSERT_EQ(ranked.size(), 4u);
      EXPECT_EQ(ranked[0].skinID, shape.expected) << shape.name << " seed " << seed;
      EXPECT_GT(ranked[0].confidence, 0.5) << shape.name << " seed " << seed;
      for (std::size_t i = 1; i < ranked.size(); ++i) {
        // Only the winner carries confidence; every other entry reads exactly 0.
        EXPECT_EQ(ranked[i].confidence, 0);
        // Adjacent entries must never be out of order under the engine's own comparator.
        EXPECT_FALSE(Engine::isRankedBefore(ranked[i], ranked[i - 1]));
      }
    }
  }
}

// With all four records tied, sorting by isRankedBefore must give the skins in the alphabetical
// order of their raw text (blackEbony, brownPaulownia, silverAluminum, transparentInternal), not
// in the order kAllSkins declares them.
TEST(MaterialSkinRecommendationEngineRanking, TiesGoByRawTextNotByCaseOrder) {
  std::vector<MaterialSkinRecommendation> tied;
  for (Skin skin : kAllSkins) tied.push_back({skin, 0.5, 0, 30});
  const std::vector<Skin> expected{Skin::blackEbony, Skin::brownPaulownia, Skin::silverAluminum,
                                   Skin::transparentInternal};
  // Sorting by enum value first lets next_permutation start at the lowest order and visit all 24
  // input orders.
  std::sort(tied.begin(), tied.end(), [](const auto& a, const auto& b) { return a.skinID < b.skinID; });
  do {
    std::vector<MaterialSkinRecommendation> ranked = tied;
    std::sort(ranked.begin(), ranked.end(), Engine::isRankedBefore);
    std::vector<Skin> order;
    for (const auto& r : ranked) order.push_back(r.skinID);
    EXPECT_EQ(order, expected);
  } while (std::next_permutation(tied.begin(), tied.end(),
                                 [](const auto& a, const auto& b) { return a.skinID < b.skinID; }));

  // A higher second field wins even when the skin's text sorts later.
  EXPECT_TRUE(Engine::isRankedBefore({Skin::transparentInternal, 0.6, 0, 0}, {Skin::blackEbony, 0.5, 0, 0}));
  EXPECT_TRUE(Engine::isRankedBefore({Skin::brownPaulownia, 0.5, 0, 0}, {Skin::silverAluminum, 0.5, 0, 0}));
  // The reverse pair must be false, so the comparator is asymmetric on a tie.
  EXPECT_FALSE(Engine::isRankedBefore({Skin::silverAluminum, 0.5, 0, 0}, {Skin::brownPaulownia, 0.5, 0, 0}));
}

TEST(MaterialSkinRecommendationEngineRanking, ConfidenceGrowsWithTimeAndLead) {
  // Only silver is offered: its lead is its own score.
  const MaterialSkinAudioFeatures features{0, 0, 0.1, 0, 0, 0, 0, 0, 0};
  // The score silver gets for these features, where only the third feature is nonzero.
  const double silverScore = 0.034;
  // Each row gives a duration, the duration the result should report, and the confidence it should
  // carry. At 30 s confidence is 0.034 / 0.2 = 0.17, and at 7.5 s it is half of that, 0.085. A
  // negative or non-finite duration reports 0 s with 0 confidence.
  const struct {
    double duration;
    double reported;
    double confidence;
  } rows[] = {{30, 30, silverScore / 0.2},
              {7.5, 7.5, 0.5 * silverScore / 0.2},
              {-3, 0, 0},
              {nan, 0, 0},
              {inf, 0, 0}};
  for (const auto& row : rows) {
    // Silver is offered twice but yields one entry, so duplicates in the offer collapse.
    const auto ranked = Engine::recommendations(features, {Skin::silverAluminum, Skin::silverAluminum}, row.duration);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_NEAR(ranked[0].score, silverScore, 1e-12);
    EXPECT_NEAR(ranked[0].confidence, row.confidence, 1e-12) << row.duration;
    EXPECT_EQ(ranked[0].analyzedDurationSeconds, row.reported) << row.duration;
  }
  // An empty offer gives an empty ranking.
  EXPECT_TRUE(Engine::recommendations(features, {}, 30).empty());

  // blackEbony 0.566 against transparentInternal 0.496: a lead of 0.35.
  const MaterialSkinAudioFeatures pair{0.784375, 0.45, 0, 0.5, 0, 0.55, 0, 1, 0};
  // The lead of 0.566 − 0.496 = 0.07 over 0.2 gives 0.35 at 30 s. At 7.5 s it is half of that,
  // 0.175, the same ratio as in the single-skin rows.
  for (const auto& [duration, confidence] : {std::pair{30.0, 0.35}, std::pair{7.5, 0.175}}) {
    // The skins are offered in the reverse of the expected result, so the order comes from
    // ranking, not from input.
    const auto ranked = Engine::recommendations(pair, {Skin::transparentInternal, Skin::blackEbony}, duration);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].skinID, Skin::blackEbony);
    EXPECT_NEAR(ranked[0].score, 0.566, 1e-12);
    EXPECT_NEAR(ranked[1].score, 0.496, 1e-12);
    EXPECT_EQ(ranked[1].confidence, 0);
    EXPECT_NEAR(ranked[0].confidence, confidence, 1e-12) << duration;
  }
}

TEST(MaterialSkinAnalysisAccumulatorUpdate, FirstActiveFrameSetsTheTargets) {
  Accumulator accumulator;
  EXPECT_EQ(accumulator.features(), std::nullopt);
  // A silent frame yields no features and adds no time.
  EXPECT_EQ(accumulator.update(ProgramAudioVisualLevel::silent, 0.5), std::nullopt);
  EXPECT_EQ(accumulator.analyzedDurationSeconds, 0);

  const ProgramAudioVisualLevel level{0.25f, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 0.25f, 0.25f, 0.5f, 0.25f, 0.5f, true};
  const auto features = accumulator.update(level, 1.0 / 60);
  ASSERT_TRUE(features.has_value());
  // The first active frame adds exactly its own elapsed time.
  EXPECT_DOUBLE_EQ(accumulator.analyzedDurationSeconds, 1.0 / 60);
  // Bands 0.5 + 0.5: low and mid shares one half, centroid 0.32, crest 0.5.
  EXPECT_DOUBLE_EQ(features->bassEnergy, 0.45 * 0.5 + 0.55 * 0.5);
  // The first frame sets the features to the frame's derived values directly, with no smoothing
  // toward a resting value.
  EXPECT_DOUBLE_EQ(features->spectralBalance, 0.32);
  EXPECT_DOUBLE_EQ(features->transientDensity, 0.25);
  EXPECT_DOUBLE_EQ(features->dynamicRange, 0.5);
  EXPECT_DOUBLE_EQ(features->vocalPresence, 0.28 * 0.5 + 0.72 * 0.5);
  EXPECT_DOUBLE_EQ(features->stereoWidth, 0.5);
  // 0.36 × 0.25 + 0.22 × 0.5 + 0.2 × 0.5 = 0.3.
  const double electronic = 0.36 * 0.25 + 0.22 * 0.5 + 0.2 * 0.5;
  EXPECT_DOUBLE_EQ(features->electronicTexture, electronic);
  // The last term uses 1 − 0.3 = 0.7, giving 0.16 + 0.12 + 0.1 + 0.168 = 0.548.
  EXPECT_DOUBLE_EQ(features->acousticTexture, 0.32 * 0.5 + 0.24 * 0.5 + 0.2 * 0.5 + 0.24 * (1 - electronic));
  // 0.26 × 0.25 + 0.26 × 0.32 = 0.1482.
  EXPECT_DOUBLE_EQ(features->clarity, 0.26 * 0.25 + 0.26 * 0.32);

  // An inactive frame moves nothing.
  const double before = accumulator.analyzedDurationSeconds;
  // Even with a 5 s step, an inactive frame returns the features unchanged.
  EXPECT_EQ(accumulator.update(ProgramAudioVisualLevel::silent, 5), features);
  EXPECT_EQ(accumulator.analyzedDurationSeconds, before);

  accumulator.reset();
  EXPECT_EQ(accumulator.features(), std::nullopt);
  // After reset, spectralBalance reads 0.5 rather than 0.
  EXPECT_EQ(accumulator.spectralBalance, 0.5);
}

TEST(MaterialSkinAnalysisAccumulatorUpdate, HoldsTheStepAndTheTotalTime) {
  const ProgramAudioVisualLevel level{0.2f, 0.4f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.1f, 0.2f,
                                      true};
  // Each row gives the elapsed time passed in and the step expected. Steps are held between 1/240
  // s and 1 s, so 0.001, 0 and −2 become 1/240 and 5 becomes 1. NaN and infinity become 1/30.
  const struct {
    double elapsed;
    double step;
  } rows[] = {{0.001, 1.0 / 240}, {0, 1.0 / 240}, {-2, 1.0 / 240}, {0.1, 0.1}, {5, 1}, {nan, 1.0 / 30}, {inf, 1.0 / 30}};
  for (const auto& row : rows) {
    Accumulator accumulator;
    accumulator.update(level, row.elapsed);
    EXPECT_DOUBLE_EQ(accumulator.analyzedDurationSeconds, row.step) << row.elapsed;
  }
  Accumulator accumulator;
  // The total is capped at 86400 s: 86399.5 + 1 stops at 86400, and a further second leaves it
  // there.
  accumulator.analyzedDurationSeconds = 86399.5;
  accumulator.update(level, 1);
  EXPECT_EQ(accumulator.analyzedDurationSeconds, 86400);
  accumulator.update(level, 1);
  EXPECT_EQ(accumulator.analyzedDurationSeconds, 86400);

  // A second frame moves a feature by 1 − e^(−dt/8) of the way.
  Accumulator smoothing;
  smoothing.update(level, 1);
  // The first frame sets the width straight to the frame's 0.3f.
  const double start = smoothing.stereoWidth;
  const ProgramAudioVisualLevel wide{0.2f, 0.4f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.9f, 0.1f, 0.2f, true};
  smoothing.update(wide, 1);
  // With dt = 1 the fraction is 1 − e^(−0.125) ≈ 0.1175, so the width moves from about 0.3 to
  // about 0.3705 toward 0.9.
  EXPECT_NEAR(smoothing.stereoWidth, start + (1 - std::exp(-1.0 / 8)) * (0.9f - start), 1e-12);
}

TEST(MaterialSkinAnalysisAccumulatorUpdate, SilentBandsAndPeaksGiveZeroSharesAndCrest) {
  Accumulator accumulator;
  ProgramAudioVisualLevel level;
  // rms and peak are tiny and the band levels are not set, which stands for near-silence.
  level.rms = 0.00005f;
  level.peak = 0.0001f;
  level.transient = 0.5f;
  level.isActive = true;
  const auto features = accumulator.update(level, 1.0 / 30);
  ASSERT_TRUE(features.has_value());
  EXPECT_EQ(features->spectralBalance, 0);
  // The crest reads 0 here, although rms / peak would be 0.5.
  EXPECT_EQ(features->dynamicRange, 0);
  EXPECT_EQ(features->bassEnergy, 0);
  // Expected 0.36 × 0.5 + 0.2 = 0.38.
  EXPECT_DOUBLE_EQ(features->electronicTexture, 0.36 * 0.5 + 0.2);
}

// A level that is not finite would leave NaN in the smoothed features, and
// NaN never smooths away: those features would read 0 until a reset. Such a
// frame is skipped like an inactive one, so it costs that one frame.
TEST(MaterialSkinAnalysisAccumulatorUpdate, AFrameWithALevelThatIsNotFiniteIsSkipped) {
  using Level = ProgramAudioVisualLevel;
  const Level first{0.25f, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 0.25f, 0.25f, 0.5f, 0.25f, 0.5f, true};
  const Level next{0.2f, 0.4f, 0.1f, 0.3f, 0.1f, 0.1f, 0.2f, 0.1f, 0.2f, 0.2f, 0.3f, 0.4f, 0.2f, true};
  // Snapshots the total time and the nine smoothed features so they can be compared exactly.
  auto fieldsOf = [](const Accumulator& a) {
    return std::array<double, 10>{a.analyzedDurationSeconds, a.bassEnergy,      a.spectralBalance, a.transientDensity,
                                  a.dynamicRange,            a.vocalPresence,   a.stereoWidth,     a.acousticTexture,
                                  a.electronicTexture,       a.clarity};
  };
  // The reference run: both frames, with nothing skipped.
  Accumulator clean;
  clean.update(first, 1.0 / 30);
  clean.update(next, 1.0 / 30);

  // Member pointers to the eleven float levels, so a bad value can be put into one field at a
  // time.
  float Level::*const read[] = {&Level::rms,     &Level::peak,        &Level::subBass,   &Level::bass,
                                &Level::lowMid,  &Level::mid,         &Level::highMid,   &Level::high,
                                &Level::stereoWidth, &Level::transient, &Level::sustainedEnergy};
  // NaN, +∞ and −∞ are each tried in every field.
  for (float bad : {static_cast<float>(nan), static_cast<float>(inf), -static_cast<float>(inf)}) {
    for (std::size_t field = 0; field < std::size(read); ++field) {
      Level broken = next;
      broken.*read[field] = bad;
      Accumulator accumulator;
      // A broken first frame neither sets the targets nor yields features.
      EXPECT_EQ(accumulator.update(broken, 1.0 / 30), std::nullopt) << bad << " in field " << field;
      accumulator.update(first, 1.0 / 30);
      const auto before = accumulator.features();
      // After a good frame, a broken one returns the features as they were.
      EXPECT_EQ(accumulator.update(broken, 1.0 / 30), before) << bad << " in field " << field;
      accumulator.update(next, 1.0 / 30);
      // The state must equal the reference exactly, so the skipped frames added neither time nor
      // smoothing.
      EXPECT_EQ(fieldsOf(accumulator), fieldsOf(clean)) << bad << " in field " << field;
    }
  }
}

TEST(MaterialSkinAudioFeaturesClamping, MapsEveryValueIntoZeroToOne) {
  // NaN and values below 0 map to 0, values above 1 and +∞ map to 1, and in-range values are kept
  // unchanged.
  EXPECT_EQ(MaterialSkinAudioFeatures::clamped(nan, -0.5, 1.5, inf, -inf, 0.3, 0, 1, 0.999),
            (MaterialSkinAudioFeatures{0, 0, 1, 0, 0, 0.3, 0, 1, 0.999}));
  // JSON decoding does not clamp, so 3 and −1 come through as written.
  const auto decoded = json::decode<MaterialSkinAudioFeatures>(
      R"({"bassEnergy":3,"spectralBalance":0,"transientDensity":0,"dynamicRange":0,"vocalPresence":0,
          "stereoWidth":0,"acousticTexture":0,"electronicTexture":0,"clarity":-1})");
  EXPECT_EQ(decoded.bassEnergy, 3);
  EXPECT_EQ(decoded.clarity, -1);
}

TEST(MaterialSkinListeningGuideCatalogLookup, HoldsEachSkinsGuide) {
  using S = MaterialMusicStyle;
  const auto& paulownia = MaterialSkinListeningGuideCatalog::guide(Skin::brownPaulownia);
  EXPECT_EQ(paulownia.skinID, Skin::brownPaulownia);
  EXPECT_EQ(paulownia.characterTitle, "Natural & Warm");
  EXPECT_EQ(paulownia.traits, (std::vector<std::string>{"Natural", "Warm", "Organic"}));
  EXPECT_EQ(paulownia.especiallySuitedStyles,
            (std::vector<S>{S::acoustic, S::jazz, S::classical, S::folk, S::vocal, S::piano, S::chamber}));
  // Each guide in the catalog carries the ID of the skin it was looked up for.
  for (Skin skin : kAllSkins) EXPECT_EQ(MaterialSkinListeningGuideCatalog::guide(skin).skinID, skin);
  EXPECT_EQ(MaterialSkinListeningGuideCatalog::guide(Skin::transparentInternal).especiallySuitedStyles.back(),
            S::allGenres);
  // The music-style enum has 20 cases.
  EXPECT_EQ(json::allCases<S>().size(), 20u);
  EXPECT_EQ(json::enumFromRawText<S>("rhythmAndBlues"), S::rhythmAndBlues);
  // Lookup by raw text is case-sensitive.
  EXPECT_EQ(json::enumFromRawText<S>("RhythmAndBlues"), std::nullopt);
}

}  // namespace
}  // namespace quorvex
