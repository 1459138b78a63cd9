// label: acoustic-foundation
#include "core/acoustic/speaker_equalizer_settings.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::nan;
using Settings = SpeakerEqualizerSettings;
using Preset = SpeakerEqualizerPreset;

// Builds settings with the same gain in all five bands.
Settings allBands(double gain) { return {gain, gain, gain, gain, gain}; }

TEST(SpeakerEqualizerSettingsClamping, HoldsGainsToTheAsymmetricRangeAndZeroesNonFinite) {
  const struct {
    double gain, clamped;
  } rows[] = {{3.0, 3.0},  {3.0000001, 3.0}, {-6.0, -6.0}, {-7, -6},   {inf, 0},
              {-inf, 0},   {nan, 0},         {-2.5, -2.5}, {0.0, 0.0}, {-6.0000001, -6.0}};
  for (const auto& row : rows) EXPECT_EQ(allBands(row.gain).clamped(), allBands(row.clamped)) << row.gain;
}

TEST(SpeakerEqualizerSettingsValidation, AcceptsExactlyTheClampedRange) {
  // The two limits and 0 pass validation, so validation accepts exactly what clamping leaves
  // unchanged.
  for (double gain : {-6.0, 3.0, 0.0}) {
    EXPECT_EQ(failureOf<SpeakerEqualizerError>([&] { allBands(gain).validate(); }), std::nullopt) << gain;
  }
  for (double bad : {-6.0000001, 3.0000001, inf, -inf, nan}) {
    for (std::size_t band = 0; band < 5; ++band) {
      // gains is a local copy of the flat values, so each iteration sets one band of five to the
      // bad value and leaves Settings::flat alone.
      auto gains = Settings::flat.bandGainsDB();
      gains[band] = bad;
      Settings settings{gains[0], gains[1], gains[2], gains[3], gains[4]};
      EXPECT_EQ(failureOf<SpeakerEqualizerError>([&] { settings.validate(); }), SpeakerEqualizerError::invalidGain)
          << bad << " in band " << band;
    }
  }
}

TEST(SpeakerEqualizerSettingsHeadroom, NegatesTheLargestUnclampedGain) {
  // Headroom is minus the largest gain: 2 → −2. The −6 cut plays no part.
  EXPECT_EQ((Settings{2, -6, 0, 1, 0}.headroomGainDB()), -2);
  // With only cuts, the headroom is 0 rather than a positive gain.
  EXPECT_EQ((Settings{-1, -2, -3, -4, -5}.headroomGainDB()), 0);
  EXPECT_EQ(Settings::flat.headroomGainDB(), 0);
  // The largest gain is taken before clamping: 9, above the +3 limit, gives −9, not −3.
  EXPECT_EQ((Settings{0, 0, 9, 0, 0}.headroomGainDB()), -9);
}

// A gain that is not finite counts as 0, as `clamped()` reads it, wherever it
// sits: it neither hides the boost beside it nor stands for one.
TEST(SpeakerEqualizerSettingsHeadroom, AGainThatIsNotFiniteCountsAsZeroInAnyBand) {
  for (double bad : {nan, inf, -inf}) {
    for (std::size_t band = 0; band < 5; ++band) {
      // The +2 boost goes in the first or the last of the five bands, so the bad value is tried
      // both before and after it.
      for (std::size_t boosted : {std::size_t{0}, std::size_t{4}}) {
        if (boosted == band) continue;
        auto gains = Settings::flat.bandGainsDB();
        gains[boosted] = 2;
        gains[band] = bad;
        EXPECT_EQ((Settings{gains[0], gains[1], gains[2], gains[3], gains[4]}.headroomGainDB()), -2)
            << bad << " in band " << band << ", +2 in band " << boosted;
      }
      // Among −1 cuts, a non-finite gain that counted as anything above 0 would give negative
      // headroom; the expected 0 shows it counts as 0.
      auto gains = allBands(-1).bandGainsDB();
      gains[band] = bad;
      EXPECT_EQ((Settings{gains[0], gains[1], gains[2], gains[3], gains[4]}.headroomGainDB()), 0)
          << bad << " among cuts, in band " << band;
    }
  }
}

TEST(SpeakerEqualizerSettingsFlatness, CountsMagnitudesStrictlyBelowOneMillionth) {
  // Magnitudes of 9e-7 are below 1e-6, so these settings are flat.
  EXPECT_TRUE((Settings{0.0000009, -0.0000009, 0, 0, 0}.isFlat()));
  // The threshold is strict: exactly 1e-6 is not flat.
  EXPECT_FALSE((Settings{0, 0, 0.000001, 0, 0}.isFlat()));
  // NaN fails the comparison, so a NaN band is never flat.
  EXPECT_FALSE((Settings{0, 0, 0, 0, nan}.isFlat()));
}

TEST(SpeakerEqualizerSettingsInterpolation, ClampsBothEndsAndBoundsTheFraction) {
  Settings vocal = equalizerSettings(Preset::vocal);
  // The vocal row is (−1, −0.5, 1.5, 2, 0.5). Halfway from flat, each gain is half of that.
  EXPECT_EQ(Settings::flat.interpolated(vocal, 0.5), (Settings{-0.5, -0.25, 0.75, 1.0, 0.25}));
  // A negative fraction is held to 0 and gives the start.
  EXPECT_EQ(Settings::flat.interpolated(vocal, -3), Settings::flat);
  // A fraction above 1, +∞ and NaN all give the target.
  for (double toTarget : {7.0, inf, nan}) EXPECT_EQ(Settings::flat.interpolated(vocal, toTarget), vocal) << toTarget;
  // The start is clamped before blending, so a bass of 10 is 3 at fraction 0.
  EXPECT_EQ((Settings{10, 0, 0, 0, 0}.interpolated(Settings::flat, 0)), (Settings{3, 0, 0, 0, 0}));
}

TEST(SpeakerEqualizerPreset, TableRowsAreValidAsTheyStand) {
  EXPECT_EQ(equalizerSettings(Preset::flat), Settings::flat);
  EXPECT_EQ(equalizerSettings(Preset::vocal), (Settings{-1.0, -0.5, 1.5, 2.0, 0.5}));
  EXPECT_EQ(equalizerSettings(Preset::concert), (Settings{1.5, 0.5, -0.5, 0.5, 1.0}));
  EXPECT_EQ(equalizerSettings(Preset::live), (Settings{1.0, 0.5, 0.5, 1.5, 0.5}));
  // Every preset in allCases must pass validation unchanged.
  for (Preset preset : json::allCases<Preset>()) {
    EXPECT_EQ(failureOf<SpeakerEqualizerError>([&] { equalizerSettings(preset).validate(); }), std::nullopt);
  }
}

TEST(SpeakerEqualizerPreset, MatchingClampsFirstAndTakesTheFirstPresetWithinTolerance) {
  // A preset's own settings match it at zero tolerance.
  EXPECT_EQ(matchingPreset(equalizerSettings(Preset::concert), 0), Preset::concert);
  Settings loud{5, 1, -1, 1, 1};  // clamps to (3, 1, −1, 1, 1): 1.5 dB off the concert row in the bass
  // After clamping, the bands differ from concert by 1.5, 0.5, 0.5, 0.5 and 0. Each band is judged
  // on its own against the tolerance, inclusive, so 1.5 matches. Flat, vocal and live each differ
  // by 2 or more somewhere, so concert is the only match.
  EXPECT_EQ(matchingPreset(loud, 1.5), Preset::concert);
  // At 0.6 the bass difference of 1.5 is too large, so no preset matches.
  EXPECT_EQ(matchingPreset(loud, 0.6), std::nullopt);
  EXPECT_EQ(matchingPreset(Settings::flat, 100), Preset::flat);
  // At a tolerance of 100 every preset matches, and flat comes first in case order, so the live
  // settings report flat.
  EXPECT_EQ(matchingPreset(equalizerSettings(Preset::live), 100), Preset::flat);
  // A NaN tolerance matches nothing, not even the identical flat row.
  EXPECT_EQ(matchingPreset(Settings::flat, nan), std::nullopt);
}

TEST(SpeakerEqualizerSettingsJson, DecodesWithoutValidatingAndNeedsEveryKey) {
  // A bass of 9 decodes without complaint, and only validate() refuses it.
  auto settings = json::decode<Settings>(
      R"({"bass80HzDB": 9, "warmth250HzDB": 0, "mid1kHzDB": 0, "presence4kHzDB": 0, "air12kHzDB": 0})");
  EXPECT_EQ(settings.bass80HzDB, 9);
  EXPECT_EQ(failureOf<SpeakerEqualizerError>([&] { settings.validate(); }), SpeakerEqualizerError::invalidGain);
  // The air12kHzDB key is missing, so decoding throws.
  EXPECT_THROW(json::decode<Settings>(R"({"bass80HzDB": 0, "warmth250HzDB": 0, "mid1kHzDB": 0, "presence4kHzDB": 0})"),
               Failure<json::JsonError>);
  EXPECT_EQ(json::decode<Preset>("\"vocal\""), Preset::vocal);
  // Preset names decode case-sensitively, and a wrong case throws a JsonError.
  EXPECT_THROW(json::decode<Preset>("\"Vocal\""), Failure<json::JsonError>);
  // Raw-text lookup returns nullopt for the wrong case instead of throwing.
  EXPECT_EQ(json::enumFromRawText<Preset>("Vocal"), std::nullopt);
}

}  // namespace
}  // namespace quorvex
