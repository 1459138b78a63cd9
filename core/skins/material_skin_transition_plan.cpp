/*
 * Builds a transition plan by clamping the requested length and reserving headroom from the larger
 * peak boost of the two effective curves. It also blends those same curves at a given progress.
 */
#include "core/skins/material_skin_transition_plan.h"

#include "core/codec/json_codec.h"

#include <algorithm>

namespace quorvex {

QV_RECORD_JSON(MaterialSkinTransitionPlan)

MaterialSkinTransitionPlan MaterialSkinTransitionPlan::make(const MaterialDSPComposition& source,
                                                            const MaterialDSPComposition& target,
                                                            std::int64_t durationMilliseconds) {
  const std::int64_t duration =
      std::clamp(durationMilliseconds, MaterialSpeakerSkinLimits::minimumTransitionMilliseconds,
                 MaterialSpeakerSkinLimits::maximumTransitionMilliseconds);
  // A 2 dB peak on one curve and 3 dB on the other reserve −3 dB. When neither curve boosts, 0 is
  // reserved, so the value is never positive.
  const double largestBoost =
      std::max(source.effectiveMaterialCurve.peakBoostDB(), target.effectiveMaterialCurve.peakBoostDB());
  return {source, target, duration, largestBoost > 0 ? -largestBoost : 0.0};
}

MaterialBandCurve MaterialSkinTransitionPlan::materialCurve(double progress) const {
  return source.effectiveMaterialCurve.interpolated(target.effectiveMaterialCurve, progress);
}

}  // namespace quorvex
