// label: acoustic-foundation
#include "core/acoustic/material_speaker_skin.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::inf;
using acoustic_test::nan;
using Band = MaterialFrequencyBand;
using Preset = SpeakerInteriorColorThemePreset;
using Color = SpeakerInteriorThemeColor;

// Each row gives a band's edges and its centre to three decimals. The centre is the geometric mean
// of the edges, for example √(40 × 70) ≈ 52.915.
TEST(MaterialFrequencyBandEdges, TileFortyHertzToSixteenKilohertzWithGeometricCentres) {
  struct Row {
    Band band;
    double lower, upper, center;
  };
  const Row rows[] = {
      {Band::subBass, 40, 70, 52.915},     {Band::bass, 70, 160, 105.830},      {Band::lowMid, 160, 500, 282.843},
      {Band::mid, 500, 2000, 1000},        {Band::highMid, 2000, 6000, 3464.102}, {Band::high, 6000, 16000, 9797.959},
  };
  // The loop starts from 40, so the first band must begin at 40 Hz. Each later band must begin
  // where the one before it ended, leaving no gap or overlap up to 16 kHz.
  double previousUpper = 40;
  for (const Row& row : rows) {
    // SCOPED_TRACE adds the band's case name to every failure inside this iteration.
    SCOPED_TRACE(caseName(row.band));
    EXPECT_EQ(lowerEdgeHz(row.band), row.lower);
    EXPECT_EQ(upperEdgeHz(row.band), row.upper);
    EXPECT_EQ(lowerEdgeHz(row.band), previousUpper);
    // The tolerance of 0.0005 matches the three decimals written in the table.
    EXPECT_NEAR(centerFrequencyHz(row.band), row.center, 0.0005);
    previousUpper = row.upper;
  }
  // The mid band is held to exact equality: √(500 × 2000) must come out as exactly 1000.
  EXPECT_EQ(centerFrequencyHz(Band::mid), 1000.0);  // exactly
}

TEST(MaterialSpeakerSkinID, RawTextsAreExactCaseNames) {
  EXPECT_EQ(json::enumFromRawText<MaterialSpeakerSkinID>("blackEbony"), MaterialSpeakerSkinID::blackEbony);
  // Raw-text lookup is case-sensitive, and an empty text matches no case.
  EXPECT_EQ(json::enumFromRawText<MaterialSpeakerSkinID>("BlackEbony"), std::nullopt);
  EXPECT_EQ(json::enumFromRawText<MaterialSpeakerSkinID>(""), std::nullopt);
  // An enum is encoded as its case name in quotes.
  EXPECT_EQ(json::encode(MaterialSpeakerSkinID::brownPaulownia), "\"brownPaulownia\"");
  EXPECT_EQ(json::decode<Band>("\"highMid\""), Band::highMid);
  // Decoding is case-sensitive too, and a wrong case throws a JsonError.
  EXPECT_THROW(json::decode<Band>("\"HighMid\""), Failure<json::JsonError>);
}

TEST(SpeakerInteriorThemeColor, ClampsEachComponentAndTurnsNonFiniteIntoHalf) {
  // Each component is held to 0…1, and a non-finite one becomes 0.5: NaN → 0.5, −0.2 → 0, 1.7 → 1.
  EXPECT_EQ(Color::clamped(nan, -0.2, 1.7), (Color{0.5, 0, 1}));
  EXPECT_EQ(Color::clamped(0.3, 1.0, 0.0), (Color{0.3, 1.0, 0.0}));
  // Both infinities become 0.5, not the nearer limit, and −0.0 compares equal to 0.
  EXPECT_EQ(Color::clamped(inf, -inf, -0.0), (Color{0.5, 0.5, 0}));
}

TEST(SpeakerInteriorColorTheme, ClampedBringsIntensityIntoRangeAndKeepsThePreset) {
  const struct {
    double intensity, expected;
  } rows[] = {{0.1, 0.15}, {0.9, 0.8}, {inf, 0.55}, {nan, 0.55}, {0.15, 0.15}, {0.5, 0.5}, {0.8, 0.8}};
  for (const auto& row : rows) {
    SpeakerInteriorColorTheme theme{Preset::softSage, {1.2, 0.5, nan}, row.intensity};
    SpeakerInteriorColorTheme clamped = theme.clamped();
    EXPECT_EQ(clamped.intensity, row.expected) << row.intensity;
    EXPECT_EQ(clamped.preset, Preset::softSage);
    // The custom colour is clamped as well, even though the preset is not custom: 1.2 → 1 and NaN
    // → 0.5.
    EXPECT_EQ(clamped.customColor, (Color{1, 0.5, 0.5}));
  }
}

TEST(SpeakerInteriorColorTheme, ResolvedColorComesFromThePresetOrTheClampedCustomColor) {
  // The standard theme uses the materialOriginal preset, which resolves to no colour.
  EXPECT_EQ(SpeakerInteriorColorTheme::standard.resolvedColor(), std::nullopt);
  EXPECT_EQ(SpeakerInteriorColorTheme::standard,
            (SpeakerInteriorColorTheme{Preset::materialOriginal, {0.55, 0.48, 0.40}, 0.55}));
  SpeakerInteriorColorTheme slate{Preset::slateBlue, {0.9, 0.9, 0.9}, 0.5};
  // A named preset gives its own colour and ignores the stored custom one.
  EXPECT_EQ(slate.resolvedColor(), (Color{0.40, 0.50, 0.64}));
  SpeakerInteriorColorTheme custom{Preset::custom, {1.2, 0.5, nan}, 0.5};
  // Only the custom preset uses the custom colour, and it is clamped when read.
  EXPECT_EQ(custom.resolvedColor(), (Color{1, 0.5, 0.5}));
  EXPECT_EQ(custom.customColor.red, 1.2);  // reading does not change the stored colour
}

TEST(SpeakerInteriorColorTheme, DecodingKeepsOutOfRangeValuesUntilClamped) {
  auto theme = json::decode<SpeakerInteriorColorTheme>(
      R"({"preset":"custom","customColor":{"red":0.1,"green":0.2,"blue":0.3},"intensity":3.0})");
  // Decoding keeps an intensity of 3.0 as it is; only clamped() brings it to 0.8.
  EXPECT_EQ(theme.intensity, 3.0);
  EXPECT_EQ(theme.clamped().intensity, 0.8);
  EXPECT_EQ(json::decode<SpeakerInteriorColorTheme>(json::encode(theme)), theme);
  // The preset name is case-sensitive, so "Custom" fails to decode.
  EXPECT_THROW(json::decode<SpeakerInteriorColorTheme>(
                   R"({"preset":"Custom","customColor":{"red":0.1,"green":0.2,"blue":0.3},"intensity":0.5})"),
               Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
