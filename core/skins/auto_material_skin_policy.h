// Whether a recommendation may change the material skin by itself: only with
// the listener's consent, on enough analysed music, with a confident and
// stable winner that leads clearly, and not too soon after the last switch.
#pragma once

#include <cstdint>
#include <vector>

#include "core/codec/json_record.h"
#include "core/skins/material_skin_recommendation.h"

namespace quorvex {

enum class AutoMaterialSkinMode { recommendOnly, automaticWithUserConsent };
QV_STRING_ENUM(AutoMaterialSkinMode, recommendOnly, automaticWithUserConsent)

struct AutoMaterialSkinPolicy {
  double minimumAnalysisSeconds = 0;  // ≥ 5 when made by `clamped`
  double minimumConfidence = 0;       // 0…1
  double minimumScoreLead = 0;        // 0…1
  std::int64_t minimumStableWindows = 0;  // ≥ 2
  double switchCooldownSeconds = 0;   // ≥ 15
  // How long a switch's audio and visual change-overs take, 1000…2000 ms.
  // The effect chain plays an audio change-over within its own 300…800 ms
  // (the transition plan clamps), and a group command states at most 2000 ms.
  std::int64_t audioTransitionMilliseconds = 0;
  std::int64_t visualTransitionMilliseconds = 0;

  static const AutoMaterialSkinPolicy standard;

  // Every threshold brought into its range; a NaN threshold is kept, and
  // then no switch is ever allowed.
  static AutoMaterialSkinPolicy clamped(double minimumAnalysisSeconds, double minimumConfidence,
                                        double minimumScoreLead, std::int64_t minimumStableWindows,
                                        double switchCooldownSeconds, std::int64_t audioTransitionMilliseconds,
                                        std::int64_t visualTransitionMilliseconds);

  // True only when every test passes, each threshold inclusive; any NaN
  // makes it false. Which skin is in use, and the transition lengths, are the
  // caller's concern.
  bool allowsAutomaticSwitch(AutoMaterialSkinMode mode, const std::vector<MaterialSkinRecommendation>& recommendations,
                             std::int64_t stableWindowCount, double secondsSinceLastSwitch) const;

  QV_RECORD(AutoMaterialSkinPolicy, minimumAnalysisSeconds, minimumConfidence, minimumScoreLead, minimumStableWindows,
            switchCooldownSeconds, audioTransitionMilliseconds, visualTransitionMilliseconds)
};

inline constexpr AutoMaterialSkinPolicy AutoMaterialSkinPolicy::standard{15.0, 0.35, 0.08, 3, 60.0, 1500, 1500};

}  // namespace quorvex
