// The driving side's record of one device session: which roles were
// negotiated, which are ready, and where the connection stands.
#pragma once

#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_session.h"

namespace quorvex {

enum class DeviceSessionConnectionPhase {
  authenticated,
  configuring,
  ready,
  degraded,
  reconnecting,
  stopping,
  stopped,
  failed,
};
QV_STRING_ENUM(DeviceSessionConnectionPhase, authenticated, configuring, ready, degraded, reconnecting, stopping,
               stopped, failed)

enum class DeviceSessionConnectionFailure {
  unsupportedRoles,
  videoTransportUnavailable,
  audioTransportUnavailable,
  calibrationSensorUnavailable,
  connectionLost,
  invalidState,
};
QV_STRING_ENUM(DeviceSessionConnectionFailure, unsupportedRoles, videoTransportUnavailable, audioTransportUnavailable,
               calibrationSensorUnavailable, connectionLost, invalidState)

// Every operation applies one transition or throws Failure<DeviceSessionError>
// and leaves the state as it was; applySupportedRoles is the one exception
// (see there). readyRoles stays within activeRoles, and activeRoles within
// the request's roles.
struct DeviceSessionConnectionState {
  DeviceSessionRequest request;
  DeviceSessionRoles activeRoles;
  DeviceSessionRoles readyRoles;
  DeviceSessionConnectionPhase phase = DeviceSessionConnectionPhase::authenticated;
  std::optional<DeviceSessionConnectionFailure> failure;

  // An empty state for decoding, which does not validate.
  DeviceSessionConnectionState() = default;
  // Validates the request; its error is passed on.
  explicit DeviceSessionConnectionState(const DeviceSessionRequest& sessionRequest);

  void beginConfiguring();
  // When no requested role is supported the state is left failed with
  // unsupportedRoles and the call still throws noSupportedRoles, so a caller
  // that ignores the error keeps a failed session.
  void applySupportedRoles(DeviceSessionRoles supportedRoles);
  static void validateSupportedRoles(DeviceSessionRoles supportedRoles);
  // Swaps in a request for the same session and receiver that strictly adds
  // roles; the state is then configuring until the new roles are ready.
  void upgrade(const DeviceSessionRequest& newRequest, DeviceSessionRoles supportedRoles);
  void markRoleReady(DeviceSessionRoles roles);
  void markRoleFailed(DeviceSessionRoles roles, DeviceSessionConnectionFailure reason);
  void beginReconnecting();
  void beginStopping();
  void finishStopping();

  QV_RECORD(DeviceSessionConnectionState, request, activeRoles, readyRoles, phase, failure)

 private:
  void settle();
};

struct DeviceSessionRolePreparationRecoveryPolicy {
  // A display-and-audio session whose audio path alone failed may go on
  // showing the display.
  static bool canContinueWithDisplayOnly(const DeviceSessionConnectionState& state);
};

enum class AudioOnlyProgramAudioStartAction { none, start };

struct AudioOnlyProgramAudioStartPolicy {
  // Starts program audio only for a ready audio-only session, when both start
  // conditions hold and the inhibiting one does not.
  static AudioOnlyProgramAudioStartAction action(const DeviceSessionConnectionState& state, bool firstStartCondition,
                                                 bool secondStartCondition, bool inhibitingCondition);
};

}  // namespace quorvex
