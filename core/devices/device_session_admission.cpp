/*
 * Decides admission from the role sets already running, the requested roles and a primary limit,
 * with no side effects. It validates the limit, the request and each existing entry before
 * counting anything. It then compares the count for the request's own kind with that kind's
 * maximum.
 */
#include "core/devices/device_session_admission.h"

namespace quorvex {

namespace {

// Turns a throw from validateRoles into false, so decide never throws.
bool passesRoleSetCheck(DeviceSessionRoles roles) {
  try {
    DeviceSessionRequest::validateRoles(roles);
    return true;
  } catch (const Failure<DeviceSessionError>&) {
    return false;
  }
}

}  // namespace

DeviceSessionAdmissionDecision DeviceSessionAdmissionPolicy::decide(
    const std::vector<DeviceSessionRoles>& existingSessions, DeviceSessionRoles requestedRoles,
    std::int64_t primaryRemoteDeviceLimit) {
  using Decision = DeviceSessionAdmissionDecision;
  using Rejection = DeviceSessionAdmissionRejection;
  // Only 2 and 4 are accepted; any other limit is reported as invalidRequestedRoles.
  if (!DeviceSessionProductPolicy::isSupportedPrimaryRemoteDeviceLimit(primaryRemoteDeviceLimit)) {
    return Decision::reject(Rejection::invalidRequestedRoles);
  }
  if (!passesRoleSetCheck(requestedRoles)) return Decision::reject(Rejection::invalidRequestedRoles);
  // Every entry is checked before anything is counted.
  for (DeviceSessionRoles existing : existingSessions) {
    if (!passesRoleSetCheck(existing)) return Decision::reject(Rejection::invalidExistingSession);
  }
  std::int64_t primaries = 0, calibrationSensors = 0, inputControllers = 0;
  for (DeviceSessionRoles existing : existingSessions) {
    // A set with display or program audio, such as 0x01 or 0x03, counts once as a primary.
    if (existing.isPrimaryRemoteDevice()) ++primaries;
    if (existing.isDedicatedCalibrationSensor()) ++calibrationSensors;
    if (existing.isDedicatedInputController()) ++inputControllers;
  }
  if (requestedRoles.isDedicatedCalibrationSensor()) {
    return calibrationSensors < DeviceSessionLimits::maximumCalibrationSensors
               ? Decision::admit()
               : Decision::reject(Rejection::calibrationSensorLimitReached);
  }
  if (requestedRoles.isDedicatedInputController()) {
    // With a maximum of 0 the comparison is always false, so a valid dedicated controller request
    // is always rejected.
    return inputControllers < DeviceSessionLimits::maximumInputControllers
               ? Decision::admit()
               : Decision::reject(Rejection::inputControllerLimitReached);
  }
  // For example, existing sets 0x01, 0x03 and 0x04 with a limit of 2 give two primaries, since the
  // sensor does not count, so a request for 0x02 is rejected.
  return primaries < primaryRemoteDeviceLimit ? Decision::admit()
                                              : Decision::reject(Rejection::primaryRemoteDeviceLimitReached);
}

}  // namespace quorvex
