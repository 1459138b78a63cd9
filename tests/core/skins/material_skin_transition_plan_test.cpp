// label: skins
#include "core/skins/material_skin_transition_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/codec/json_codec.h"
#include "core/skins/material_skin_dsp_composer.h"
#include "tests/core/skins/material_skin_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using material_skin_test::nan;
using Plan = MaterialSkinTransitionPlan;

// Tests MaterialSkinTransitionPlan::make and materialCurve. make takes a source composition, a
// target composition and a requested duration in milliseconds. It holds the duration to 300–800 ms
// and reserves headroom equal to the largest boost in the two effective material curves.
// materialCurve(progress) then blends the two curves after clamping them. withCurve builds a
// composition that sets only the effective curve and the five-band projection, so each case
// controls exactly what make reads.
MaterialDSPComposition withCurve(const MaterialBandCurve& effective,
                                 const SpeakerEqualizerSettings& projection = SpeakerEqualizerSettings::flat) {
  MaterialDSPComposition composition;
  composition.effectiveMaterialCurve = effective;
  composition.legacyFiveBandProjection = projection;
  return composition;
}

TEST(MaterialSkinTransitionPlanMake, HoldsTheDurationToThreeHundredToEightHundred) {
  // Each row gives the requested duration and the duration make must store. Values below 300, down
  // to the int64 minimum, become 300; values above 800, up to the int64 maximum, become 800.
  const struct {
    std::int64_t requested;
    std::int64_t duration;
  } rows[] = {{0, 300},    {-50, 300},   {299, 300},  {300, 300},  {301, 301},
              {800, 800},  {801, 800},   {5000, 800}, {std::numeric_limits<std::int64_t>::min(), 300},
              {std::numeric_limits<std::int64_t>::max(), 800}};
  for (const auto& row : rows) {
    EXPECT_EQ(Plan::make({}, {}, row.requested).durationMilliseconds, row.duration) << row.requested;
  }
}

TEST(MaterialSkinTransitionPlanMake, ReservesTheHeadroomOfTheTwoEffectiveCurvesOnly) {
  // The largest boost is 2 dB, in the source's second band, so the reserve is −2. Cuts such as −3
  // play no part.
  EXPECT_EQ(Plan::make(withCurve({0, 2, 0, 0, -1, 0}), withCurve({1, 0, 0, 0, 0, -3}), 500).reservedHeadroomGainDB, -2);
  // The 1 dB boost in the target outweighs the source's 0.5, giving −1.
  EXPECT_EQ(Plan::make(withCurve({0, 0.5, 0, 0, 0, 0}), withCurve({0, 0, 0, 1, 0, 0}), 500).reservedHeadroomGainDB, -1);

  const Plan noBoost = Plan::make(withCurve({-1, -2, 0, 0, 0, 0}), withCurve(MaterialBandCurve::flat), 500);
  EXPECT_EQ(noBoost.reservedHeadroomGainDB, 0);
  // The reserve with no boost is positive zero, not −0.
  EXPECT_FALSE(std::signbit(noBoost.reservedHeadroomGainDB));

  // A projection or a composition's own headroom cannot widen the reserve.
  MaterialDSPComposition projected = withCurve(MaterialBandCurve::flat, {2, 0, 0, 0, 0});
  // Neither the projection's 2 dB boost nor this −2 headroom enters the reserve, so it stays 0.
  projected.globalHeadroomGainDB = -2;
  EXPECT_EQ(Plan::make(projected, projected, 500).reservedHeadroomGainDB, 0);
}

// A NaN in an effective curve must not hide the boost beside it, in
// whichever band and on whichever side it sits.
TEST(MaterialSkinTransitionPlanMake, ANaNGainDoesNotHideABoostBesideIt) {
  const MaterialBandCurve nanFirst{nan, 2, 0, 0, 0, 0};
  const MaterialBandCurve nanLast{0, 2, 0, 0, 0, nan};
  for (const MaterialBandCurve& curve : {nanFirst, nanLast}) {
    // The NaN sits either first or last, and the curve is tried as source and as target; the 2 dB
    // boost is still found each time.
    EXPECT_EQ(Plan::make(withCurve(curve), withCurve(MaterialBandCurve::flat), 500).reservedHeadroomGainDB, -2);
    EXPECT_EQ(Plan::make(withCurve(MaterialBandCurve::flat), withCurve(curve), 500).reservedHeadroomGainDB, -2);
  }
}

TEST(MaterialSkinTransitionPlanMake, ComposedSkinsMoveWithTheirOwnBoosts) {
  const auto compose = [](MaterialSpeakerSkinID skin) {
    return MaterialSkinDSPComposer::compose(MaterialAcousticProfileCatalog::profile(skin),
                                            MaterialCharacterStrengthPreset::maximum, MaterialRoomAllowance::neutral,
                                            {20, 24000, 3, 3, true}, -60);
  };
  const Plan plan = Plan::make(compose(MaterialSpeakerSkinID::blackEbony),
                               compose(MaterialSpeakerSkinID::silverAluminum), 600);
  // Ebony to silver at maximum strength reserves −1.2 dB.
  EXPECT_EQ(plan.reservedHeadroomGainDB, -1.2);
  EXPECT_EQ(plan.materialCurve(0), plan.source.effectiveMaterialCurve);
  EXPECT_EQ(plan.materialCurve(1), plan.target.effectiveMaterialCurve);
  // Rebuilding a plan from its own stored source and target gives an equal plan.
  EXPECT_EQ(Plan::make(plan.source, plan.target, 600), plan);
}

TEST(MaterialSkinTransitionPlanCurve, BlendsTheClampedEffectiveCurves) {
  // The source holds a 5 and a NaN, which the blend reads as 3 and 0.
  const Plan plan = Plan::make(withCurve({2, 0, 5, 0, 0, nan}), withCurve({-2, 1, 0, 0, 0, 1}), 400);
  // At 0.5, band three is (3 + 0) / 2 = 1.5. Progress below 0 gives the source, and progress above
  // 1 gives the target. NaN gives the target.
  const struct {
    double progress;
    MaterialBandCurve curve;
  } rows[] = {{0.5, {0, 0.5, 1.5, 0, 0, 0.5}},
              {-1, {2, 0, 3, 0, 0, 0}},
              {0, {2, 0, 3, 0, 0, 0}},
              {1, {-2, 1, 0, 0, 0, 1}},
              {2, {-2, 1, 0, 0, 0, 1}},
              {nan, {-2, 1, 0, 0, 0, 1}}};
  for (const auto& row : rows) EXPECT_EQ(plan.materialCurve(row.progress), row.curve) << row.progress;
}

TEST(MaterialSkinTransitionPlanCurve, DecodingKeepsWhatWasWritten) {
  Plan plan = Plan::make(withCurve({0, 1, 0, 0, 0, 0}), withCurve(MaterialBandCurve::flat), 500);
  // Encoding and then decoding yields an equal plan.
  EXPECT_EQ(json::decode<Plan>(json::encode(plan)), plan);
  json::Json written = json::toJson(plan);
  // Decoding keeps 5000 ms and +1.5 dB, values outside what make would produce.
  written["durationMilliseconds"] = 5000;
  written["reservedHeadroomGainDB"] = 1.5;
  const Plan decoded = json::fromJson<Plan>(written);
  EXPECT_EQ(decoded.durationMilliseconds, 5000);
  EXPECT_EQ(decoded.reservedHeadroomGainDB, 1.5);
}

}  // namespace
}  // namespace quorvex
