// Whether one more device session may start beside those already running.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_session.h"

namespace quorvex {

enum class DeviceSessionAdmissionRejection {
  // Also an unsupported primary limit.
  invalidRequestedRoles,
  invalidExistingSession,
  primaryRemoteDeviceLimitReached,
  calibrationSensorLimitReached,
  inputControllerLimitReached,
};
QV_STRING_ENUM(DeviceSessionAdmissionRejection, invalidRequestedRoles, invalidExistingSession,
               primaryRemoteDeviceLimitReached, calibrationSensorLimitReached, inputControllerLimitReached)

// Either admit, or reject with the reason.
struct DeviceSessionAdmissionDecision {
  std::optional<DeviceSessionAdmissionRejection> rejection;

  static constexpr DeviceSessionAdmissionDecision admit() { return {}; }
  static constexpr DeviceSessionAdmissionDecision reject(DeviceSessionAdmissionRejection reason) { return {reason}; }
  constexpr bool isAdmitted() const { return !rejection.has_value(); }

  friend bool operator==(const DeviceSessionAdmissionDecision&, const DeviceSessionAdmissionDecision&) = default;
};

struct DeviceSessionAdmissionPolicy {
  // Never throws. A calibration sensor or an input controller never counts
  // against the primary limit, and a primary session never counts against
  // theirs.
  static DeviceSessionAdmissionDecision decide(const std::vector<DeviceSessionRoles>& existingSessions,
                                               DeviceSessionRoles requestedRoles,
                                               std::int64_t primaryRemoteDeviceLimit);
};

}  // namespace quorvex
