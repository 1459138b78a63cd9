// The move of the material effect chain from one composition to the next
// over a short, bounded time, with the headroom held for the whole move.
#pragma once

#include <cstdint>

#include "core/acoustic/material_band_curve.h"
#include "core/codec/json_record.h"
#include "core/skins/material_dsp_composition.h"

namespace quorvex {

struct MaterialSkinTransitionPlan {
  MaterialDSPComposition source;
  MaterialDSPComposition target;
  std::int64_t durationMilliseconds = 0;  // 300…800 when made
  double reservedHeadroomGainDB = 0;      // never positive when made

  // Any requested length is held to 300…800 ms: a group's stated change-over
  // (up to 2000 ms) or an automatic switch's (1000…2000 ms) plays within it.
  // The headroom covers the larger boost of the two effective curves; the
  // projections and the compositions' own headroom play no part.
  static MaterialSkinTransitionPlan make(const MaterialDSPComposition& source, const MaterialDSPComposition& target,
                                         std::int64_t durationMilliseconds);
  // The effective curves blended at `progress` (0 the source, 1 the target;
  // a non-finite progress gives the target), clamped.
  MaterialBandCurve materialCurve(double progress) const;

  QV_RECORD(MaterialSkinTransitionPlan, source, target, durationMilliseconds, reservedHeadroomGainDB)
};

}  // namespace quorvex
