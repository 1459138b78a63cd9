// label: shell-ui
#include "Lumetra_Receiver/shell/receiver_shell_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/executor.h"
#include "tests/shell/fake_suspension_source.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using S = SecuritySuspension;

// Stands in for the application model: records its starts and stops.
struct RecordingModel {
  // Pointer to the fixture's own vector, so every start and stop lands in one list the tests can
  // compare; the vector must outlive the model.
  std::vector<std::string>* calls;
  void start() { calls->push_back("start"); }
  void stop() { calls->push_back("stop"); }
};

class ReceiverShellControllerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so executor and source exist before create() receives
  // them, and calls exists before the model takes its address; the termination callback only
  // counts confirmed quits.
  ReceiverShellControllerTest()
      : source(std::make_shared<FakeSuspensionSource>()),
        controller(ReceiverShellController::create(executor, source, [this] { ++terminations; })),
        model(std::make_shared<RecordingModel>(RecordingModel{&calls})) {}

  // Delivers an event the way the desktop does and lets the main executor run it.
  void send(S suspension, bool begins) {
    // The source only queues delivery, as EventTakesEffectInALaterTurn shows, so the executor must
    // run before any effect can be checked.
    source->send(suspension, begins);
    executor.runUntilIdle();
  }

  platform::ManualExecutor executor;
  std::shared_ptr<FakeSuspensionSource> source;
  std::shared_ptr<ReceiverShellController> controller;
  std::vector<std::string> calls;
  std::shared_ptr<RecordingModel> model;
  int terminations = 0;
};

using V = std::vector<std::string>;

// Each appearance starts the model again, but observers are installed on the source only the first
// time, so observeCount stays at 1.
TEST_F(ReceiverShellControllerTest, ContentAppearanceStartsTheModelAndInstallsObserversOnce) {
  controller->contentAppeared(model);
  controller->contentAppeared(model);
  EXPECT_EQ(calls, (V{"start", "start"}));
  EXPECT_EQ(source->observeCount, 1);
}

// Without contentAppeared no observer is installed, so a begun sleep neither records a suspension
// nor stops anything.
TEST_F(ReceiverShellControllerTest, EventsBeforeTheContentAppearedAreNotObserved) {
  source->send(S::sleep, true);
  executor.runUntilIdle();
  EXPECT_TRUE(controller->securitySuspensions().empty());
  EXPECT_TRUE(calls.empty());
}

// remaining is the number of suspensions the controller still holds after every event has run.
struct SuspensionCase {
  std::string name;
  std::vector<SuspensionEvent> events;
  V expectedCalls;  // after the initial start
  std::size_t remaining;
};

class ReceiverShellControllerSuspension : public ReceiverShellControllerTest,
                                  public ::testing::WithParamInterface<SuspensionCase> {};

TEST_P(ReceiverShellControllerSuspension, StopsOnFirstAndStartsAfterLast) {
  controller->contentAppeared(model);
  // Drops the "start" from contentAppeared, so expectedCalls lists only what the events caused.
  calls.clear();
  for (const SuspensionEvent& event : GetParam().events) send(event.suspension, event.begins);
  EXPECT_EQ(calls, GetParam().expectedCalls);
  EXPECT_EQ(controller->securitySuspensions().size(), GetParam().remaining);
}

// Trace of the second case: sleep begins, so {sleep} and "stop"; screen begins, so {sleep, screen}
// and no call; sleep ends, so {screen}; screen ends, so {} and "start". The stray wake ends a
// suspension that never began, yet still starts the model. The end of session removes nothing
// while sleep is held, so one suspension remains.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiverShellControllerSuspension,
    ::testing::Values(
        SuspensionCase{"sleepThenWake", {{S::sleep, true}, {S::sleep, false}}, {"stop", "start"}, 0},
        SuspensionCase{"sleepAndScreenStopOnceStartAfterBoth",
                       {{S::sleep, true}, {S::screen, true}, {S::sleep, false}, {S::screen, false}},
                       {"stop", "start"},
                       0},
        SuspensionCase{"oneEndOfTwoDoesNotStart",
                       {{S::session, true}, {S::screen, true}, {S::session, false}},
                       {"stop"},
                       1},
        SuspensionCase{"repeatedBeginStopsOnce", {{S::screen, true}, {S::screen, true}}, {"stop"}, 1},
        SuspensionCase{"strayWakeStartsTheRunningModel", {{S::screen, false}}, {"start"}, 0},
        SuspensionCase{"endOfAnotherCaseKeepsTheSuspension", {{S::sleep, true}, {S::session, false}}, {"stop"}, 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReceiverShellControllerTest, EventTakesEffectInALaterTurn) {
  controller->contentAppeared(model);
  calls.clear();
  source->send(S::sleep, true);
  // Straight after send, before the executor runs, the model has not been touched.
  EXPECT_TRUE(calls.empty());
  executor.runUntilIdle();
  EXPECT_EQ(calls, V{"stop"});
}

TEST_F(ReceiverShellControllerTest, ReshowingDuringASuspensionDoesNotStart) {
  controller->contentAppeared(model);
  send(S::session, true);
  calls.clear();
  // The model is suspended here, so showing the content again must not start it; only the end of
  // the suspension does.
  controller->contentAppeared(model);
  EXPECT_TRUE(calls.empty());
  send(S::session, false);
  EXPECT_EQ(calls, V{"start"});
}

// The test expects events to reach only the most recent model, and it expects that model not to be
// kept alive by the handlers.
TEST_F(ReceiverShellControllerTest, HandlersFollowTheLatestModelAndHoldItWeakly) {
  std::vector<std::string> otherCalls;
  auto other = std::make_shared<RecordingModel>(RecordingModel{&otherCalls});
  controller->contentAppeared(model);
  controller->contentAppeared(other);
  calls.clear();
  otherCalls.clear();
  send(S::sleep, true);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(otherCalls, V{"stop"});
  other.reset();
  // After other is destroyed, the wake has no model to start, and the earlier model is not
  // restarted in its place.
  send(S::sleep, false);  // the model is gone: nothing to start, no crash
  EXPECT_TRUE(calls.empty());
}

TEST_F(ReceiverShellControllerTest, PendingEventIsDroppedWhenTheControllerIsGone) {
  controller->contentAppeared(model);
  calls.clear();
  source->send(S::sleep, true);
  // The controller is destroyed while the event is still queued, so the queued task must find it
  // gone and do nothing.
  controller.reset();
  executor.runUntilIdle();
  EXPECT_TRUE(calls.empty());
}

TEST_F(ReceiverShellControllerTest, QuitBeforeContentTerminatesAtOnceWithoutStopping) {
  // With no content shown there is no model to stop, so the quit is answered at once and no wait
  // begins.
  EXPECT_EQ(controller->applicationShouldTerminate(), TerminationReply::terminateNow);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(controller->isWaitingForShutdown());
}

TEST_F(ReceiverShellControllerTest, QuitStopsThenConfirmsAfterTheDelay) {
  controller->contentAppeared(model);
  calls.clear();
  EXPECT_EQ(controller->applicationShouldTerminate(), TerminationReply::terminateLater);
  EXPECT_EQ(calls, V{"stop"});
  // One nanosecond short of the delay nothing has fired; the last nanosecond confirms exactly one
  // termination.
  executor.advanceBy(ReceiverShellLimits::terminationDelayNanoseconds - 1);
  EXPECT_EQ(terminations, 0);
  executor.advanceBy(1);
  EXPECT_EQ(terminations, 1);
}

TEST_F(ReceiverShellControllerTest, SecondQuitDuringTheWaitDoesNothingMore) {
  controller->contentAppeared(model);
  calls.clear();
  controller->applicationShouldTerminate();
  executor.advanceBy(ReceiverShellLimits::terminationDelayNanoseconds / 2);
  // A second quit at the halfway point still answers terminateLater, but it stops nothing and
  // schedules no second timer. After 1.5 delays in total there is one termination, no task left,
  // and the waiting flag stays set.
  EXPECT_EQ(controller->applicationShouldTerminate(), TerminationReply::terminateLater);
  EXPECT_EQ(calls, V{"stop"});
  executor.advanceBy(ReceiverShellLimits::terminationDelayNanoseconds);
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(executor.pendingCount(), 0u);
  EXPECT_TRUE(controller->isWaitingForShutdown());
}

// The delayed confirmation must fire even though the controller was destroyed before the delay ran
// out.
TEST_F(ReceiverShellControllerTest, QuitIsConfirmedEvenWhenTheControllerIsGone) {
  controller->contentAppeared(model);
  controller->applicationShouldTerminate();
  controller.reset();
  executor.advanceBy(ReceiverShellLimits::terminationDelayNanoseconds);
  EXPECT_EQ(terminations, 1);
}

}  // namespace
}  // namespace quorvex
