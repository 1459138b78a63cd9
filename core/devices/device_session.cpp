/*
 * Maps session presets to role bits and back, picks the primary device limit for each support
 * tier, lists the roles each platform can take, and validates session requests. validateRoles is
 * the single role-set check, and admission reuses it by catching its throw.
 */
#include "core/devices/device_session.h"

#include "core/codec/json_codec.h"

namespace quorvex {

DeviceSessionRoles rolesOf(DeviceSessionPreset preset) {
  switch (preset) {
    case DeviceSessionPreset::displayAndAudio:
      return DeviceSessionRoles::displayAndAudio;
    case DeviceSessionPreset::displayOnly:
      return DeviceSessionRoles::display;
    case DeviceSessionPreset::audioOnly:
      return DeviceSessionRoles::programAudio;
    case DeviceSessionPreset::calibrationSensor:
      return DeviceSessionRoles::calibrationSensor;
    case DeviceSessionPreset::inputController:
      return DeviceSessionRoles::inputController;
  }
  // Reached only for a value outside the enumerators; the empty role set it returns is refused by
  // validateRoles.
  return {};
}

std::optional<DeviceSessionPreset> presetForRoles(DeviceSessionRoles roles) {
  // Only exact matches count: 0x03 gives displayAndAudio, while 0x04 or 0x08 give no preset.
  if (roles == DeviceSessionRoles::displayAndAudio) return DeviceSessionPreset::displayAndAudio;
  if (roles == DeviceSessionRoles::display) return DeviceSessionPreset::displayOnly;
  if (roles == DeviceSessionRoles::programAudio) return DeviceSessionPreset::audioOnly;
  return std::nullopt;
}

DeviceSessionPreset availablePreset(DeviceSessionPreset preset) {
  return preset == DeviceSessionPreset::inputController ? DeviceSessionPreset::displayOnly : preset;
}

int primaryRemoteDeviceLimit(DeviceSessionSupportTier tier) {
  // beta gives 4 and stable gives 2, the same values DeviceSessionProductPolicy uses.
  return tier == DeviceSessionSupportTier::beta ? DeviceSessionProductPolicy::betaPrimaryRemoteDeviceLimit
                                                : DeviceSessionProductPolicy::stablePrimaryRemoteDeviceLimit;
}

DeviceSessionRoles DeviceSessionRoleSupport::supportedRoles(DevicePlatform platform) {
  switch (platform) {
    case DevicePlatform::macOS:
      return DeviceSessionRoles::display;
    case DevicePlatform::iPadOS:
      return DeviceSessionRoles::displayAndAudio;
    case DevicePlatform::iOS:
      // 0x07 is display, program audio and calibration sensor together, that is, every role except
      // the input controller.
      return DeviceSessionRoles{0x07};
  }
  return {};
}

void DeviceSessionRequest::validate() const {
  // The checks run in order and the first failure is thrown: request ID, then receiver ID, then
  // the role set.
  if (id == allZeroUUID) fail(DeviceSessionError::invalidRequestID);
  if (receiverID.rawValue == allZeroUUID) fail(DeviceSessionError::invalidReceiverID);
  validateRoles(roles);
}

void DeviceSessionRequest::validateRoles(DeviceSessionRoles roles) {
  const std::uint8_t r = roles.rawValue;
  // The order of checks decides the error: 0x00 gives emptyRoles, 0x10 unknownRoles, 0x05
  // calibrationSensorMustBeDedicated, and 0x09 inputControllerMustBeDedicated.
  if (r == 0) fail(DeviceSessionError::emptyRoles);
  if (!roles.containsOnlyKnownRoles()) fail(DeviceSessionError::unknownRoles);
  if (roles.contains(DeviceSessionRoles::calibrationSensor) && roles != DeviceSessionRoles::calibrationSensor) {
    fail(DeviceSessionError::calibrationSensorMustBeDedicated);
  }
  // With the sensor ruled out, anything above the lone controller bit is the
  // controller combined with display or program audio.
  if (r > DeviceSessionRoles::inputController.rawValue) fail(DeviceSessionError::inputControllerMustBeDedicated);
}



QV_RECORD_JSON(DeviceSessionRequest)

}  // namespace quorvex
