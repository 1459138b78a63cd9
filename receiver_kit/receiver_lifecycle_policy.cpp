// The receiver's inactive and background decisions.
#include "receiver_kit/receiver_lifecycle_policy.h"

namespace quorvex {

ReceiverInactiveTransitionAction ReceiverLifecyclePolicy::inactiveTransitionAction(bool hasAuthenticatedSession,
                                                                                   bool isStreaming,
                                                                                   bool holdsInputGrant) {
  // Only when all three flags are false does the receiver keep its unauthenticated waiting state;
  // for example (false, true, false) still preserves the session.
  return hasAuthenticatedSession || isStreaming || holdsInputGrant
             ? ReceiverInactiveTransitionAction::preserveSessionWithInputSuspended
             : ReceiverInactiveTransitionAction::preserveUnauthenticatedWaitingState;
}

ReceiverBackgroundTransitionAction ReceiverLifecyclePolicy::backgroundTransitionAction(
    bool hasActiveSession, DeviceSessionRoles activeRoles, DeviceSessionRoles backgroundRoles,
    bool backgroundAudioEnabled) {
  // Without an active session, the roles and the audio setting are never consulted.
  if (!hasActiveSession) return ReceiverBackgroundTransitionAction::stopAllSessions;
  // Equality, not containment: active roles of program audio plus any other role fail here and
  // fall through to stopping every session.
  if (activeRoles == DeviceSessionRoles::programAudio && backgroundRoles.contains(DeviceSessionRoles::programAudio) &&
      backgroundAudioEnabled) {
    return ReceiverBackgroundTransitionAction::preserveActiveAudioOnlySession;
  }
  // Also reached when background audio is disabled.
  return ReceiverBackgroundTransitionAction::stopAllSessions;
}

}  // namespace quorvex
