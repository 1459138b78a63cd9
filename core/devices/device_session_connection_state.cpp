/*
 * Tracks one device session's negotiated roles, ready roles and connection phase, which change
 * only through the member operations. Each operation checks its arguments, then asks the
 * allowedInPhase table whether the current phase permits it, and only then changes fields. settle
 * picks ready or configuring from whether readyRoles equals activeRoles. applySupportedRoles
 * narrows activeRoles to what the receiver supports, upgrade widens them, and markRoleReady and
 * markRoleFailed move roles in and out of readyRoles. Two policy functions read a state without
 * changing it, one to allow display-only continuation and one to decide whether program audio
 * starts.
 */
#include "core/devices/device_session_connection_state.h"

#include "core/codec/json_codec.h"

#include <array>
#include <cstddef>

namespace quorvex {

namespace {

using Phase = DeviceSessionConnectionPhase;

// Each enumerator indexes a column of allowedInPhase, so their order must match the table's
// columns, and operationCount sizes each row.
enum Operation : std::size_t {
  beginConfiguringOperation,
  applySupportedRolesOperation,
  upgradeOperation,
  markRoleReadyOperation,
  markRoleFailedOperation,
  beginReconnectingOperation,
  beginStoppingOperation,
  finishStoppingOperation,
  operationCount,
};

// Which operation each phase allows, rows in phase order. The operations
// check their arguments first where they say so; this table decides next.
constexpr std::array<std::array<bool, operationCount>, 8> allowedInPhase{{
    //  begin  apply  upgr   ready  fail   recon  stop   finish
    {true, true, false, true, true, false, true, false},      // authenticated
    {false, true, true, true, true, false, true, false},      // configuring
    {false, true, true, true, true, false, true, false},      // ready
    {false, true, true, true, true, true, true, false},       // degraded
    {true, false, false, true, true, false, true, false},     // reconnecting
    {false, false, false, false, false, false, true, true},   // stopping
    {false, false, false, false, false, false, false, false}, // stopped
    {false, false, false, false, true, true, true, false},    // failed
}};

// The row index is the phase's underlying value, so the table relies on
// DeviceSessionConnectionPhase keeping its declared order. A false cell throws invalidTransition;
// for example, finishStopping from ready.
void requireAllowed(Phase phase, Operation operation) {
  if (!allowedInPhase[static_cast<std::size_t>(phase)][operation]) fail(DeviceSessionError::invalidTransition);
}

}  // namespace

DeviceSessionConnectionState::DeviceSessionConnectionState(const DeviceSessionRequest& sessionRequest)
    : request(sessionRequest), activeRoles(sessionRequest.roles) {
  // Runs after the members are initialised; if it throws, no object is constructed.
  sessionRequest.validate();
}

void DeviceSessionConnectionState::settle() {
  // Example: with activeRoles display and audio and only display ready, the phase is configuring;
  // once audio is ready too, it is ready. Callers from degraded or reconnecting also land here.
  phase = readyRoles == activeRoles ? Phase::ready : Phase::configuring;
}

void DeviceSessionConnectionState::beginConfiguring() {
  requireAllowed(phase, beginConfiguringOperation);
  phase = Phase::configuring;
  // Clears a failure left from reconnecting, the other phase that allows this call.
  failure.reset();
}

void DeviceSessionConnectionState::validateSupportedRoles(DeviceSessionRoles supportedRoles) {
  if (!supportedRoles.containsOnlyKnownRoles()) fail(DeviceSessionError::unknownRoles);
}

void DeviceSessionConnectionState::applySupportedRoles(DeviceSessionRoles supportedRoles) {
  validateSupportedRoles(supportedRoles);
  requireAllowed(phase, applySupportedRolesOperation);
  // Only requested roles survive. A request for display and audio against a receiver supporting
  // only display leaves display.
  const DeviceSessionRoles negotiated = request.roles.intersection(supportedRoles);
  if (negotiated.isEmpty()) {
    phase = Phase::failed;
    failure = DeviceSessionConnectionFailure::unsupportedRoles;
    fail(DeviceSessionError::noSupportedRoles);
  }
  activeRoles = negotiated;
  // Drops ready roles that are no longer negotiated, which keeps readyRoles within activeRoles.
  readyRoles = readyRoles.intersection(negotiated);
  settle();
  failure.reset();
}

void DeviceSessionConnectionState::upgrade(const DeviceSessionRequest& newRequest, DeviceSessionRoles supportedRoles) {
  newRequest.validate();
  validateSupportedRoles(supportedRoles);
  requireAllowed(phase, upgradeOperation);
  if (newRequest.id != request.id) fail(DeviceSessionError::roleUpgradeSessionMismatch);
  if (newRequest.receiverID != request.receiverID) fail(DeviceSessionError::roleUpgradeSessionMismatch);
  // Only a strict superset is accepted: equal roles and any dropped role are both refused.
  if (newRequest.roles == request.roles || !newRequest.roles.contains(request.roles)) {
    fail(DeviceSessionError::roleUpgradeMustOnlyAddRoles);
  }
  if (!supportedRoles.contains(newRequest.roles)) fail(DeviceSessionError::noSupportedRoles);
  // activeRoles may be narrower than the old request's roles after applySupportedRoles, and the
  // new roles must still cover them.
  if (!newRequest.roles.contains(activeRoles)) fail(DeviceSessionError::noSupportedRoles);
  request = newRequest;
  activeRoles = newRequest.roles;
  // Ready roles are kept. The added roles were never in readyRoles, so settle always lands on
  // configuring here.
  readyRoles = readyRoles.intersection(newRequest.roles);
  settle();
  failure.reset();
}

void DeviceSessionConnectionState::markRoleReady(DeviceSessionRoles roles) {
  DeviceSessionRequest::validateRoles(roles);
  requireAllowed(phase, markRoleReadyOperation);
  if (!activeRoles.contains(roles)) fail(DeviceSessionError::roleWasNotNegotiated);
  readyRoles.formUnion(roles);
  settle();
  failure.reset();
}

void DeviceSessionConnectionState::markRoleFailed(DeviceSessionRoles roles, DeviceSessionConnectionFailure reason) {
  DeviceSessionRequest::validateRoles(roles);
  // Unlike markRoleReady, the roles are checked before the phase.
  if (!activeRoles.contains(roles)) fail(DeviceSessionError::roleWasNotNegotiated);
  requireAllowed(phase, markRoleFailedOperation);
  // With display and audio ready, an audio failure leaves display, and the phase becomes degraded.
  // A later display failure empties readyRoles, and the phase becomes failed.
  readyRoles.subtract(roles);
  failure = reason;
  phase = readyRoles.isEmpty() ? Phase::failed : Phase::degraded;
}

void DeviceSessionConnectionState::beginReconnecting() {
  requireAllowed(phase, beginReconnectingOperation);
  // Every role must be prepared again; markRoleReady or beginConfiguring leads out of
  // reconnecting.
  readyRoles = {};
  phase = Phase::reconnecting;
  failure = DeviceSessionConnectionFailure::connectionLost;
}

void DeviceSessionConnectionState::beginStopping() {
  requireAllowed(phase, beginStoppingOperation);
  // readyRoles and failure are kept until finishStopping clears them.
  phase = Phase::stopping;
}

void DeviceSessionConnectionState::finishStopping() {
  requireAllowed(phase, finishStoppingOperation);
  readyRoles = {};
  phase = Phase::stopped;
  failure.reset();
}

bool DeviceSessionRolePreparationRecoveryPolicy::canContinueWithDisplayOnly(const DeviceSessionConnectionState& state) {
  // True only for a degraded session that negotiated both display and audio, has display but not
  // audio ready, and records the audio transport as unavailable.
  return state.activeRoles.contains(DeviceSessionRoles::displayAndAudio) &&
         state.readyRoles.intersection(DeviceSessionRoles::displayAndAudio) == DeviceSessionRoles::display &&
         state.phase == Phase::degraded &&
         state.failure == DeviceSessionConnectionFailure::audioTransportUnavailable;
}

AudioOnlyProgramAudioStartAction AudioOnlyProgramAudioStartPolicy::action(const DeviceSessionConnectionState& state,
                                                                          bool firstStartCondition,
                                                                          bool secondStartCondition,
                                                                          bool inhibitingCondition) {
  // The session must have negotiated and readied program audio alone and be in the ready phase;
  // the three caller flags then decide.
  const bool start = !inhibitingCondition && state.activeRoles == DeviceSessionRoles::programAudio &&
                     state.readyRoles == DeviceSessionRoles::programAudio && state.phase == Phase::ready &&
                     firstStartCondition && secondStartCondition;
  return start ? AudioOnlyProgramAudioStartAction::start : AudioOnlyProgramAudioStartAction::none;
}



QV_RECORD_JSON(DeviceSessionConnectionState)

}  // namespace quorvex
