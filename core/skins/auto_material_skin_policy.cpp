/*
 * Builds skin-switch policies with every threshold forced into its range, and decides from one
 * list of recommendations whether an automatic switch may happen now.
 */
#include "core/skins/auto_material_skin_policy.h"

#include "core/codec/json_codec.h"

#include <algorithm>

namespace quorvex {

QV_RECORD_JSON(AutoMaterialSkinPolicy)

namespace {

constexpr double shortestAnalysisSeconds = 5.0;
constexpr std::int64_t fewestStableWindows = 2;
constexpr double shortestCooldownSeconds = 15.0;
constexpr std::int64_t shortestTransitionMilliseconds = 1000;
constexpr std::int64_t longestTransitionMilliseconds = 2000;

// A NaN passes through unchanged: every later comparison with it fails.
double atLeast(double value, double floor) { return value <= floor ? floor : value; }
// Clamps into 0…1, so 1.4 gives 1 and −0.2 gives 0; a NaN fails both tests and is returned
// unchanged.
double unit(double value) {
  if (value <= 0) return 0;
  if (value > 1) return 1;
  return value;
}

}  // namespace

AutoMaterialSkinPolicy AutoMaterialSkinPolicy::clamped(double minimumAnalysisSeconds, double minimumConfidence,
                                                       double minimumScoreLead, std::int64_t minimumStableWindows,
                                                       double switchCooldownSeconds,
                                                       std::int64_t audioTransitionMilliseconds,
                                                       std::int64_t visualTransitionMilliseconds) {
  // The arguments land in field order. For example, a 3 s analysis becomes 5 s, 1 stable window
  // becomes 2, and a transition of 500 ms or 2500 ms becomes 1000 ms or 2000 ms.
  return {atLeast(minimumAnalysisSeconds, shortestAnalysisSeconds),
          unit(minimumConfidence),
          unit(minimumScoreLead),
          std::max(minimumStableWindows, fewestStableWindows),
          atLeast(switchCooldownSeconds, shortestCooldownSeconds),
          std::clamp(audioTransitionMilliseconds, shortestTransitionMilliseconds, longestTransitionMilliseconds),
          std::clamp(visualTransitionMilliseconds, shortestTransitionMilliseconds, longestTransitionMilliseconds)};
}

bool AutoMaterialSkinPolicy::allowsAutomaticSwitch(AutoMaterialSkinMode mode,
                                                   const std::vector<MaterialSkinRecommendation>& recommendations,
                                                   std::int64_t stableWindowCount,
                                                   double secondsSinceLastSwitch) const {
  if (mode != AutoMaterialSkinMode::automaticWithUserConsent) return false;
  if (recommendations.empty()) return false;
  const MaterialSkinRecommendation& top = recommendations.front();
  // Each test is written as a negated inclusive comparison, so a NaN on either side makes it fail
  // and refuses the switch.
  if (!(minimumAnalysisSeconds <= top.analyzedDurationSeconds)) return false;
  if (!(minimumConfidence <= top.confidence)) return false;
  if (!(stableWindowCount >= minimumStableWindows)) return false;
  if (!(switchCooldownSeconds <= secondsSinceLastSwitch)) return false;
  // With a runner-up, the lead is the difference between the first two scores: 0.62 and 0.55 give
  // 0.07, which is below the standard 0.08. A lone recommendation leads by its whole score.
  const double lead = recommendations.size() >= 2 ? top.score - recommendations[1].score : top.score;
  return minimumScoreLead <= lead;
}

}  // namespace quorvex
