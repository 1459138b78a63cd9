// label: device-model
#include "core/devices/device_session_connection_state.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Phase = DeviceSessionConnectionPhase;
using Reason = DeviceSessionConnectionFailure;
using E = DeviceSessionError;

// These fixed ids are used by every request built through `request`, so two requests built here
// differ only in their roles.
const Uuid kSessionID = *Uuid::parse("6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7");
const DeviceID kReceiver{*Uuid::parse("11111111-2222-4333-8444-555555555555")};

// Wraps a raw bit mask without validating it, so tests can pass unknown bits such as 0x10 and
// reach the argument checks in the state machine.
DeviceSessionRoles roles(std::uint8_t raw) { return DeviceSessionRoles{raw}; }
// Builds a request with the fixed session and receiver ids, so `request(0x03)` asks for display
// (0x01) and program audio (0x02).
DeviceSessionRequest request(std::uint8_t raw) { return {kSessionID, kReceiver, roles(raw)}; }

// Returns the `DeviceSessionError` carried by a thrown `Failure<E>`, or nullopt when the action
// returns normally. Any other exception type is not caught and fails the test.
std::optional<E> errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Assigns the fields directly, bypassing the constructor's validation and the transitions, so a
// test can start from any phase with any role sets. The default failure of `invalidState` lets the
// tests tell whether an operation clears, replaces or keeps the failure.
DeviceSessionConnectionState stateIn(Phase phase, std::uint8_t requested, std::uint8_t active, std::uint8_t ready,
                                     std::optional<Reason> failure = Reason::invalidState) {
  DeviceSessionConnectionState state;
  state.request = request(requested);
  state.activeRoles = roles(active);
  state.readyRoles = roles(ready);
  state.phase = phase;
  state.failure = failure;
  return state;
}

// The enumerator values index both `kOperationNames` and `Row::results`, so all three must stay in
// the same order.
enum Operation {
  beginConfiguring,
  applySupportedRoles,
  upgrade,
  markRoleReady,
  markRoleFailed,
  beginReconnecting,
  beginStopping,
  finishStopping,
};
const char* const kOperationNames[] = {"beginConfiguring", "applySupportedRoles", "upgrade",       "markRoleReady",
                                       "markRoleFailed",   "beginReconnecting",   "beginStopping", "finishStopping"};

// Valid arguments, so that only the phase decides. A display-and-audio
// session with display ready, except for upgrade, which needs a display
// session to grow:
//   applySupportedRoles(0x03)         -> settles to configuring (audio not ready)
//   upgrade(0x01 -> 0x03, supported 0x03)
//   markRoleReady(0x02)               -> settles to ready
//   markRoleFailed(0x02)              -> display still ready: degraded
void run(Operation operation, DeviceSessionConnectionState& state) {
  // Each case returns the void result of the member call, and the arguments are fixed as listed in
  // the comment above.
  switch (operation) {
    case beginConfiguring:
      return state.beginConfiguring();
    case applySupportedRoles:
      return state.applySupportedRoles(roles(0x03));
    case upgrade:
      return state.upgrade(request(0x03), roles(0x03));
    case markRoleReady:
      return state.markRoleReady(roles(0x02));
    case markRoleFailed:
      return state.markRoleFailed(roles(0x02), Reason::audioTransportUnavailable);
    case beginReconnecting:
      return state.beginReconnecting();
    case beginStopping:
      return state.beginStopping();
    case finishStopping:
      return state.finishStopping();
  }
}

// For upgrade, the base state has display requested, active and ready (0x01), so `request(0x03)`
// only adds audio. Every other operation starts from display and audio requested and active, with
// only display ready (0x03, 0x03, 0x01).
DeviceSessionConnectionState baseState(Phase phase, Operation operation) {
  return operation == upgrade ? stateIn(phase, 0x01, 0x01, 0x01) : stateIn(phase, 0x03, 0x03, 0x01);
}

// The whole machine: the phase each operation leads to with the arguments
// above, or nullopt where the phase refuses it with invalidTransition.
constexpr std::nullopt_t no = std::nullopt;
// Holds one phase and, for each `Operation` in enum order, the phase expected afterwards, or
// nullopt for a refusal.
struct Row {
  Phase phase;
  std::array<std::optional<Phase>, 8> results;
};
// Reading along a row: `failed` accepts only markRoleFailed, beginReconnecting and beginStopping.
// `stopped` refuses every operation. `stopping` accepts beginStopping again and stays in stopping.
const Row kMachine[] = {
    //                       beginConf          applySupported     upgrade            markReady      markFailed
    //                       beginReconn        beginStopping      finishStopping
    {Phase::authenticated, {Phase::configuring, Phase::configuring, no, Phase::ready, Phase::degraded, no,
                            Phase::stopping, no}},
    {Phase::configuring, {no, Phase::configuring, Phase::configuring, Phase::ready, Phase::degraded, no,
                          Phase::stopping, no}},
    {Phase::ready, {no, Phase::configuring, Phase::configuring, Phase::ready, Phase::degraded, no, Phase::stopping,
                    no}},
    {Phase::degraded, {no, Phase::configuring, Phase::configuring, Phase::ready, Phase::degraded,
                       Phase::reconnecting, Phase::stopping, no}},
    {Phase::reconnecting, {Phase::configuring, no, no, Phase::ready, Phase::degraded, no, Phase::stopping, no}},
    {Phase::stopping, {no, no, no, no, no, no, Phase::stopping, Phase::stopped}},
    {Phase::stopped, {no, no, no, no, no, no, no, no}},
    {Phase::failed, {no, no, no, no, Phase::degraded, Phase::reconnecting, Phase::stopping, no}},
};

TEST(DeviceSessionConnectionMachine, EveryPhaseAndOperationCell) {
  // Comparing the row count with the number of `Phase` cases makes adding a phase without a row
  // fail here. It counts rows only, so it does not prove that each phase appears once.
  ASSERT_EQ(std::size(kMachine), json::allCases<Phase>().size());
  for (const Row& row : kMachine) {
    for (int op = beginConfiguring; op <= finishStopping; ++op) {
      const auto operation = static_cast<Operation>(op);
      const std::string cell = std::string(caseName(row.phase)) + " x " + kOperationNames[op];
      // The copy in `before` lets a refused call be checked for having no side effect.
      DeviceSessionConnectionState state = baseState(row.phase, operation);
      const DeviceSessionConnectionState before = state;
      const std::optional<E> error = errorOf([&] { run(operation, state); });
      // A refused cell must raise `invalidTransition` and leave every field equal to the copy
      // taken before the call.
      if (!row.results[op]) {
        EXPECT_EQ(error, E::invalidTransition) << cell;
        EXPECT_EQ(state, before) << cell;
        continue;
      }
      // This is an `ASSERT`, so an unexpected error in any cell ends the whole test at that cell.
      // After an accepted call, the role invariants must hold: active roles are within the
      // requested roles, and ready roles are within the active roles.
      ASSERT_EQ(error, std::nullopt) << cell;
      EXPECT_EQ(state.phase, *row.results[op]) << cell;
      EXPECT_TRUE(state.activeRoles.isSubset(state.request.roles)) << cell;
      EXPECT_TRUE(state.readyRoles.isSubset(state.activeRoles)) << cell;
    }
  }
}

TEST(DeviceSessionConnectionMachine, FailureIsClearedSetOrKeptPerOperation) {
  struct Case {
    Operation operation;
    Phase phase;
    std::optional<Reason> failureAfter;
  };
  // For the operations that are not listed as clearing, `markRoleFailed` records the given reason,
  // `beginReconnecting` sets `connectionLost`, and `beginStopping` keeps the `invalidState` that
  // `stateIn` put there.
  const Case cases[] = {
      {beginConfiguring, Phase::authenticated, std::nullopt},
      {applySupportedRoles, Phase::ready, std::nullopt},
      {upgrade, Phase::ready, std::nullopt},
      {markRoleReady, Phase::configuring, std::nullopt},
      {markRoleFailed, Phase::ready, Reason::audioTransportUnavailable},
      {beginReconnecting, Phase::degraded, Reason::connectionLost},
      {beginStopping, Phase::degraded, Reason::invalidState},
      {finishStopping, Phase::stopping, std::nullopt},
  };
  for (const Case& c : cases) {
    DeviceSessionConnectionState state = baseState(c.phase, c.operation);
    run(c.operation, state);
    EXPECT_EQ(state.failure, c.failureAfter) << kOperationNames[c.operation];
  }
}

// For every phase, including `stopped` and `failed`, bad arguments must produce their argument
// error and not `invalidTransition`.
TEST(DeviceSessionConnectionMachine, ArgumentsAreCheckedBeforeThePhaseWhereTheOperationSaysSo) {
  for (Phase phase : json::allCases<Phase>()) {
    const std::string name(caseName(phase));
    // Requested roles are 0x03 but only display (0x01) is active and ready, so audio was asked for
    // but not negotiated.
    DeviceSessionConnectionState state = stateIn(phase, 0x03, 0x01, 0x01);
    const DeviceSessionConnectionState before = state;
    // 0x10 lies outside `DeviceSessionRoles::all` (0x0F).
    EXPECT_EQ(errorOf([&] { state.applySupportedRoles(roles(0x10)); }), E::unknownRoles) << name;
    // The static validator on its own reports the same error.
    EXPECT_EQ(errorOf([&] { DeviceSessionConnectionState::validateSupportedRoles(roles(0x10)); }), E::unknownRoles);
    // 0x07 combines the calibration sensor bit (0x04) with other roles, so the request itself is
    // invalid.
    EXPECT_EQ(errorOf([&] { state.upgrade(request(0x07), roles(0x07)); }), E::calibrationSensorMustBeDedicated)
        << name;
    // The request is valid here, but the supported set carries the unknown bit 0x10, which shows
    // the supported roles are validated too.
    EXPECT_EQ(errorOf([&] { state.upgrade(request(0x03), roles(0x13)); }), E::unknownRoles) << name;
    // 0x05 is display plus the calibration sensor.
    EXPECT_EQ(errorOf([&] { state.markRoleReady(roles(0x05)); }), E::calibrationSensorMustBeDedicated) << name;
    EXPECT_EQ(errorOf([&] { state.markRoleFailed(roles(0x00), Reason::invalidState); }), E::emptyRoles) << name;
    // markRoleFailed checks the negotiated roles before the phase ...
    EXPECT_EQ(errorOf([&] { state.markRoleFailed(roles(0x02), Reason::invalidState); }), E::roleWasNotNegotiated)
        << name;
    // None of the refused calls above may have changed any field.
    EXPECT_EQ(state, before) << name;
  }
  // ... and markRoleReady after it.
  DeviceSessionConnectionState stopped = stateIn(Phase::stopped, 0x03, 0x01, 0x00);
  EXPECT_EQ(errorOf([&] { stopped.markRoleReady(roles(0x02)); }), E::invalidTransition);
  DeviceSessionConnectionState configuring = stateIn(Phase::configuring, 0x03, 0x01, 0x00);
  EXPECT_EQ(errorOf([&] { configuring.markRoleReady(roles(0x02)); }), E::roleWasNotNegotiated);
}

// A supported set of 0x04 shares no bit with the requested 0x03. The call still throws
// `noSupportedRoles`, but it first moves the state to `failed` with `unsupportedRoles`, keeping
// the active and ready roles untouched.
TEST(DeviceSessionConnectionMachine, NoSupportedRoleLeavesTheStateFailedAndStillThrows) {
  for (Phase phase : {Phase::authenticated, Phase::configuring, Phase::ready, Phase::degraded}) {
    DeviceSessionConnectionState state = stateIn(phase, 0x03, 0x03, 0x01);
    EXPECT_EQ(errorOf([&] { state.applySupportedRoles(roles(0x04)); }), E::noSupportedRoles);
    EXPECT_EQ(state.phase, Phase::failed);
    EXPECT_EQ(state.failure, Reason::unsupportedRoles);
    EXPECT_EQ(state.activeRoles, roles(0x03));
    EXPECT_EQ(state.readyRoles, roles(0x01));
  }
  // Built through the constructor, so it starts in `authenticated`. Audio-only support (0x02) has
  // no overlap with a display-only request (0x01).
  DeviceSessionConnectionState display(request(0x01));
  EXPECT_EQ(errorOf([&] { display.applySupportedRoles(roles(0x02)); }), E::noSupportedRoles);
  EXPECT_EQ(display.phase, Phase::failed);
  EXPECT_EQ(display.failure, Reason::unsupportedRoles);
}

// The construction with `request(0x0C)` requests both dedicated roles, and the sensor rule reports
// first. A valid construction starts with active roles equal to the requested roles, no ready
// roles, `authenticated` phase and no failure.
TEST(DeviceSessionConnectionLifecycle, ConstructionValidatesTheRequest) {
  EXPECT_EQ(errorOf([] { DeviceSessionConnectionState state(request(0x0C)); }), E::calibrationSensorMustBeDedicated);
  EXPECT_EQ(errorOf([] { DeviceSessionConnectionState state({allZeroUUID, kReceiver, roles(1)}); }),
            E::invalidRequestID);
  const DeviceSessionConnectionState state(request(0x03));
  EXPECT_EQ(state.activeRoles, roles(0x03));
  EXPECT_TRUE(state.readyRoles.isEmpty());
  EXPECT_EQ(state.phase, Phase::authenticated);
  EXPECT_EQ(state.failure, std::nullopt);
}

// Requested 0x03 intersected with supported 0x01 leaves display as the only active role, so the
// phase stays `configuring` until display is ready. Once every active role is ready, the phase
// becomes `ready`.
TEST(DeviceSessionConnectionLifecycle, DisplayAndAudioOnADisplayOnlyReceiver) {
  DeviceSessionConnectionState state(request(0x03));
  state.beginConfiguring();
  state.applySupportedRoles(roles(0x01));
  EXPECT_EQ(state.activeRoles, roles(0x01));
  EXPECT_EQ(state.phase, Phase::configuring);
  EXPECT_EQ(errorOf([&] { state.markRoleReady(roles(0x02)); }), E::roleWasNotNegotiated);
  state.markRoleReady(roles(0x01));
  EXPECT_EQ(state.phase, Phase::ready);
}

// Marking every active role ready goes straight to `ready`, even from `authenticated`. From
// `reconnecting`, marking only display out of 0x03 lands in `configuring` and clears the
// `invalidState` failure.
TEST(DeviceSessionConnectionLifecycle, MarkingBothRolesAtOnceAndFromEarlyPhases) {
  DeviceSessionConnectionState state(request(0x03));
  state.markRoleReady(roles(0x03));
  EXPECT_EQ(state.phase, Phase::ready);

  DeviceSessionConnectionState reconnecting = stateIn(Phase::reconnecting, 0x03, 0x03, 0x00);
  reconnecting.markRoleReady(roles(0x01));
  EXPECT_EQ(reconnecting.phase, Phase::configuring);
  EXPECT_EQ(reconnecting.failure, std::nullopt);
}

// Failing audio after both roles were ready leaves display ready and the phase `degraded`.
// Display-only continuation is allowed only when the reason is `audioTransportUnavailable`.
TEST(DeviceSessionConnectionLifecycle, AudioFailureLetsTheDisplayGoOn) {
  struct Case {
    Reason reason;
    bool canContinue;
  };
  for (const Case& c : {Case{Reason::audioTransportUnavailable, true}, Case{Reason::videoTransportUnavailable, false}}) {
    DeviceSessionConnectionState state(request(0x03));
    state.beginConfiguring();
    state.applySupportedRoles(roles(0x03));
    state.markRoleReady(roles(0x03));
    state.markRoleFailed(roles(0x02), c.reason);
    EXPECT_EQ(state.phase, Phase::degraded);
    EXPECT_EQ(state.readyRoles, roles(0x01));
    EXPECT_EQ(DeviceSessionRolePreparationRecoveryPolicy::canContinueWithDisplayOnly(state), c.canContinue);
  }
}

// The good state is degraded, with 0x03 active, display ready and an audio transport failure. Each
// variant breaks one condition (audio not active, audio ready, phase not degraded, no failure),
// and each must make the policy return false.
TEST(DeviceSessionConnectionLifecycle, DisplayOnlyContinuationNeedsEveryCondition) {
  const DeviceSessionConnectionState good = stateIn(Phase::degraded, 0x03, 0x03, 0x01, Reason::audioTransportUnavailable);
  ASSERT_TRUE(DeviceSessionRolePreparationRecoveryPolicy::canContinueWithDisplayOnly(good));
  std::vector<DeviceSessionConnectionState> variants(4, good);
  variants[0].activeRoles = roles(0x01);
  variants[1].readyRoles = roles(0x03);
  variants[2].phase = Phase::ready;
  variants[3].failure = std::nullopt;
  for (const auto& state : variants) {
    EXPECT_FALSE(DeviceSessionRolePreparationRecoveryPolicy::canContinueWithDisplayOnly(state)) << json::encode(state);
  }
}

// When display is the only ready role and it fails, the session goes to `failed` with that reason
// and keeps its active roles. From `failed` with both roles ready, failing audio leaves display
// ready and gives `degraded`. In `stopped`, the negotiated-role check fires before the phase
// check.
TEST(DeviceSessionConnectionLifecycle, LastReadyRoleFailingFailsTheSessionAndAnotherReadyRoleDegradesIt) {
  DeviceSessionConnectionState state = stateIn(Phase::ready, 0x01, 0x01, 0x01, std::nullopt);
  state.markRoleFailed(roles(0x01), Reason::videoTransportUnavailable);
  EXPECT_EQ(state.phase, Phase::failed);
  EXPECT_EQ(state.failure, Reason::videoTransportUnavailable);
  EXPECT_EQ(state.activeRoles, roles(0x01));

  DeviceSessionConnectionState failedWithReadyRole = stateIn(Phase::failed, 0x03, 0x03, 0x03);
  failedWithReadyRole.markRoleFailed(roles(0x02), Reason::audioTransportUnavailable);
  EXPECT_EQ(failedWithReadyRole.phase, Phase::degraded);

  DeviceSessionConnectionState stopped = stateIn(Phase::stopped, 0x03, 0x01, 0x00);
  EXPECT_EQ(errorOf([&] { stopped.markRoleFailed(roles(0x02), Reason::invalidState); }), E::roleWasNotNegotiated);
}

// From `degraded`, reconnecting empties the ready roles, keeps the active roles and sets
// `connectionLost`. `beginConfiguring` then clears the failure. Stopping can be begun twice.
// `finishStopping` ends in `stopped` with no ready roles, after which stopping again is refused.
TEST(DeviceSessionConnectionLifecycle, ReconnectingAndStopping) {
  DeviceSessionConnectionState ready = stateIn(Phase::ready, 0x03, 0x03, 0x03, std::nullopt);
  EXPECT_EQ(errorOf([&] { ready.beginReconnecting(); }), E::invalidTransition);
  EXPECT_EQ(errorOf([&] { ready.finishStopping(); }), E::invalidTransition);

  DeviceSessionConnectionState degraded = stateIn(Phase::degraded, 0x03, 0x03, 0x01);
  degraded.beginReconnecting();
  EXPECT_TRUE(degraded.readyRoles.isEmpty());
  EXPECT_EQ(degraded.activeRoles, roles(0x03));
  EXPECT_EQ(degraded.failure, Reason::connectionLost);
  degraded.beginConfiguring();
  EXPECT_EQ(degraded.failure, std::nullopt);

  degraded.beginStopping();
  degraded.beginStopping();
  EXPECT_EQ(degraded.phase, Phase::stopping);
  degraded.finishStopping();
  EXPECT_EQ(degraded.phase, Phase::stopped);
  EXPECT_TRUE(degraded.readyRoles.isEmpty());
  EXPECT_EQ(errorOf([&] { degraded.beginStopping(); }), E::invalidTransition);
}

// Every refusal must leave the state equal to its starting copy. The last case shows the phase is
// checked before the session match: a stopped state with another session's request gets
// `invalidTransition`, not `roleUpgradeSessionMismatch`.
TEST(DeviceSessionConnectionUpgrade, RefusalsInCheckOrder) {
  const auto otherSession = DeviceSessionRequest{*Uuid::parse("99999999-2222-4333-8444-555555555555"), kReceiver,
                                                 roles(0x03)};
  const auto otherReceiver = DeviceSessionRequest{kSessionID, DeviceID{*Uuid::parse("99999999-2222-4333-8444-555555555555")},
                                                  roles(0x03)};
  struct Case {
    const char* name;
    DeviceSessionConnectionState state;
    DeviceSessionRequest newRequest;
    std::uint8_t supported;
    E expected;
  };
  const Case cases[] = {
      {"same request", stateIn(Phase::ready, 0x01, 0x01, 0x01), request(0x01), 0x03, E::roleUpgradeMustOnlyAddRoles},
      {"drops a role", stateIn(Phase::ready, 0x03, 0x03, 0x01), request(0x01), 0x03, E::roleUpgradeMustOnlyAddRoles},
      {"other session", stateIn(Phase::ready, 0x01, 0x01, 0x01), otherSession, 0x03, E::roleUpgradeSessionMismatch},
      {"other receiver", stateIn(Phase::ready, 0x01, 0x01, 0x01), otherReceiver, 0x03, E::roleUpgradeSessionMismatch},
      {"unsupported", stateIn(Phase::ready, 0x01, 0x01, 0x01), request(0x03), 0x01, E::noSupportedRoles},
      {"invalid request first", stateIn(Phase::ready, 0x01, 0x01, 0x01), request(0x07), 0x07,
       E::calibrationSensorMustBeDedicated},
      {"from authenticated", stateIn(Phase::authenticated, 0x01, 0x01, 0x00), request(0x03), 0x03,
       E::invalidTransition},
      {"phase before session", stateIn(Phase::stopped, 0x01, 0x01, 0x00), otherSession, 0x03, E::invalidTransition},
  };
  for (const Case& c : cases) {
    DeviceSessionConnectionState state = c.state;
    EXPECT_EQ(errorOf([&] { state.upgrade(c.newRequest, roles(c.supported)); }), c.expected) << c.name;
    EXPECT_EQ(state, c.state) << c.name;
  }
}

// The request is replaced and active roles grow to 0x03 while display stays ready. Audio is not
// ready yet, so the phase falls back to `configuring`.
TEST(DeviceSessionConnectionUpgrade, AcceptedUpgradeKeepsDisplayReadyAndConfiguresAudio) {
  DeviceSessionConnectionState state = stateIn(Phase::ready, 0x01, 0x01, 0x01, std::nullopt);
  state.upgrade(request(0x03), roles(0x03));
  EXPECT_EQ(state.request, request(0x03));
  EXPECT_EQ(state.activeRoles, roles(0x03));
  EXPECT_EQ(state.readyRoles, roles(0x01));
  EXPECT_EQ(state.phase, Phase::configuring);
}

// `start` is expected only for a `ready` session whose roles are audio only (0x02), with both bool
// flags true and `inhibited` false. Changing any one of these gives `none`.
TEST(AudioOnlyProgramAudioStart, StartsOnlyAReadyAudioOnlySession) {
  using A = AudioOnlyProgramAudioStartAction;
  const DeviceSessionConnectionState audio = stateIn(Phase::ready, 0x02, 0x02, 0x02, std::nullopt);
  const DeviceSessionConnectionState both = stateIn(Phase::ready, 0x03, 0x03, 0x03, std::nullopt);
  const DeviceSessionConnectionState configuring = stateIn(Phase::configuring, 0x02, 0x02, 0x00, std::nullopt);
  struct Case {
    const DeviceSessionConnectionState* state;
    bool first, second, inhibited;
    A expected;
  };
  const Case cases[] = {
      {&audio, true, true, false, A::start},   {&audio, true, true, true, A::none},
      {&audio, false, true, false, A::none},   {&audio, true, false, false, A::none},
      {&both, true, true, false, A::none},     {&configuring, true, true, false, A::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioOnlyProgramAudioStartPolicy::action(*c.state, c.first, c.second, c.inhibited), c.expected)
        << json::encode(*c.state) << c.first << c.second << c.inhibited;
  }
}

// A fresh state encodes with alphabetically ordered keys, roles as integers, the phase as its case
// name, and no `failure` key. A set failure is written, round-trips through decode, and takes part
// in equality. Phase names are matched case-sensitively, so `"Ready"` is rejected.
TEST(DeviceSessionConnectionJson, FreshStateHasNoFailureKeyAndRoundTrips) {
  const DeviceSessionConnectionState fresh(request(0x03));
  EXPECT_EQ(json::encode(fresh),
            R"({"activeRoles":3,"phase":"authenticated","readyRoles":0,"request":{"id":"6F1C2B3A-0D4E-4F50-8A61-)"
            R"(728394A5B6C7","receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},"roles":3}})");
  const DeviceSessionConnectionState failed = stateIn(Phase::failed, 0x03, 0x03, 0x00, Reason::unsupportedRoles);
  const std::string text = json::encode(failed);
  EXPECT_NE(text.find(R"("failure":"unsupportedRoles")"), std::string::npos);
  EXPECT_EQ(json::decode<DeviceSessionConnectionState>(text), failed);
  EXPECT_NE(failed, stateIn(Phase::failed, 0x03, 0x03, 0x00, std::nullopt));
  EXPECT_THROW(json::decode<DeviceSessionConnectionState>(
                   R"({"activeRoles":3,"phase":"Ready","readyRoles":0,"request":{"id":"6F1C2B3A-0D4E-4F50-8A61-)"
                   R"(728394A5B6C7","receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},"roles":3}})"),
               Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
