// What happens to the receiver's sessions when the application becomes
// inactive or moves to the background.
#pragma once

#include "core/devices/device_session.h"

namespace quorvex {

enum class ReceiverInactiveTransitionAction {
  preserveUnauthenticatedWaitingState,
  preserveSessionWithInputSuspended,
};

enum class ReceiverBackgroundTransitionAction {
  preserveActiveAudioOnlySession,
  stopAllSessions,
};

struct ReceiverLifecyclePolicy {
  // The caller passes the conditions under which the receiver holds more
  // than an unauthenticated waiting state; any one of them keeps the session
  // with input suspended.
  static ReceiverInactiveTransitionAction inactiveTransitionAction(bool hasAuthenticatedSession, bool isStreaming,
                                                                   bool holdsInputGrant);
  // Only an active session carrying program audio alone may go on in the
  // background, and only when audio is among the roles allowed there and
  // background audio is enabled.
  static ReceiverBackgroundTransitionAction backgroundTransitionAction(bool hasActiveSession,
                                                                       DeviceSessionRoles activeRoles,
                                                                       DeviceSessionRoles backgroundRoles,
                                                                       bool backgroundAudioEnabled);
};

}  // namespace quorvex
