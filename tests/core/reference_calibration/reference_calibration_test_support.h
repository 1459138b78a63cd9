// Devices and plans shared by the reference calibration tests.
#pragma once

#include <cstdint>
#include <vector>

#include "core/devices/device_identifiers.h"
#include "core/reference_calibration/reference_calibration_plan.h"
#include "platform/uuid.h"

namespace quorvex::reference_calibration_test {

// A distinct, non-nil identifier per number.
inline Uuid numbered(std::uint8_t n) {
  Uuid id;
  id.bytes[0] = 0xC0;
  id.bytes[15] = n;
  return id;
}
inline DeviceID numberedDevice(std::uint8_t n) { return DeviceID{numbered(static_cast<std::uint8_t>(0x80 + n))}; }

inline ReferenceMicrophoneProfile usableMicrophone() {
  return {ReferenceMicrophoneRouteKind::builtIn, 2, ReferenceMicrophoneOrientation::bottom, 48000.0, 1, true,
          numbered(0x31)};
}

inline ReferenceCalibrationCandidate dedicatedPhone() {
  return {numberedDevice(0x10), DevicePlatform::iOS, true, false, true, true, true, true};
}

// Two displays, acoustic measurement at the centre with a usable microphone.
inline ReferenceCalibrationPlan validPlan() {
  return {numbered(0x01),
          dedicatedPhone(),
          {numberedDevice(1), numberedDevice(2)},
          ReferenceCalibrationHoldingMode::guidedHandheld,
          ReferenceCalibrationMeasurementPattern::quickCenter,
          false,
          true,
          usableMicrophone()};
}

}  // namespace quorvex::reference_calibration_test
