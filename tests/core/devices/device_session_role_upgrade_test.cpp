// label: device-model
#include "core/devices/device_session_role_upgrade.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Plan = DeviceSessionModeTransitionPlan;
using P = DeviceSessionPreset;
using UpgradeFailure = DeviceSessionRoleUpgradeFailure;
using Disposition = DeviceSessionRoleUpgradeResponseDisposition;

// Fixed ids used by the default arguments of `request`, so requests built with defaults agree in
// session and receiver.
const Uuid kSessionID = *Uuid::parse("6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7");
const Uuid kOtherID = *Uuid::parse("99999999-2222-4333-8444-555555555555");
const DeviceID kReceiver{*Uuid::parse("11111111-2222-4333-8444-555555555555")};
// The other receiver reuses `kOtherID` as its raw value.
const DeviceID kOtherReceiver{kOtherID};

DeviceSessionRequest request(std::uint8_t raw, Uuid id = kSessionID, DeviceID receiver = kReceiver) {
  return {id, receiver, DeviceSessionRoles{raw}};
}

// Returns the error carried by a thrown `Failure<DeviceSessionError>`, or nullopt when the action
// returns normally.
std::optional<DeviceSessionError> errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<DeviceSessionError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Going from display (0x01) to display and audio can add the speaker in place, and asking for the
// current preset is `unchanged`. Every other move among the three display and audio presets needs
// a reconnect. A target of input controller or calibration sensor, or a current set that is not
// one of those three presets (0x00, 0x08, 0x13), gives `unavailable`.
TEST(DeviceSessionModeTransition, PlansBetweenTheDisplayAndAudioPresets) {
  struct Case {
    std::uint8_t current;
    P requested;
    Plan expected;
  };
  const Case cases[] = {
      {0x01, P::displayAndAudio, Plan::addSpeakerInPlace},
      {0x03, P::displayOnly, Plan::reconnectWithTrustedIdentity},
      {0x03, P::displayAndAudio, Plan::unchanged},
      {0x01, P::displayOnly, Plan::unchanged},
      {0x02, P::audioOnly, Plan::unchanged},
      {0x02, P::displayAndAudio, Plan::reconnectWithTrustedIdentity},
      {0x01, P::audioOnly, Plan::reconnectWithTrustedIdentity},
      {0x03, P::audioOnly, Plan::reconnectWithTrustedIdentity},
      {0x02, P::displayOnly, Plan::reconnectWithTrustedIdentity},
      {0x01, P::inputController, Plan::unavailable},
      {0x01, P::calibrationSensor, Plan::unavailable},
      {0x00, P::displayOnly, Plan::unavailable},
      {0x08, P::displayOnly, Plan::unavailable},
      {0x13, P::displayAndAudio, Plan::unavailable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceSessionModeTransitionPolicy::plan(DeviceSessionRoles{c.current}, c.requested), c.expected)
        << int(c.current) << " to " << caseName(c.requested);
  }
  // With a calibration sensor session (0x04) as the current roles, every preset is unavailable.
  for (P preset : json::allCases<P>()) {
    EXPECT_EQ(DeviceSessionModeTransitionPolicy::plan(DeviceSessionRoles{0x04}, preset), Plan::unavailable);
  }
}

// `evaluate` returns nullopt on acceptance. Support without audio (0x01) yields
// `unsupportedRoles`. Extra known supported bits (0x07) are fine, but an unknown bit (0x13, 0x10)
// yields `invalidTransition`, as does every other mismatch in roles, session, receiver or id.
TEST(DeviceSessionRoleUpgradeEvaluation, OnlyDisplayToDisplayAndAudioIsAccepted) {
  struct Case {
    const char* name;
    DeviceSessionRequest current;
    DeviceSessionRequest requested;
    std::uint8_t supported;
    std::optional<UpgradeFailure> expected;
  };
  const Case cases[] = {
      {"macOS support", request(0x01), request(0x03), 0x01, UpgradeFailure::unsupportedRoles},
      {"iPadOS support", request(0x01), request(0x03), 0x03, std::nullopt},
      {"iOS support", request(0x01), request(0x03), 0x07, std::nullopt},
      {"audio only requested", request(0x01), request(0x02), 0x01, UpgradeFailure::invalidTransition},
      {"already both", request(0x03), request(0x03), 0x03, UpgradeFailure::invalidTransition},
      {"other session", request(0x01), request(0x03, kOtherID), 0x03, UpgradeFailure::invalidTransition},
      {"other receiver", request(0x01), request(0x03, kSessionID, kOtherReceiver), 0x03,
       UpgradeFailure::invalidTransition},
      {"unknown supported bit", request(0x01), request(0x03), 0x13, UpgradeFailure::invalidTransition},
      {"supported 0x10", request(0x01), request(0x03), 0x10, UpgradeFailure::invalidTransition},
      {"zero requested id", request(0x01), request(0x03, allZeroUUID), 0x03, UpgradeFailure::invalidTransition},
      {"invalid current", request(0x01, kSessionID, DeviceID{allZeroUUID}), request(0x03), 0x03,
       UpgradeFailure::invalidTransition},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceSessionRoleUpgradePolicy::evaluate(c.current, c.requested, DeviceSessionRoles{c.supported}),
              c.expected)
        << c.name;
  }
}

// `validate` checks the request first: 0x05 with another receiver reports the sensor rule. It then
// checks the receiver, which reports before the missing failure. Last comes the flag, which
// requires a failure exactly when the result is not accepted.
TEST(DeviceSessionRoleUpgradeResultValidation, RequestThenReceiverThenFlag) {
  using E = DeviceSessionError;
  struct Case {
    const char* name;
    DeviceSessionRoleUpgradeResult result;
    std::optional<E> expected;
  };
  const Case cases[] = {
      {"accepted", {request(0x03), true, std::nullopt}, std::nullopt},
      {"refused", {request(0x03), false, UpgradeFailure::unsupportedRoles}, std::nullopt},
      {"refused without failure", {request(0x03), false, std::nullopt}, E::invalidTransition},
      {"accepted with failure", {request(0x03), true, UpgradeFailure::invalidTransition}, E::invalidTransition},
      {"other receiver", {request(0x03, kSessionID, kOtherReceiver), false, std::nullopt},
       E::roleUpgradeSessionMismatch},
      {"invalid request", {request(0x05, kSessionID, kOtherReceiver), false, std::nullopt},
       E::calibrationSensorMustBeDedicated},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { c.result.validate(kReceiver); }), c.expected) << c.name;
  }
}

// A result that fails validation, including against another receiver as in the final call, is
// `invalid`. A valid result is `current` only when a pending request equals its request in id and
// roles, and `stale` otherwise.
TEST(DeviceSessionRoleUpgradeResponse, CurrentOnlyForThePendingRequest) {
  const DeviceSessionRoleUpgradeResult valid{request(0x03), true, std::nullopt};
  const DeviceSessionRoleUpgradeResult invalid{request(0x03), true, UpgradeFailure::unsupportedRoles};
  struct Case {
    const char* name;
    const DeviceSessionRoleUpgradeResult* result;
    std::optional<DeviceSessionRequest> pending;
    Disposition expected;
  };
  const Case cases[] = {
      {"nothing pending", &valid, std::nullopt, Disposition::stale},
      {"pending differs in roles", &valid, request(0x01), Disposition::stale},
      {"pending differs in id", &valid, request(0x03, kOtherID), Disposition::stale},
      {"pending matches", &valid, request(0x03), Disposition::current},
      {"invalid result", &invalid, request(0x03), Disposition::invalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceSessionRoleUpgradeResponsePolicy::disposition(*c.result, kReceiver, c.pending), c.expected)
        << c.name;
  }
  EXPECT_EQ(DeviceSessionRoleUpgradeResponsePolicy::disposition(valid, kOtherReceiver, request(0x03)),
            Disposition::invalid);
}

// The `failure` key is written only when a failure is set, and the encoded text round-trips. An
// unknown failure name makes decoding throw, while a flag and failure that disagree decode without
// error and are left for `validate` to catch.
TEST(DeviceSessionRoleUpgradeResultJson, FailureKeyOnlyWhenRefused) {
  const DeviceSessionRoleUpgradeResult refused{request(0x03), false, UpgradeFailure::unsupportedRoles};
  const std::string text = json::encode(refused);
  EXPECT_EQ(text,
            R"({"accepted":false,"failure":"unsupportedRoles","request":{"id":"6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7",)"
            R"("receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},"roles":3}})");
  EXPECT_EQ(json::decode<DeviceSessionRoleUpgradeResult>(text), refused);

  const DeviceSessionRoleUpgradeResult accepted{request(0x03), true, std::nullopt};
  EXPECT_EQ(json::encode(accepted).find("failure"), std::string::npos);
  EXPECT_NE(accepted, refused);

  // Decoding does not check that the flag and the failure agree.
  const auto disagreeing = json::decode<DeviceSessionRoleUpgradeResult>(
      R"({"accepted":true,"failure":"invalidTransition","request":{"id":"6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7",)"
      R"("receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},"roles":3}})");
  EXPECT_TRUE(disagreeing.accepted);
  EXPECT_THROW(json::decode<DeviceSessionRoleUpgradeResult>(
                   R"({"accepted":false,"failure":"rejected","request":{"id":"6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7",)"
                   R"("receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},"roles":3}})"),
               Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
