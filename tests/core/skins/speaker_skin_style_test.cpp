// label: skins
#include "core/skins/speaker_skin_style.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/skins/material_skin_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using material_skin_test::nan;
using Style = SpeakerSkinStyle;
using Classifier = SpeakerSkinDeviceProfileClassifier;
using Profile = SpeakerSkinDeviceProfile;

// Compares band by band within 0.000005, half a unit of the fifth decimal, so an expected row
// written to five places such as 0.25375 must match once rounded there. The loop runs over the
// actual bands and indexes the expected ones by the same position, so both must have the same
// count.
void expectWithinFiveDecimals(const SpeakerEqualizerSettings& actual, const SpeakerEqualizerSettings& expected,
                              const char* name) {
  const auto a = actual.bandGainsDB();
  const auto e = expected.bandGainsDB();
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], e[i], 0.000005) << name << " band " << i;
}

TEST(SpeakerSkinStyleEqualizer, MaterialStylesCarryHalfTheirCurveOnFiveBands) {
  // Each row pairs a material style with its five expected band gains in dB.
  const struct {
    Style style;
    SpeakerEqualizerSettings expected;
  } rows[] = {{Style::blackEbony, {0.53, 0.1, 0, -0.175, -0.3}},
              {Style::silverAluminum, {0.0975, -0.15, 0, 0.35, 0.3}},
              {Style::brownPaulownia, {0.25375, 0.35, 0.1, 0, -0.05}},
              {Style::transparentInternal, {0.065, -0.1, 0, 0.125, 0.125}},
              {Style::transparentGlass, {0.065, -0.1, 0, 0.125, 0.125}}};
  for (const auto& row : rows) {
    expectWithinFiveDecimals(equalizerSettings(row.style), row.expected, caseName(row.style).data());
  }
  // The two transparent styles share a row above, and here they must also be exactly equal, not
  // merely within five decimals.
  EXPECT_EQ(equalizerSettings(Style::transparentGlass), equalizerSettings(Style::transparentInternal));
}

TEST(SpeakerSkinStyleEqualizer, ColourStylesTakeTheirRowsAndOnlyClassicIsFlat) {
  // Colour styles are compared exactly, so their gains must come out without any rounding.
  EXPECT_EQ(equalizerSettings(Style::pearlWhite), (SpeakerEqualizerSettings{0.5, -0.5, 0, 0.5, 1.0}));
  EXPECT_EQ(equalizerSettings(Style::ocean), (SpeakerEqualizerSettings{1.0, 0.5, -0.5, 0.5, 1.0}));
  EXPECT_EQ(equalizerSettings(Style::sunrise), (SpeakerEqualizerSettings{1.5, 1.0, 0, -0.5, -1.0}));
  EXPECT_EQ(equalizerSettings(Style::graphite), (SpeakerEqualizerSettings{-0.5, -0.5, 0, 1.0, 1.5}));
  // Over every case of the enum, only classic may report flat, and each style's own settings must
  // pass validation without throwing.
  for (Style style : json::allCases<Style>()) {
    const SpeakerEqualizerSettings settings = equalizerSettings(style);
    EXPECT_EQ(settings.isFlat(), style == Style::classic) << caseName(style);
    EXPECT_NO_THROW(settings.validate()) << caseName(style);
  }
  // Classic must be the flat constant itself, not just some settings that test as flat.
  EXPECT_EQ(equalizerSettings(Style::classic), SpeakerEqualizerSettings::flat);
}

TEST(SpeakerSkinStyleEqualizer, CustomSettingsAreClampedAndIgnoredWhenNotInUse) {
  // Out-of-range and NaN custom gains. Traced through the clamp, 9 becomes 3, −9 becomes −6 and
  // NaN becomes 0, while 0 and 1 stay as they are.
  const SpeakerEqualizerSettings custom{9, -9, nan, 0, 1};
  for (Style style : json::allCases<Style>()) {
    // With custom settings in use the style plays no part: every style gives the same clamped
    // custom curve.
    EXPECT_EQ(effectiveEqualizer(style, true, custom), (SpeakerEqualizerSettings{3, -6, 0, 0, 1})) << caseName(style);
    // When custom settings are not in use, the custom curve is ignored and the style's own
    // settings come back, passed through the same clamp.
    EXPECT_EQ(effectiveEqualizer(style, false, custom), equalizerSettings(style).clamped()) << caseName(style);
  }
}

TEST(SpeakerSkinStyleMaterial, NamesTheMaterialBehindEachStyle) {
  using M = MaterialSpeakerSkinID;
  // Gives the material, if any, that each style names; transparentGlass reuses the
  // transparentInternal material.
  const struct {
    Style style;
    std::optional<M> material;
  } rows[] = {{Style::classic, std::nullopt},
              {Style::blackEbony, M::blackEbony},
              {Style::silverAluminum, M::silverAluminum},
              {Style::brownPaulownia, M::brownPaulownia},
              {Style::transparentInternal, M::transparentInternal},
              {Style::transparentGlass, M::transparentInternal},
              {Style::pearlWhite, std::nullopt},
              {Style::ocean, std::nullopt},
              {Style::sunrise, std::nullopt},
              {Style::graphite, std::nullopt}};
  for (const auto& row : rows) {
    EXPECT_EQ(materialSkinID(row.style), row.material) << caseName(row.style);
    // usesSkin holds for every style but classic, including the colour styles that name no
    // material.
    EXPECT_EQ(usesSkin(row.style), row.style != Style::classic) << caseName(row.style);
  }
  // Decoding accepts only the exact case name; a capitalised or snake_case spelling is rejected
  // with a JSON error.
  EXPECT_EQ(json::decode<Style>(R"("ocean")"), Style::ocean);
  for (const char* text : {R"("Ocean")", R"("pearl_white")", R"("")"}) {
    EXPECT_THROW(json::decode<Style>(text), Failure<json::JsonError>) << text;
  }
}

TEST(SpeakerSkinDeviceProfileClassifierLookup, KnowsExactlyTheFourZoneModels) {
  // A model is four-zone only when it is listed exactly and the bool allows it. iPad8,10 with
  // false gives generic, and a lower-case or space-prefixed identifier does not match.
  const struct {
    const char* model;
    bool allowed;
    Profile profile;
  } rows[] = {{"iPad8,10", true, Profile::iPadProFourZone}, {"iPad16,6", true, Profile::iPadProFourZone},
              {"iPad6,3", true, Profile::iPadProFourZone},  {"iPad8,10", false, Profile::generic},
              {"iPad6,11", true, Profile::generic},         {"iPad13,1", true, Profile::generic},
              {"iPad13,12", true, Profile::generic},        {"ipad8,1", true, Profile::generic},
              {" iPad8,1", true, Profile::generic},         {"", true, Profile::generic}};
  for (const auto& row : rows) {
    EXPECT_EQ(Classifier::profile(row.model, row.allowed), row.profile) << row.model << " " << row.allowed;
  }
  // The table holds exactly 36 identifiers, so any change to the list must update this count.
  EXPECT_EQ(Classifier::fourZoneModelIdentifiers().size(), 36u);
}

TEST(SpeakerSkinDeviceProfileClassifierLookup, ConcurrentFirstUsesAgree) {
  // Eight threads look up at once. Each writes only its own slot, chosen by the index captured by
  // value, so the vector needs no lock, and every answer must be the four-zone one.
  std::vector<std::thread> threads;
  std::vector<Profile> results(8, Profile::generic);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = Classifier::profile("iPad14,5", true); });
  }
  for (auto& thread : threads) thread.join();
  for (Profile profile : results) EXPECT_EQ(profile, Profile::iPadProFourZone);
}

}  // namespace
}  // namespace quorvex
