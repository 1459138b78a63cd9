// How a running device session changes its roles: switching between the
// display and audio presets, and adding program audio to a display session.
#pragma once

#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/devices/device_session.h"

namespace quorvex {

enum class DeviceSessionModeTransitionPlan {
  unchanged,
  addSpeakerInPlace,
  // The device reconnects with its trusted identity.
  reconnectWithTrustedIdentity,
  unavailable,
};

struct DeviceSessionModeTransitionPolicy {
  static DeviceSessionModeTransitionPlan plan(DeviceSessionRoles currentRoles, DeviceSessionPreset requestedPreset);
};

enum class DeviceSessionRoleUpgradeFailure { unsupportedRoles, invalidTransition };
QV_STRING_ENUM(DeviceSessionRoleUpgradeFailure, unsupportedRoles, invalidTransition)

struct DeviceSessionRoleUpgradePolicy {
  // No failure means the upgrade is accepted. The only upgrade ever accepted
  // is display to display and audio for the same session and receiver. Never
  // throws: every bad input is answered with invalidTransition.
  static std::optional<DeviceSessionRoleUpgradeFailure> evaluate(const DeviceSessionRequest& current,
                                                                 const DeviceSessionRequest& requested,
                                                                 DeviceSessionRoles supportedRoles);
};

struct DeviceSessionRoleUpgradeResult {
  // The upgrade request answered, as received.
  DeviceSessionRequest request;
  bool accepted = false;
  std::optional<DeviceSessionRoleUpgradeFailure> failure;

  // Throws Failure<DeviceSessionError>; a well-formed result is accepted
  // exactly when it carries no failure.
  void validate(const DeviceID& expectedReceiverID) const;

  QV_RECORD(DeviceSessionRoleUpgradeResult, request, accepted, failure)
};

enum class DeviceSessionRoleUpgradeResponseDisposition {
  // Answers the upgrade request still pending.
  current,
  // Answers another request, or none is pending.
  stale,
  invalid,
};

struct DeviceSessionRoleUpgradeResponsePolicy {
  static DeviceSessionRoleUpgradeResponseDisposition disposition(
      const DeviceSessionRoleUpgradeResult& result, const DeviceID& expectedReceiverID,
      const std::optional<DeviceSessionRequest>& pendingRequest);
};

}  // namespace quorvex
