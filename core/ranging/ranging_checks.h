// Small helpers that several files of the ranging family share; `clamp01`
// comes from the calibration family's checks.
#pragma once

#include <algorithm>
#include <vector>

#include "core/acoustic_calibration/acoustic_calibration_checks.h"
#include "core/devices/device_identifiers.h"

namespace quorvex::detail {

// `value` limited to [0, 1] by std::clamp: −0 and a NaN come back unchanged.
inline double clampedToUnit(double value) { return std::clamp(value, 0.0, 1.0); }

inline bool contains(const std::vector<DeviceID>& devices, const DeviceID& device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

}  // namespace quorvex::detail
