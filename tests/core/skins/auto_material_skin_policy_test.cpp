// label: skins
#include "core/skins/auto_material_skin_policy.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/codec/json_codec.h"
#include "core/skins/material_skin_transition_plan.h"
#include "core/skins/speaker_skin_group.h"
#include "tests/core/skins/material_skin_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using material_skin_test::inf;
using material_skin_test::nan;
using Mode = AutoMaterialSkinMode;
using Policy = AutoMaterialSkinPolicy;
using Skin = MaterialSpeakerSkinID;
using Recommendations = std::vector<MaterialSkinRecommendation>;

// A top recommendation that meets the standard policy exactly, lead 0.08.
Recommendations atThresholds() {
  // The fields are skin, score, confidence and analysed seconds. Only the top entry's confidence
  // and seconds are tested, so the runner-up's confidence of 0 does not matter.
  return {{Skin::brownPaulownia, 0.5, 0.35, 15.0}, {Skin::blackEbony, 0.42, 0, 15.0}};
}

TEST(AutoMaterialSkinPolicySwitch, AllowsOnlyWhenEveryTestPassesInclusively) {
  const Policy& policy = Policy::standard;
  const Mode consent = Mode::automaticWithUserConsent;
  const struct {
    const char* name;
    Mode mode;
    Recommendations recommendations;
    std::int64_t windows;
    double sinceSwitch;
    bool allowed;
  } rows[] = {
      {"all at their thresholds", consent, atThresholds(), 3, 60.0, true},
      {"1 mode recommendOnly", Mode::recommendOnly, atThresholds(), 3, 60.0, false},
      {"2 no recommendation", consent, {}, 3, 60.0, false},
      {"3 analysed 14.9 s", consent, {{Skin::brownPaulownia, 0.5, 0.35, 14.9}, {Skin::blackEbony, 0.42, 0, 14.9}}, 3,
       60.0, false},
      {"4 confidence 0.34", consent, {{Skin::brownPaulownia, 0.5, 0.34, 15.0}, {Skin::blackEbony, 0.42, 0, 15.0}}, 3,
       60.0, false},
      {"5 two windows", consent, atThresholds(), 2, 60.0, false},
      {"6 cool-down 59.9 s", consent, atThresholds(), 3, 59.9, false},
      {"7 lead 0.0799", consent, {{Skin::brownPaulownia, 0.5, 0.35, 15.0}, {Skin::blackEbony, 0.4201, 0, 15.0}}, 3,
       60.0, false},
      {"single recommendation leads by its score", consent, {{Skin::silverAluminum, 0.5, 0.9, 20.0}}, 3, 60.0, true},
      {"NaN confidence", consent, {{Skin::brownPaulownia, 0.5, nan, 15.0}}, 3, 60.0, false},
      {"NaN since switch", consent, atThresholds(), 3, nan, false},
      {"infinite since switch", consent, atThresholds(), 3, inf, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(policy.allowsAutomaticSwitch(row.mode, row.recommendations, row.windows, row.sinceSwitch), row.allowed)
        << row.name;
  }
}

TEST(AutoMaterialSkinPolicySwitch, RecommendOnlyNeverSwitches) {
  const Recommendations strong{{Skin::blackEbony, 1, 1, 1000}};
  // The recommendOnly mode overrides even the strongest inputs.
  EXPECT_FALSE(Policy::standard.allowsAutomaticSwitch(Mode::recommendOnly, strong, 1000, 1e9));
  EXPECT_TRUE(Policy::standard.allowsAutomaticSwitch(Mode::automaticWithUserConsent, strong, 1000, 1e9));
}

TEST(AutoMaterialSkinPolicyClamping, BringsSettingsIntoRangeButKeepsNaN) {
  // Fields in order are analysis seconds, confidence, lead, windows, cool-down, audio ms and
  // visual ms. The floors raise 2 to 5, -0.5 to 0, 0 to 2, 10 to 15 and 500 to 1000. The caps
  // lower 1.5 to 1 and 5000 to 2000.
  EXPECT_EQ(Policy::clamped(2, -0.5, 1.5, 0, 10, 500, 5000), (Policy{5, 0, 1, 2, 15, 1000, 2000}));
  const Policy& s = Policy::standard;
  EXPECT_EQ(Policy::clamped(s.minimumAnalysisSeconds, s.minimumConfidence, s.minimumScoreLead, s.minimumStableWindows,
                            s.switchCooldownSeconds, s.audioTransitionMilliseconds, s.visualTransitionMilliseconds),
            s);
  EXPECT_EQ(Policy::clamped(5, 0, 0, 2, 15, 1000, 2000), (Policy{5, 0, 0, 2, 15, 1000, 2000}));
  // 100, 9 and 600 are kept, so they are within range. The extreme integers clamp to 1000 and
  // 2000.
  EXPECT_EQ(Policy::clamped(100, 1, 1, 9, 600, std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max()),
            (Policy{100, 1, 1, 9, 600, 1000, 2000}));

  const Policy withNaN = Policy::clamped(nan, 0.35, 0.08, 3, 60, 1500, 1500);
  // NaN passes through clamping, and the resulting policy then never allows a switch.
  EXPECT_TRUE(std::isnan(withNaN.minimumAnalysisSeconds));
  EXPECT_FALSE(withNaN.allowsAutomaticSwitch(Mode::automaticWithUserConsent, {{Skin::blackEbony, 1, 1, 1000}}, 10,
                                             1000));
}

TEST(AutoMaterialSkinPolicyClamping, DecodedPoliciesKeepTheirValues) {
  json::Json written = json::toJson(Policy::standard);
  EXPECT_EQ(json::fromJson<Policy>(written), Policy::standard);
  // Decoding does not clamp: one window is kept, below clamping's floor of 2, and the policy then
  // allows a switch after one window.
  written["minimumStableWindows"] = 1;
  written["audioTransitionMilliseconds"] = 100000;
  const Policy decoded = json::fromJson<Policy>(written);
  EXPECT_EQ(decoded.minimumStableWindows, 1);
  EXPECT_TRUE(decoded.allowsAutomaticSwitch(Mode::automaticWithUserConsent, atThresholds(), 1, 60));
  EXPECT_EQ(json::toJson(Mode::automaticWithUserConsent), "automaticWithUserConsent");
  written["minimumStableWindows"] = 1.5;
  // A fractional window count is rejected by the decoder.
  EXPECT_THROW(json::fromJson<Policy>(written), Failure<json::JsonError>);
}

// A switch's change-over passes through two narrower ranges: a group command
// states at most 2000 ms, and the effect chain plays at most 800 ms.
TEST(AutoMaterialSkinPolicyClamping, ASwitchLengthIsClampedWhereItFeedsTheCommandAndThePlan) {
  const struct {
    std::int64_t policyMilliseconds;
    std::uint16_t stated;
    std::int64_t played;
  } rows[] = {{1500, 1500, 800}, {1000, 1000, 800}, {2000, 2000, 800}, {100000, 2000, 800}, {-5, 300, 300},
              {650, 650, 650}};
  for (const auto& row : rows) {
    Policy policy = Policy::standard;
    policy.audioTransitionMilliseconds = row.policyMilliseconds;  // as decoded, unclamped
    const std::uint16_t stated = SpeakerSkinGroupLimits::clampedTransitionMilliseconds(policy.audioTransitionMilliseconds);
    EXPECT_EQ(stated, row.stated) << row.policyMilliseconds;
    EXPECT_EQ(MaterialSkinTransitionPlan::make({}, {}, stated).durationMilliseconds, row.played)
        << row.policyMilliseconds;
  }
}

}  // namespace
}  // namespace quorvex
