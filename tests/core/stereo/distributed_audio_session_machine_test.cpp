// label: distributed-stereo
#include "core/stereo/distributed_audio_session_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/stereo/stereo_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace stereo_test;
using Machine = DistributedAudioSessionMachine;
using Reason = DistributedAudioCalibrationInvalidationReason;
using Operation = std::function<void(Machine&)>;

// The group as the owner sees it when it approves or plays.
struct Current {
  // With these defaults, approve() and play() pass every context check, as the plain "approve" and
  // "play" rows show.
  Uuid layout = layoutRevision;
  std::vector<DeviceID> speakers = stereo_test::speakers(2);
  std::vector<DistributedAudioOutputSnapshot> outputs = stereo_test::outputs(stereo_test::speakers(2));
  std::uint64_t now = stereo_test::now;
};

// These are the same speakers in reverse order. The table expects speakerSetChanged, so order
// matters and not only membership.
Current reversedSpeakers() {
  Current current;
  std::swap(current.speakers[0], current.speakers[1]);
  return current;
}
// This is one millisecond past expiresAt, which the table expects to invalidate the context with
// expired.
Current afterExpiry() {
  Current current;
  current.now = expiresAt + 1;
  return current;
}
// Only the layout differs from the default, so play must fail with layoutChanged.
Current otherLayout() {
  Current current;
  current.layout = numbered(70);
  return current;
}

// Each helper captures its arguments by value and returns a deferred operation, so rows can be
// written now and run later against a freshly built machine.
Operation begin(DistributedStereoCalibrationContext c = context()) {
  return [c](Machine& m) { m.beginCalibration(c); };
}
Operation complete(DistributedStereoCalibrationPlan plan = readyPlan()) {
  return [plan](Machine& m) { m.completeCalibration(plan); };
}
// The change starts from readyPlan, so only the edited field differs from a plan the machine would
// accept.
Operation completeWith(const std::function<void(DistributedStereoCalibrationPlan&)>& change) {
  auto plan = readyPlan();
  change(plan);
  return complete(plan);
}
Operation approve(Current c = {}) {
  return [c](Machine& m) { m.approve(c.layout, c.speakers, c.outputs, c.now); };
}
Operation play(Current c = {}) {
  return [c](Machine& m) { m.play(c.layout, c.speakers, c.outputs, c.now); };
}
// Microphone reports take no argument, and no table row expects them to throw.
const Operation activate = [](Machine& m) { m.microphoneDidActivate(); };
const Operation deactivate = [](Machine& m) { m.microphoneDidDeactivate(); };
Operation invalidate(Reason reason) {
  return [reason](Machine& m) { m.invalidate(reason); };
}
// After reset, the table expects displayOnly with the plan dropped, whatever the starting state.
const Operation reset = [](Machine& m) { m.resetToDisplayOnly(); };

// Where a row of the table starts. "CallLive" states had a microphone
// reported live by the owner; `muted` was muted by one that has gone again.
enum class From {
  fresh,
  calibrating,
  calibratingCallLive,
  awaitingApproval,
  awaitingApprovalCallLive,
  // The plan's disposition is insufficientConfidence, so approval fails with calibrationNotReady
  // and the machine stays awaiting approval.
  awaitingNotReady,
  approved,
  approvedCallLive,
  playing,
  muted,
  invalidated,
};

// Each start state is reached by replaying public operations on a fresh machine, not by setting
// state directly. A step that throws here fails the whole test.
Machine machineIn(From from) {
  const std::vector<Operation> calibrating = {begin()};
  const std::vector<Operation> awaiting = {begin(), complete()};
  const std::vector<Operation> approved = {begin(), complete(), approve()};
  const std::vector<Operation> playing = {begin(), complete(), approve(), play()};
  std::vector<Operation> steps;
  switch (from) {
    case From::fresh:
      break;
    case From::calibrating:
      steps = calibrating;
      break;
    case From::calibratingCallLive:
      // beginCalibration already marks the microphone active for its own capture. The extra
      // activate is a live call, which the table shows survives invalidate and reset while capture
      // alone does not.
      steps = {begin(), activate};
      break;
    case From::awaitingApproval:
      steps = awaiting;
      break;
    case From::awaitingApprovalCallLive:
      // The call goes live before completion, so after complete the microphone stays active even
      // though the capture has ended.
      steps = {begin(), activate, complete()};
      break;
    case From::awaitingNotReady:
      steps = {begin(), completeWith([](auto& plan) {
                 plan.disposition = DistributedStereoCalibrationDisposition::insufficientConfidence;
               })};
      break;
    case From::approved:
      steps = approved;
      break;
    case From::approvedCallLive:
      steps = {begin(), complete(), approve(), activate};
      break;
    case From::playing:
      steps = playing;
      break;
    case From::muted:
      // The call mutes playback and then ends, leaving the state muted with the microphone off.
      steps = {begin(), complete(), approve(), play(), activate, deactivate};
      break;
    case From::invalidated:
      // Invalidating from approved drops the plan, as the "play while invalidated" row records.
      steps = {begin(), complete(), approve(), invalidate(Reason::layoutChanged)};
      break;
  }
  Machine machine;
  for (const auto& step : steps) step(machine);
  return machine;
}

// The error an operation throws by name ("context." for the context's own,
// the invalidation reason in brackets), "" when it returns.
std::string outcome(Machine& machine, const Operation& operation) {
  // Only these three error types are caught and turned into text. Any other exception escapes and
  // fails the row.
  try {
    operation(machine);
  } catch (const Failure<DistributedAudioSessionStateError>& failure) {
    // For example, contextInvalidated carrying speakerSetChanged becomes
    // "contextInvalidated(speakerSetChanged)", matching the table's error column.
    std::string name(caseName(failure.error()));
    if (failure.error().reason) name += "(" + std::string(caseName(*failure.error().reason)) + ")";
    return name;
  } catch (const Failure<DistributedAudioCalibrationContextError>& failure) {
    return "context." + std::string(caseName(failure.error()));
  } catch (const Failure<DistributedStereoAudioError>& failure) {
    return std::string(caseName(failure.error()));
  }
  return "";
}

// Muted and invalidated include their reason in the text, so one string comparison checks both the
// case and the reason. std::visit requires an overload for every state alternative.
std::string stateText(const DistributedAudioSessionState& state) {
  struct Text {
    std::string operator()(const DistributedAudioSessionCalibrating&) const { return "calibrating"; }
    std::string operator()(const DistributedAudioSessionAwaitingApproval&) const { return "awaitingApproval"; }
    std::string operator()(const DistributedAudioSessionApproved&) const { return "approved"; }
    std::string operator()(const DistributedAudioSessionPlaying&) const { return "playing"; }
    std::string operator()(const DistributedAudioSessionMuted& s) const {
      return "muted(" + std::string(caseName(s.reason)) + ")";
    }
    std::string operator()(const DistributedAudioSessionInvalidated& s) const {
      return "invalidated(" + std::string(caseName(s.reason)) + ")";
    }
    std::string operator()(const DistributedAudioSessionDisplayOnly&) const { return "displayOnly"; }
  };
  return std::visit(Text{}, state);
}

// The requires-expression picks states that have a calibrationID member; all others give nullopt,
// so the table's id check skips them.
std::optional<Uuid> calibrationOf(const DistributedAudioSessionState& state) {
  return std::visit(
      [](const auto& s) -> std::optional<Uuid> {
        if constexpr (requires { s.calibrationID; }) {
          return s.calibrationID;
        } else {
          return std::nullopt;
        }
      },
      state);
}

// error is the text from outcome(), state is the text from stateText(), and microphoneActive and
// hasPlan are read after the operation has run.
struct Transition {
  const char* name;
  From from;
  Operation operation;
  std::string error;
  std::string state;
  bool microphoneActive;
  bool hasPlan;
};

TEST(DistributedAudioSessionMachineTest, FollowsTheTransitionTable) {
  // Changing one output volume in the plan's context makes it differ from the context the
  // calibration began with.
  auto volumeChanged = [](DistributedStereoCalibrationPlan& plan) {
    plan.context.outputSnapshots[0].outputVolume = 0.6;
  };
  // Pointing the plan at another calibration id makes it belong to a calibration that was never
  // begun.
  auto otherCalibration = [](DistributedStereoCalibrationPlan& plan) { plan.context.calibrationID = numbered(50); };
  // With its last speaker removed, the context fails its own check with invalidSpeakerOrder.
  auto context1 = context(2);
  context1.orderedSpeakerIDs.pop_back();

  const std::vector<Transition> table = {
      // beginCalibration: context first, then the microphone; replaces any plan.
      {"begin from display only", From::fresh, begin(), "", "calibrating", true, false},
      {"begin with one speaker", From::fresh, begin(context1), "context.invalidSpeakerOrder", "displayOnly", false,
       false},
      {"begin while calibrating", From::calibrating, begin(), "microphoneActive", "calibrating", true, false},
      {"begin with a bad context while calibrating", From::calibrating, begin(context1), "context.invalidSpeakerOrder",
       "calibrating", true, false},
      {"begin while awaiting approval", From::awaitingApproval, begin(), "", "calibrating", true, false},
      {"begin while approved", From::approved, begin(), "", "calibrating", true, false},
      {"begin while playing", From::playing, begin(), "", "calibrating", true, false},
      {"begin while approved with a call live", From::approvedCallLive, begin(), "microphoneActive", "approved", true,
       true},
      {"begin while muted", From::muted, begin(), "", "calibrating", true, false},
      {"begin while invalidated", From::invalidated, begin(), "", "calibrating", true, false},

      // completeCalibration: the plan's own check, then state, id and context.
      {"complete", From::calibrating, complete(), "", "awaitingApproval", false, true},
      {"complete from display only", From::fresh, complete(), "calibrationMismatch", "displayOnly", false, false},
      {"complete while awaiting approval", From::awaitingApproval, complete(), "calibrationMismatch",
       "awaitingApproval", false, true},
      {"complete with another calibration", From::calibrating, completeWith(otherCalibration), "calibrationMismatch",
       "calibrating", true, false},
      {"complete with one output volume changed", From::calibrating, completeWith(volumeChanged), "calibrationMismatch",
       "calibrating", true, false},
      {"complete with a plan that fails its check", From::calibrating,
       completeWith([](auto& plan) { plan.targetPlayoutLatencyMilliseconds = 1001; }), "invalidCalibrationPlan",
       "calibrating", true, false},
      {"complete with a plan whose context expires at creation", From::calibrating, completeWith([](auto& plan) {
         // An expiry equal to creation leaves no lifetime, which the context check rejects as
         // invalidLifetime.
         plan.context.expiresAtUnixMilliseconds = plan.context.createdAtUnixMilliseconds;
       }),
       "context.invalidLifetime", "calibrating", true, false},
      {"the plan's check comes before the state", From::fresh,
       completeWith([](auto& plan) { plan.microphoneMustBeInactiveDuringPlayback = false; }), "invalidCalibrationPlan",
       "displayOnly", false, false},
      {"complete with a call live", From::calibratingCallLive, complete(), "", "awaitingApproval", true, true},

      // approve: state and plan, disposition, then the context.
      {"approve", From::awaitingApproval, approve(), "", "approved", false, true},
      {"approve from display only", From::fresh, approve(), "invalidTransition", "displayOnly", false, false},
      {"approve while calibrating", From::calibrating, approve(), "invalidTransition", "calibrating", true, false},
      {"approve twice", From::approved, approve(), "invalidTransition", "approved", false, true},
      {"approve a plan without enough confidence", From::awaitingNotReady, approve(), "calibrationNotReady",
       "awaitingApproval", false, true},
      {"readiness before the context", From::awaitingNotReady, approve(reversedSpeakers()), "calibrationNotReady",
       "awaitingApproval", false, true},
      {"approve after the speakers were reordered", From::awaitingApproval, approve(reversedSpeakers()),
       "contextInvalidated(speakerSetChanged)", "invalidated(speakerSetChanged)", false, false},
      {"approve after expiry", From::awaitingApproval, approve(afterExpiry()), "contextInvalidated(expired)",
       "invalidated(expired)", false, false},
      {"approve with a call live", From::awaitingApprovalCallLive, approve(), "", "approved", true, true},

      // play: state and plan, the microphone, then the context.
      {"play", From::approved, play(), "", "playing", false, true},
      {"play from display only", From::fresh, play(), "invalidTransition", "displayOnly", false, false},
      {"play before approval", From::awaitingApproval, play(), "invalidTransition", "awaitingApproval", false, true},
      {"play while playing", From::playing, play(), "invalidTransition", "playing", false, true},
      {"play with a call live", From::approvedCallLive, play(), "microphoneActive", "muted(microphoneActive)", true,
       true},
      {"the microphone before the context", From::approvedCallLive, play(afterExpiry()), "microphoneActive",
       "muted(microphoneActive)", true, true},
      {"play after expiry", From::approved, play(afterExpiry()), "contextInvalidated(expired)", "invalidated(expired)",
       false, false},
      {"play with another layout", From::approved, play(otherLayout()), "contextInvalidated(layoutChanged)",
       "invalidated(layoutChanged)", false, false},
      {"play while muted", From::muted, play(), "invalidTransition", "muted(microphoneActive)", false, true},
      {"play while invalidated", From::invalidated, play(), "invalidTransition", "invalidated(layoutChanged)", false,
       false},

      // Microphone reports.
      {"a microphone while playing", From::playing, activate, "", "muted(microphoneActive)", true, true},
      {"a microphone while approved", From::approved, activate, "", "approved", true, true},
      {"a microphone while calibrating", From::calibrating, activate, "", "calibrating", true, false},
      {"a microphone on display only", From::fresh, activate, "", "displayOnly", true, false},
      {"the microphone off while muted", From::muted, deactivate, "", "muted(microphoneActive)", false, true},
      {"the microphone off while calibrating", From::calibrating, deactivate, "", "calibrating", false, false},
      {"the call ends while approved", From::approvedCallLive, deactivate, "", "approved", false, true},

      // invalidate and reset end the calibration's capture, not a live call.
      {"invalidate while playing", From::playing, invalidate(Reason::layoutChanged), "", "invalidated(layoutChanged)",
       false, false},
      {"invalidate while calibrating", From::calibrating, invalidate(Reason::expired), "", "invalidated(expired)",
       false, false},
      {"invalidate while calibrating with a call live", From::calibratingCallLive, invalidate(Reason::expired), "",
       "invalidated(expired)", true, false},
      {"reset while approved", From::approved, reset, "", "displayOnly", false, false},
      {"reset while calibrating", From::calibrating, reset, "", "displayOnly", false, false},
      {"reset while calibrating with a call live", From::calibratingCallLive, reset, "", "displayOnly", true, false},
  };
  // Each row rebuilds its machine from scratch, so no row can affect another.
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    Machine machine = machineIn(t.from);
    // State, microphone and plan are checked even after a refusal, so rows also fix what a failure
    // leaves behind. For example, approving with reversed speakers throws and also invalidates the
    // session and drops the plan.
    EXPECT_EQ(outcome(machine, t.operation), t.error);
    EXPECT_EQ(stateText(machine.state()), t.state);
    EXPECT_EQ(machine.microphoneActive(), t.microphoneActive);
    EXPECT_EQ(machine.plan().has_value(), t.hasPlan);
    // Output must be allowed exactly when the state is playing and no microphone is active. This
    // is derived from the other columns rather than stored as its own column.
    EXPECT_EQ(machine.isAudioOutputAllowed(), t.state == "playing" && !t.microphoneActive);
    EXPECT_EQ(machine.isCalibrating(), t.state == "calibrating");
    // Any state or stored plan that carries an id must carry the one begun with context(), so a
    // failed operation never leaves another calibration's id behind.
    if (auto id = calibrationOf(machine.state())) {
      EXPECT_EQ(*id, calibrationID);
    }
    if (machine.plan()) {
      EXPECT_EQ(machine.plan()->context.calibrationID, calibrationID);
    }
  }
}

// A call that starts during calibration is still active after completion. Approval still succeeds,
// but the first play is refused and moves the session to muted.
TEST(DistributedAudioSessionMachineTest, ACallThatStartsDuringCalibrationKeepsPlaybackMuted) {
  Machine machine;
  machine.beginCalibration(context());
  machine.microphoneDidActivate();
  machine.completeCalibration(readyPlan());
  EXPECT_TRUE(machine.microphoneActive());
  approve()(machine);  // approval does not look at the microphone
  // The refusal throws and also moves to muted(microphoneActive), keeping the plan.
  EXPECT_EQ(outcome(machine, play()), "microphoneActive");
  EXPECT_EQ(machine.state(),
            DistributedAudioSessionState(DistributedAudioSessionMuted{DistributedAudioMuteReason::microphoneActive}));
  EXPECT_TRUE(machine.microphoneActive());
  EXPECT_FALSE(machine.isAudioOutputAllowed());
  ASSERT_TRUE(machine.plan().has_value());

  // Muted has no way back to playing but a new calibration.
  machine.microphoneDidDeactivate();
  EXPECT_EQ(outcome(machine, play()), "invalidTransition");
  EXPECT_EQ(stateText(machine.state()), "muted(microphoneActive)");
}

// Ending the call between approval and play clears the microphone, so play succeeds and output is
// allowed.
TEST(DistributedAudioSessionMachineTest, ACallThatEndsBeforePlaybackLetsTheGroupPlay) {
  Machine machine;
  machine.beginCalibration(context());
  machine.microphoneDidActivate();
  machine.completeCalibration(readyPlan());
  approve()(machine);
  machine.microphoneDidDeactivate();
  play()(machine);
  EXPECT_EQ(machine.state(), DistributedAudioSessionState(DistributedAudioSessionPlaying{calibrationID}));
  EXPECT_TRUE(machine.isAudioOutputAllowed());
}

TEST(DistributedAudioSessionMachineTest, ASecondCalibrationWaitsForTheMicrophoneAndReplacesTheContext) {
  Machine machine;
  machine.beginCalibration(context());
  // The first begin left the capture microphone active, so a second begin is refused until the
  // microphone is reported off.
  EXPECT_EQ(outcome(machine, begin()), "microphoneActive");
  machine.microphoneDidDeactivate();

  auto second = context();
  second.calibrationID = numbered(60);
  // The second context differs only in its calibration id, and it replaces the first.
  machine.beginCalibration(second);
  EXPECT_EQ(machine.state(), DistributedAudioSessionState(DistributedAudioSessionCalibrating{numbered(60)}));
  EXPECT_EQ(outcome(machine, complete()), "calibrationMismatch");  // the first calibration's plan

  // A plan built from the second context carries numbered(60), so it completes and is stored
  // exactly as given.
  const auto plan =
      DistributedStereoCalibrator::makePlan(second, timings(speakers(2)), measurements(speakers(2)),
                                            DistributedSpeakerTopologyMode::experimentalDistributedStereo);
  machine.completeCalibration(plan);
  EXPECT_EQ(machine.state(), DistributedAudioSessionState(DistributedAudioSessionAwaitingApproval{numbered(60)}));
  EXPECT_EQ(machine.plan(), plan);
}

TEST(DistributedAudioSessionMachineTest, ThePlayingCalibrationIsTheOneThatWasBegun) {
  Machine machine;
  EXPECT_EQ(machine.state(), DistributedAudioSessionState(DistributedAudioSessionDisplayOnly{}));
  // Running the default steps in order ends playing the calibration id begun by context(), with
  // the plan equal to readyPlan().
  for (const auto& step : {begin(), complete(), approve(), play()}) step(machine);
  EXPECT_EQ(machine.state(), DistributedAudioSessionState(DistributedAudioSessionPlaying{calibrationID}));
  EXPECT_EQ(machine.plan(), readyPlan());
}

}  // namespace
}  // namespace quorvex
