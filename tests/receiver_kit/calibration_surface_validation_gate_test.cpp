// label: stream-kit
#include "receiver_kit/calibration_surface_validation_gate.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Tests CalibrationSurfaceValidationGate::shouldAccept. The gate weighs a validation message
// against the receiver's own view: the sender, the paired peer, its own ID, the completed session,
// whether it is streaming, the stream mode and its capabilities. It answers with a single bool.
// ReceiverState starts from a set of values that must be accepted, and each case changes exactly
// one of them, so every refusal can be traced to a single mismatch. The fixed UUIDs are all
// distinct, so each swap is a real difference.
const DeviceID host{*Uuid::parse("11111111-1111-4111-8111-111111111111")};
const DeviceID otherHost{*Uuid::parse("22222222-2222-4222-8222-222222222222")};
const DeviceID receiver{*Uuid::parse("33333333-3333-4333-8333-333333333333")};
const Uuid session = *Uuid::parse("44444444-4444-4444-8444-444444444444");
const Uuid challenge = *Uuid::parse("55555555-5555-4555-8555-555555555555");

// Everything the receiver holds when it should accept.
struct ReceiverState {
  CalibrationSurfaceValidation validation;
  DeviceID sender = host;
  std::optional<DeviceID> pairedPeer = host;
  DeviceID receiverID = receiver;
  std::optional<Uuid> completedSession = session;
  bool isStreaming = true;
  std::optional<DisplayMode> streamMode = DisplayMode{2560, 1440, 2.0, 60};
  ReceiverCapabilities capabilities{DevicePlatform::macOS, 2560, 1440, 120};

  // The validation is filled from the state's own session, receiver, stream mode and capabilities,
  // so those fields match at the start. The challenge is a different UUID.
  ReceiverState() { validation = {session, challenge, receiver, *streamMode, capabilities}; }

  bool accepted() const {
    return CalibrationSurfaceValidationGate::shouldAccept(validation, sender, pairedPeer, receiverID, completedSession,
                                                          isStreaming, streamMode, capabilities);
  }
};

// The cases show the following rules. The sender must be the paired peer. The validation must name
// this receiver and its completed session. The receiver must be streaming with a mode set. The
// display mode and capabilities must match in every field, down to logical scale, refresh rate,
// HDR and an optional field. The challenge ID is never compared.
TEST(CalibrationSurfaceValidationGateDecision, AcceptsOnlyWhenEveryConditionHolds) {
  struct Case {
    const char* name;
    std::function<void(ReceiverState&)> change;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"everything matches", [](ReceiverState&) {}, true},
      {"the challenge plays no part", [](ReceiverState& s) { s.validation.challengeID = allZeroUUID; }, true},
      {"no peer paired", [](ReceiverState& s) { s.pairedPeer.reset(); }, false},
      {"sent by another peer", [](ReceiverState& s) { s.sender = otherHost; }, false},
      {"addressed to another receiver", [](ReceiverState& s) { s.validation.receiverID = otherHost; }, false},
      {"no completed session", [](ReceiverState& s) { s.completedSession.reset(); }, false},
      {"another session", [](ReceiverState& s) { s.completedSession = challenge; }, false},
      {"not streaming", [](ReceiverState& s) { s.isStreaming = false; }, false},
      {"no stream mode", [](ReceiverState& s) { s.streamMode.reset(); }, false},
      {"mode differs only in logical scale", [](ReceiverState& s) { s.validation.displayMode.logicalScale = 1.0; },
       false},
      {"mode differs in refresh rate", [](ReceiverState& s) { s.streamMode->refreshRate = 30; }, false},
      {"capabilities differ in HDR", [](ReceiverState& s) { s.validation.capabilities.supportsHDR = true; }, false},
      {"capabilities differ in an optional field",
       [](ReceiverState& s) { s.capabilities.maximumStreamPixelDimension = 2560; }, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh ReceiverState, so no change carries over into the next case.
    ReceiverState state;
    c.change(state);
    EXPECT_EQ(state.accepted(), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
