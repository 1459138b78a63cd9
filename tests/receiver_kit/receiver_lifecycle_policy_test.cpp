// label: stream-kit
#include "receiver_kit/receiver_lifecycle_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Inactive = ReceiverInactiveTransitionAction;
using Background = ReceiverBackgroundTransitionAction;

TEST(ReceiverLifecyclePolicyInactive, AnySingleConditionKeepsTheSession) {
  struct Case {
    bool a, b, c;
    Inactive action;
  };
  // inactiveTransitionAction keeps the session with input suspended as soon as any one of its
  // three flags is true. Only when all three are false does it keep just the unauthenticated
  // waiting state.
  const std::vector<Case> cases = {
      {false, false, false, Inactive::preserveUnauthenticatedWaitingState},
      {true, false, false, Inactive::preserveSessionWithInputSuspended},
      {false, true, false, Inactive::preserveSessionWithInputSuspended},
      {false, false, true, Inactive::preserveSessionWithInputSuspended},
      {true, true, true, Inactive::preserveSessionWithInputSuspended},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReceiverLifecyclePolicy::inactiveTransitionAction(c.a, c.b, c.c), c.action)
        << c.a << c.b << c.c;
  }
}

TEST(ReceiverLifecyclePolicyBackground, OnlyAnAllowedAudioOnlySessionSurvives) {
  const DeviceSessionRoles audio = DeviceSessionRoles::programAudio;
  const DeviceSessionRoles display = DeviceSessionRoles::display;
  const DeviceSessionRoles both = DeviceSessionRoles::displayAndAudio;
  const DeviceSessionRoles none{};
  struct Case {
    const char* name;
    bool active;
    DeviceSessionRoles roles;
    DeviceSessionRoles allowed;
    bool enabled;
    Background action;
  };
  // Only one case keeps a session: it must be active, background audio must be enabled, the roles
  // must be exactly programAudio, and the allowed set must include programAudio. A larger allowed
  // set is fine, but any display role, no roles, or an extra unknown bit stops every session.
  const std::vector<Case> cases = {
      {"audio only, allowed and enabled", true, audio, audio, true, Background::preserveActiveAudioOnlySession},
      {"allowed set holding more than audio", true, audio, both, true, Background::preserveActiveAudioOnlySession},
      {"display plus audio", true, both, both, true, Background::stopAllSessions},
      {"display only", true, display, both, true, Background::stopAllSessions},
      {"no roles", true, none, both, true, Background::stopAllSessions},
      {"audio with an unknown bit", true, DeviceSessionRoles{0x12}, audio, true, Background::stopAllSessions},
      {"audio not allowed", true, audio, display, true, Background::stopAllSessions},
      {"background audio disabled", true, audio, audio, false, Background::stopAllSessions},
      {"no active session", false, audio, audio, true, Background::stopAllSessions},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReceiverLifecyclePolicy::backgroundTransitionAction(c.active, c.roles, c.allowed, c.enabled), c.action)
        << c.name;
  }
}

}  // namespace
}  // namespace quorvex
