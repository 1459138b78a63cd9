/*
 * Decides how a running device session may change its roles and judges the receiver's answers to
 * upgrade requests. plan maps the current roles and a requested preset to no change, an in-place
 * speaker addition, a reconnect, or unavailable. evaluate accepts only the display to
 * display-and-audio upgrade. validate checks an answer's shape, and disposition matches the answer
 * against the pending request. None of these functions keep state.
 */
#include "core/devices/device_session_role_upgrade.h"

#include "core/codec/json_codec.h"

namespace quorvex {

namespace {

// Turns validate's throw into a boolean, so evaluate can answer every malformed request with
// invalidTransition instead of throwing.
bool isValid(const DeviceSessionRequest& request) {
  try {
    request.validate();
    return true;
  } catch (const Failure<DeviceSessionError>&) {
    return false;
  }
}

}  // namespace

DeviceSessionModeTransitionPlan DeviceSessionModeTransitionPolicy::plan(DeviceSessionRoles currentRoles,
                                                                        DeviceSessionPreset requestedPreset) {
  const std::optional<DeviceSessionPreset> currentPreset = presetForRoles(currentRoles);
  // Roles that match no preset give nothing to plan from.
  if (!currentPreset) return DeviceSessionModeTransitionPlan::unavailable;
  if (requestedPreset == DeviceSessionPreset::calibrationSensor ||
      requestedPreset == DeviceSessionPreset::inputController) {
    return DeviceSessionModeTransitionPlan::unavailable;
  }
  if (requestedPreset == *currentPreset) return DeviceSessionModeTransitionPlan::unchanged;
  // Example: displayOnly to displayAndAudio adds the speaker to the live session. displayAndAudio
  // to displayOnly, or any other change between the remaining presets, needs a reconnect.
  if (*currentPreset == DeviceSessionPreset::displayOnly && requestedPreset == DeviceSessionPreset::displayAndAudio) {
    return DeviceSessionModeTransitionPlan::addSpeakerInPlace;
  }
  return DeviceSessionModeTransitionPlan::reconnectWithTrustedIdentity;
}

std::optional<DeviceSessionRoleUpgradeFailure> DeviceSessionRoleUpgradePolicy::evaluate(
    const DeviceSessionRequest& current, const DeviceSessionRequest& requested, DeviceSessionRoles supportedRoles) {
  if (!isValid(current) || !isValid(requested) || !supportedRoles.containsOnlyKnownRoles() ||
      requested.id != current.id || requested.receiverID != current.receiverID ||
      current.roles != DeviceSessionRoles::display || requested.roles != DeviceSessionRoles::displayAndAudio) {
    return DeviceSessionRoleUpgradeFailure::invalidTransition;
  }
  if (!supportedRoles.contains(requested.roles)) return DeviceSessionRoleUpgradeFailure::unsupportedRoles;
  return std::nullopt;
}

void DeviceSessionRoleUpgradeResult::validate(const DeviceID& expectedReceiverID) const {
  request.validate();
  if (request.receiverID != expectedReceiverID) fail(DeviceSessionError::roleUpgradeSessionMismatch);
  // Refuses both an accepted answer carrying a failure and a refused answer carrying none.
  if (accepted == failure.has_value()) fail(DeviceSessionError::invalidTransition);
}

DeviceSessionRoleUpgradeResponseDisposition DeviceSessionRoleUpgradeResponsePolicy::disposition(
    const DeviceSessionRoleUpgradeResult& result, const DeviceID& expectedReceiverID,
    const std::optional<DeviceSessionRequest>& pendingRequest) {
  try {
    result.validate(expectedReceiverID);
  } catch (const Failure<DeviceSessionError>&) {
    return DeviceSessionRoleUpgradeResponseDisposition::invalid;
  }
  // The whole request is compared, so an answer for the same session but other roles counts as
  // stale.
  if (pendingRequest && *pendingRequest == result.request) return DeviceSessionRoleUpgradeResponseDisposition::current;
  return DeviceSessionRoleUpgradeResponseDisposition::stale;
}



QV_RECORD_JSON(DeviceSessionRoleUpgradeResult)

}  // namespace quorvex
