// Small numeric helpers that several files of the acoustic calibration family
// share.
#pragma once

namespace quorvex::detail {

// `value` limited to [0, 1]: 0 at or below 0 (−0 included), 1 above 1; a NaN
// passes through unchanged.
inline double clamp01(double value) {
  if (value <= 0) return 0;
  if (value > 1) return 1;
  return value;
}

}  // namespace quorvex::detail
