// The roles a device session can take, the request that asks a receiver for
// them, and the limits on how many remote devices of each kind may run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/codec/bit_set.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

// The errors of every device-session operation: requests and role sets here,
// state transitions and upgrade results in their own families.
enum class DeviceSessionError {
  invalidRequestID,
  invalidReceiverID,
  emptyRoles,
  unknownRoles,
  calibrationSensorMustBeDedicated,
  inputControllerMustBeDedicated,
  noSupportedRoles,
  roleWasNotNegotiated,
  roleUpgradeSessionMismatch,
  roleUpgradeMustOnlyAddRoles,
  invalidTransition,
};
QV_STRING_ENUM(DeviceSessionError, invalidRequestID, invalidReceiverID, emptyRoles, unknownRoles,
               calibrationSensorMustBeDedicated, inputControllerMustBeDedicated, noSupportedRoles,
               roleWasNotNegotiated, roleUpgradeSessionMismatch, roleUpgradeMustOnlyAddRoles, invalidTransition)

// Decoding takes any 8-bit value; which sets are valid is the role-set check's
// business (DeviceSessionRequest::validateRoles).
struct DeviceSessionRoles : BitSet<DeviceSessionRoles, std::uint8_t> {
  using BitSet::BitSet;

  static const DeviceSessionRoles display, programAudio, calibrationSensor, inputController;
  static const DeviceSessionRoles displayAndAudio, all;
  static constexpr std::uint8_t validMask = 0x0F;

  constexpr bool containsOnlyKnownRoles() const { return (rawValue & ~validMask) == 0; }

  // What the admission policy counts.
  constexpr bool isPrimaryRemoteDevice() const { return (rawValue & 0x03) != 0; }
  constexpr bool isDedicatedCalibrationSensor() const { return rawValue == 0x04; }
  constexpr bool isDedicatedInputController() const { return rawValue == 0x08; }
};

inline constexpr DeviceSessionRoles DeviceSessionRoles::display{0x01};
inline constexpr DeviceSessionRoles DeviceSessionRoles::programAudio{0x02};
inline constexpr DeviceSessionRoles DeviceSessionRoles::calibrationSensor{0x04};
inline constexpr DeviceSessionRoles DeviceSessionRoles::inputController{0x08};
inline constexpr DeviceSessionRoles DeviceSessionRoles::displayAndAudio{0x03};
inline constexpr DeviceSessionRoles DeviceSessionRoles::all{0x0F};

// The fixed role combinations a user picks from.
enum class DeviceSessionPreset { displayAndAudio, displayOnly, audioOnly, calibrationSensor, inputController };
QV_STRING_ENUM(DeviceSessionPreset, displayAndAudio, displayOnly, audioOnly, calibrationSensor, inputController)

DeviceSessionRoles rolesOf(DeviceSessionPreset preset);
// Only the display and audio presets are found from their roles: a dedicated
// sensor or controller is not a preset a running session switches between.
std::optional<DeviceSessionPreset> presetForRoles(DeviceSessionRoles roles);
// No input controller is admitted, so that preset falls back to display only.
DeviceSessionPreset availablePreset(DeviceSessionPreset preset);

// The presets whose roles the iOS and the iPadOS receivers can take.
inline constexpr std::array presetsWithCalibrationSensor{
    DeviceSessionPreset::displayAndAudio, DeviceSessionPreset::displayOnly, DeviceSessionPreset::audioOnly,
    DeviceSessionPreset::calibrationSensor};
inline constexpr std::array displayAndAudioPresets{DeviceSessionPreset::displayAndAudio,
                                                   DeviceSessionPreset::displayOnly, DeviceSessionPreset::audioOnly};

struct DeviceSessionLimits {
  // Equals the beta tier's limit; the stable tier allows fewer.
  static constexpr int maximumPrimaryRemoteDevices = 4;
  static constexpr int maximumCalibrationSensors = 1;
  static constexpr int maximumInputControllers = 0;
};

enum class DeviceSessionSupportTier { stable, beta };
QV_STRING_ENUM(DeviceSessionSupportTier, stable, beta)

int primaryRemoteDeviceLimit(DeviceSessionSupportTier tier);

struct DeviceSessionProductPolicy {
  static constexpr int stablePrimaryRemoteDeviceLimit = 2;
  static constexpr int betaPrimaryRemoteDeviceLimit = 4;

  static constexpr int primaryRemoteDeviceLimit(bool betaEnabled) {
    return betaEnabled ? betaPrimaryRemoteDeviceLimit : stablePrimaryRemoteDeviceLimit;
  }
  static constexpr bool isSupportedPrimaryRemoteDeviceLimit(std::int64_t limit) {
    return limit == stablePrimaryRemoteDeviceLimit || limit == betaPrimaryRemoteDeviceLimit;
  }
};

struct DeviceSessionRoleSupport {
  // No platform takes the input-controller role.
  static DeviceSessionRoles supportedRoles(DevicePlatform platform);
};

struct DeviceSessionRequest {
  // Names the session through every later upgrade.
  Uuid id;
  DeviceID receiverID;
  DeviceSessionRoles roles;

  // Throws Failure<DeviceSessionError>; decoding does not call it.
  void validate() const;
  // Only 0x01, 0x02, 0x03, 0x04 and 0x08 pass: a calibration sensor and an
  // input controller always stand alone. Throws Failure<DeviceSessionError>.
  static void validateRoles(DeviceSessionRoles roles);

  QV_RECORD(DeviceSessionRequest, id, receiverID, roles)
};

}  // namespace quorvex

QV_BIT_SET_HASH(quorvex::DeviceSessionRoles)
