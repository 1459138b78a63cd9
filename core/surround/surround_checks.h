// Range checks that several files of the surround family share.
#pragma once

namespace quorvex::detail {

// Written so that NaN fails: a comparison with NaN is false.
inline bool isWithin(double value, double minimum, double maximum) { return value >= minimum && value <= maximum; }

}  // namespace quorvex::detail
