// label: skins
#include "core/skins/material_acoustic_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "core/codec/json_codec.h"
#include "tests/core/skins/material_skin_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using material_skin_test::failureOf;
using material_skin_test::fixtureText;
using material_skin_test::inf;
using material_skin_test::nan;
using Catalog = MaterialAcousticProfileCatalog;

// Runs validate through the shared failureOf and keeps only MaterialSpeakerSkinError failures.
std::optional<MaterialSpeakerSkinError> profileFailure(const MaterialAcousticProfile& profile) {
  return failureOf<MaterialSpeakerSkinError>([&] { profile.validate(); });
}

// The fixtures are typed apart from the catalog's table, so a slip in either
// shows up as a difference.
TEST(MaterialAcousticProfileCatalog, EverySkinValidatesAndEqualsItsFixture) {
  // Loops over every skin case; the case name picks the fixture file, and the test compares both
  // the decoded fixture with the catalog and the encoded catalog with the parsed fixture, so an
  // extra or missing key also fails.
  for (MaterialSpeakerSkinID skin : json::allCases<MaterialSpeakerSkinID>()) {
    const std::string name(caseName(skin));
    const MaterialAcousticProfile& profile = Catalog::profile(skin);
    EXPECT_EQ(profile.id, skin);
    EXPECT_EQ(profileFailure(profile), std::nullopt) << name;

    const std::string text = fixtureText("material_profiles/" + name + ".json");
    // ASSERT stops the whole test on a missing fixture, because a decode of empty text would only
    // hide the cause.
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(json::decode<MaterialAcousticProfile>(text), profile) << name;
    EXPECT_EQ(json::toJson(profile), json::parse(text)) << name;
  }
}

// Ebony centres at 105 Hz and paulownia at 220 Hz; silver and transparent have no centre at all.
TEST(MaterialAcousticProfileCatalog, OnlyEbonyAndPaulowniaResonate) {
  EXPECT_EQ(Catalog::profile(MaterialSpeakerSkinID::blackEbony).resonance.centerFrequencyHz, 105.0);
  EXPECT_EQ(Catalog::profile(MaterialSpeakerSkinID::brownPaulownia).resonance.centerFrequencyHz, 220.0);
  const MaterialAcousticProfile& silver = Catalog::profile(MaterialSpeakerSkinID::silverAluminum);
  EXPECT_EQ(silver.resonance, (MaterialResonanceProfile{std::nullopt, 1.0, 0.0}));
  // An absent centre frequency is left out of the JSON rather than written as null.
  EXPECT_FALSE(json::toJson(silver)["resonance"].contains("centerFrequencyHz"));
  EXPECT_EQ(Catalog::profile(MaterialSpeakerSkinID::transparentInternal).resonance.centerFrequencyHz, std::nullopt);
}

// Rows start from the ebony profile and change one or two fields; the first row also breaks
// damping, yet invalidCurve is reported, so the curve is checked before the other groups.
TEST(MaterialAcousticProfileValidation, ChecksEveryGroupAndBlamesTheCurveFirst) {
  using Edit = void (*)(MaterialAcousticProfile&);
  const struct {
    const char* name;
    Edit edit;
    std::optional<MaterialSpeakerSkinError> error;
  } rows[] = {
      {"curve 4 dB and negative damping",
       [](MaterialAcousticProfile& p) {
         // 4 dB is outside the allowed curve range, which is why invalidCurve wins here.
         p.staticCurve.bassDB = 4;
         p.damping.bassDamping = -1;
       },
       MaterialSpeakerSkinError::invalidCurve},
      {"curve NaN", [](MaterialAcousticProfile& p) { p.staticCurve.highDB = nan; },
       MaterialSpeakerSkinError::invalidCurve},
      {"width 8", [](MaterialAcousticProfile& p) { p.stereo.maximumWidthIncreasePercent = 8.0; }, std::nullopt},
      {"width 8.5", [](MaterialAcousticProfile& p) { p.stereo.maximumWidthIncreasePercent = 8.5; },
       MaterialSpeakerSkinError::invalidProfile},
      {"depth 8.1", [](MaterialAcousticProfile& p) { p.stereo.depthEmphasisPercent = 8.1; },
       MaterialSpeakerSkinError::invalidProfile},
      {"correlation 1", [](MaterialAcousticProfile& p) { p.stereo.minimumPhaseCorrelation = 1.0; }, std::nullopt},
      {"correlation -0.1", [](MaterialAcousticProfile& p) { p.stereo.minimumPhaseCorrelation = -0.1; },
       MaterialSpeakerSkinError::invalidProfile},
      {"contribution 3", [](MaterialAcousticProfile& p) { p.resonance.maximumContributionDB = 3.0; }, std::nullopt},
      {"contribution 3.2", [](MaterialAcousticProfile& p) { p.resonance.maximumContributionDB = 3.2; },
       MaterialSpeakerSkinError::invalidProfile},
      {"centre NaN", [](MaterialAcousticProfile& p) { p.resonance.centerFrequencyHz = nan; },
       MaterialSpeakerSkinError::invalidProfile},
      {"centre absent", [](MaterialAcousticProfile& p) { p.resonance.centerFrequencyHz.reset(); }, std::nullopt},
      {"centre negative", [](MaterialAcousticProfile& p) { p.resonance.centerFrequencyHz = -5; }, std::nullopt},
      {"release infinite", [](MaterialAcousticProfile& p) { p.visual.releaseMultiplier = inf; },
       MaterialSpeakerSkinError::invalidProfile},
      {"attack negative zero", [](MaterialAcousticProfile& p) { p.transient.attackEmphasis = -0.0; }, std::nullopt},
      {"decay negative", [](MaterialAcousticProfile& p) { p.transient.highDecayMultiplier = -0.01; },
       MaterialSpeakerSkinError::invalidProfile},
      {"bandwidth NaN", [](MaterialAcousticProfile& p) { p.resonance.bandwidthOctaves = nan; },
       MaterialSpeakerSkinError::invalidProfile},
      {"high damping infinite", [](MaterialAcousticProfile& p) { p.damping.highFrequencyDamping = inf; },
       MaterialSpeakerSkinError::invalidProfile},
      {"reflection negative", [](MaterialAcousticProfile& p) { p.visual.reflectionResponse = -1; },
       MaterialSpeakerSkinError::invalidProfile},
  };
  // Each row edits its own copy, so one row's change never reaches the next.
  for (const auto& row : rows) {
    MaterialAcousticProfile profile = Catalog::profile(MaterialSpeakerSkinID::blackEbony);
    row.edit(profile);
    EXPECT_EQ(profileFailure(profile), row.error) << row.name;
  }
}

// Decoding takes 12.5 as written; only validate refuses it, so callers have to validate after
// decoding.
TEST(MaterialAcousticProfileValidation, DecodingKeepsWhatValidationRefuses) {
  json::Json json = json::toJson(Catalog::profile(MaterialSpeakerSkinID::brownPaulownia));
  json["stereo"]["maximumWidthIncreasePercent"] = 12.5;
  const auto decoded = json::fromJson<MaterialAcousticProfile>(json);
  EXPECT_EQ(decoded.stereo.maximumWidthIncreasePercent, 12.5);
  EXPECT_EQ(profileFailure(decoded), MaterialSpeakerSkinError::invalidProfile);
}

}  // namespace
}  // namespace quorvex
