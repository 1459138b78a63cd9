// label: reference-calibration
#include "core/reference_calibration/reference_calibration_workflow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/reference_calibration/reference_calibration_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace reference_calibration_test;
using Stage = ReferenceCalibrationStage;
using Status = ReferenceCalibrationWorkflowStatus;
using Error = ReferenceCalibrationWorkflowError;
using Kind = Error::Kind;
using Pattern = ReferenceCalibrationMeasurementPattern;
using Workflow = ReferenceCalibrationWorkflow;

// Starts from a valid plan, so cases differ only in the two measurement flags and the pattern.
ReferenceCalibrationPlan planWith(bool appearance, bool acoustic, Pattern pattern) {
  ReferenceCalibrationPlan plan = validPlan();
  plan.includesAppearanceMeasurement = appearance;
  plan.includesAcousticMeasurement = acoustic;
  plan.measurementPattern = pattern;
  return plan;
}

// Every plan shares the five fixed leading stages. Appearance adds displayAppearance, acoustics
// add acousticCenter, and the three-point pattern adds acousticLeft and acousticRight only when
// acoustics are on. Review and completed always close the list, so lengths run from 7 to 11.
TEST(ReferenceCalibrationWorkflowStages, FollowThePlansMeasurements) {
  const std::vector<Stage> fixed{Stage::readiness, Stage::selectReferenceIPhone, Stage::guideHoldingPosition,
                                 Stage::lockCameraAndMicrophone, Stage::displayGeometry};
  struct Case {
    bool appearance, acoustic;
    Pattern pattern;
    std::vector<Stage> after;
  };
  const Case cases[] = {
      {false, false, Pattern::quickCenter, {Stage::review, Stage::completed}},
      {false, false, Pattern::spatialThreePoint, {Stage::review, Stage::completed}},  // no acoustics, no effect
      {true, false, Pattern::spatialThreePoint, {Stage::displayAppearance, Stage::review, Stage::completed}},
      {false, true, Pattern::quickCenter, {Stage::acousticCenter, Stage::review, Stage::completed}},
      {false, true, Pattern::spatialThreePoint,
       {Stage::acousticCenter, Stage::acousticLeft, Stage::acousticRight, Stage::review, Stage::completed}},
      {true, true, Pattern::quickCenter,
       {Stage::displayAppearance, Stage::acousticCenter, Stage::review, Stage::completed}},
      {true, true, Pattern::spatialThreePoint,
       {Stage::displayAppearance, Stage::acousticCenter, Stage::acousticLeft, Stage::acousticRight, Stage::review,
        Stage::completed}},
  };
  for (const Case& c : cases) {
    std::vector<Stage> expected = fixed;
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    const ReferenceCalibrationPlan plan = planWith(c.appearance, c.acoustic, c.pattern);
    // The static stages(plan) and a constructed workflow must agree, and a new workflow is idle at
    // index 0, the readiness stage.
    EXPECT_EQ(Workflow::stages(plan), expected) << c.appearance << c.acoustic << caseName(c.pattern);
    const Workflow workflow(plan);
    EXPECT_EQ(workflow.stages(), expected);
    EXPECT_EQ(workflow.status(), Status::idle);
    EXPECT_EQ(workflow.currentStageIndex(), 0);
    EXPECT_EQ(workflow.currentStage(), Stage::readiness);
  }
}

enum class Op { start, advance, fail, retry, cancel };

// One scripted operation and the state expected right after it: the error it raises (nullopt for
// none), the status, the current stage index and the failure reason.
struct Step {
  Op op;
  Stage stage = Stage::readiness;  // for advance and fail
  std::optional<Error> error;
  Status status;
  std::int64_t index;
  std::optional<std::string> reason;
};

// Refusals without a payload, shared by the scripts.
constexpr Error notRunning{Kind::workflowNotRunning};
constexpr Error mismatch{Kind::stageMismatch};
constexpr Error cannotRetry{Kind::cannotRetry};

// Runs the steps in order. A refused step must leave the workflow as it was,
// except a start on an invalid plan.
void runScript(Workflow workflow, const std::vector<Step>& steps, const char* name) {
  // The workflow is taken by value, so each script runs on its own copy. A snapshot taken before
  // every step lets a refused advance, fail, retry or cancel be checked to have changed nothing.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const Workflow before = workflow;
    std::optional<Error> error;
    try {
      switch (step.op) {
        case Op::start: workflow.start(); break;
        case Op::advance: workflow.advance(step.stage); break;
        // fail always passes this same reason text, and the eleven-stage script expects exactly
        // this string back from failureReason.
        case Op::fail: workflow.fail(step.stage, "카메라가 표식을 놓쳤습니다"); break;
        case Op::retry: workflow.retry(); break;
        case Op::cancel: workflow.cancel(); break;
      }
    } catch (const Failure<Error>& failure) {
      error = failure.error();
      // A refused start is exempt because it records the plan's rule: status becomes failed, with
      // the rule's name as the reason.
      if (step.op != Op::start) {
        EXPECT_EQ(workflow, before) << name << " step " << i << " changed the workflow";
      }
    }
    EXPECT_EQ(error, step.error) << name << " step " << i << ": " << (error ? caseName(*error) : "none");
    EXPECT_EQ(workflow.status(), step.status) << name << " step " << i;
    EXPECT_EQ(workflow.currentStageIndex(), step.index) << name << " step " << i;
    EXPECT_EQ(workflow.failureReason(), step.reason) << name << " step " << i;
  }
}

// Before start, advance and fail are refused as not running, and retry is refused as cannotRetry.
// advance must name the current stage or it is refused as mismatch with nothing changed. Each
// accepted advance moves the index by one, up to 6, the completed stage; advancing that last stage
// sets status completed without moving the index. After completion, cancel is accepted but the
// status stays completed, and start resets to running at index 0.
TEST(ReferenceCalibrationWorkflowRun, SevenStagesTakeSevenAdvancesTheLastWithCompleted) {
  const Workflow workflow(planWith(false, false, Pattern::quickCenter));
  ASSERT_EQ(workflow.stages().size(), 7u);
  runScript(workflow,
            {{Op::advance, Stage::readiness, notRunning, Status::idle, 0, {}},
             {Op::fail, Stage::readiness, notRunning, Status::idle, 0, {}},
             {Op::retry, {}, cannotRetry, Status::idle, 0, {}},
             {Op::start, {}, {}, Status::running, 0, {}},
             {Op::advance, Stage::readiness, {}, Status::running, 1, {}},
             {Op::advance, Stage::selectReferenceIPhone, {}, Status::running, 2, {}},
             {Op::advance, Stage::guideHoldingPosition, {}, Status::running, 3, {}},
             {Op::advance, Stage::displayGeometry, mismatch, Status::running, 3, {}},
             {Op::advance, Stage::lockCameraAndMicrophone, {}, Status::running, 4, {}},
             {Op::advance, Stage::displayGeometry, {}, Status::running, 5, {}},
             {Op::advance, Stage::review, {}, Status::running, 6, {}},
             // On the last stage the run is still running until the owner confirms it.
             {Op::advance, Stage::completed, {}, Status::completed, 6, {}},
             {Op::advance, Stage::completed, notRunning, Status::completed, 6, {}},
             {Op::retry, {}, cannotRetry, Status::completed, 6, {}},
             {Op::cancel, {}, {}, Status::completed, 6, {}},
             {Op::start, {}, {}, Status::running, 0, {}}},
            "seven stages");
}

// The eleven-stage plan turns every optional stage on. fail must also name the current stage; it
// sets failed with the reason and keeps the index. While failed, advance and fail are refused as
// not running. retry resumes at the same index and clears the reason, and retry while running is
// refused. Retries are unlimited. cancel from failed gives cancelled and clears the reason, a
// repeated cancel is accepted, and start afterwards begins again at index 0.
TEST(ReferenceCalibrationWorkflowRun, ElevenStagesWithFailureRetryAndCancel) {
  const std::string reason = "카메라가 표식을 놓쳤습니다";
  const Workflow workflow(planWith(true, true, Pattern::spatialThreePoint));
  ASSERT_EQ(workflow.stages().size(), 11u);
  runScript(workflow,
            {{Op::start, {}, {}, Status::running, 0, {}},
             {Op::advance, Stage::readiness, {}, Status::running, 1, {}},
             {Op::advance, Stage::selectReferenceIPhone, {}, Status::running, 2, {}},
             {Op::advance, Stage::guideHoldingPosition, {}, Status::running, 3, {}},
             {Op::advance, Stage::lockCameraAndMicrophone, {}, Status::running, 4, {}},
             {Op::fail, Stage::displayAppearance, mismatch, Status::running, 4, {}},
             {Op::fail, Stage::displayGeometry, {}, Status::failed, 4, reason},
             {Op::advance, Stage::displayGeometry, notRunning, Status::failed, 4, reason},
             {Op::fail, Stage::displayGeometry, notRunning, Status::failed, 4, reason},
             {Op::retry, {}, {}, Status::running, 4, {}},
             {Op::retry, {}, cannotRetry, Status::running, 4, {}},
             {Op::advance, Stage::displayGeometry, {}, Status::running, 5, {}},
             {Op::advance, Stage::displayAppearance, {}, Status::running, 6, {}},
             {Op::advance, Stage::acousticCenter, {}, Status::running, 7, {}},
             {Op::fail, Stage::acousticLeft, {}, Status::failed, 7, reason},
             {Op::retry, {}, {}, Status::running, 7, {}},  // no limit on retries
             {Op::fail, Stage::acousticLeft, {}, Status::failed, 7, reason},
             {Op::retry, {}, {}, Status::running, 7, {}},
             {Op::advance, Stage::acousticLeft, {}, Status::running, 8, {}},
             {Op::advance, Stage::acousticRight, {}, Status::running, 9, {}},
             {Op::fail, Stage::review, {}, Status::failed, 9, reason},
             {Op::cancel, {}, {}, Status::cancelled, 9, {}},
             {Op::cancel, {}, {}, Status::cancelled, 9, {}},
             {Op::retry, {}, cannotRetry, Status::cancelled, 9, {}},
             {Op::advance, Stage::review, notRunning, Status::cancelled, 9, {}},
             {Op::start, {}, {}, Status::running, 0, {}},
             {Op::cancel, {}, {}, Status::cancelled, 0, {}},
             {Op::start, {}, {}, Status::running, 0, {}}},
            "eleven stages");
}

// start validates the plan first. A broken rule throws invalidPlan carrying that rule, sets failed
// at index 0 and stores the rule's name as the reason. retry validates again instead of resuming,
// so it fails the same way every time. cancel still works from that state and clears the reason;
// after it, retry is refused and start is refused on the plan again.
TEST(ReferenceCalibrationWorkflowRun, RetryAfterARefusedStartChecksThePlanAgain) {
  // Each of these plans must never run, however often it is retried.
  ReferenceCalibrationPlan participant = validPlan();
  participant.displayIDs.push_back(participant.referenceDevice.deviceID);
  ReferenceCalibrationPlan unauthenticated = validPlan();
  unauthenticated.referenceDevice.isAuthenticated = false;
  ReferenceCalibrationPlan noMicrophone = validPlan();
  noMicrophone.microphoneProfile.reset();

  struct Case {
    ReferenceCalibrationPlan plan;
    ReferenceCalibrationPlanError rule;
  };
  const Case cases[] = {
      {participant, ReferenceCalibrationPlanError::referenceDeviceIsDisplayParticipant},
      {unauthenticated, ReferenceCalibrationPlanError::referenceDeviceIsNotDedicatedIPhone},
      {noMicrophone, ReferenceCalibrationPlanError::invalidMicrophoneRoute},
  };
  for (const Case& c : cases) {
    const Error refused = Error::invalidPlan(c.rule);
    const std::string reason(caseName(c.rule));
    runScript(Workflow(c.plan),
              {{Op::start, {}, refused, Status::failed, 0, reason},
               {Op::retry, {}, refused, Status::failed, 0, reason},
               {Op::retry, {}, refused, Status::failed, 0, reason},
               {Op::advance, Stage::readiness, notRunning, Status::failed, 0, reason},
               {Op::start, {}, refused, Status::failed, 0, reason},
               {Op::cancel, {}, {}, Status::cancelled, 0, {}},
               {Op::retry, {}, cannotRetry, Status::cancelled, 0, {}},
               {Op::start, {}, refused, Status::failed, 0, reason}},
              reason.c_str());
  }
}

// Errors compare by kind and by the plan rule they carry. what() gives the kind's name, while
// failureReason keeps the finer rule name.
TEST(ReferenceCalibrationWorkflowError, CarriesThePlansRule) {
  const Error invalid = Error::invalidPlan(ReferenceCalibrationPlanError::invalidDisplayCount);
  EXPECT_EQ(invalid, Error::invalidPlan(ReferenceCalibrationPlanError::invalidDisplayCount));
  EXPECT_NE(invalid, Error::invalidPlan(ReferenceCalibrationPlanError::duplicateDisplayID));
  EXPECT_NE(invalid, notRunning);
  EXPECT_STREQ(Failure<Error>(invalid).what(), "invalidPlan");

  ReferenceCalibrationPlan plan = validPlan();
  plan.displayIDs.clear();
  Workflow workflow(plan);
  try {
    workflow.start();
    // Reached only if start returned normally on a plan with no displays.
    ADD_FAILURE() << "an invalid plan started";
  } catch (const Failure<Error>& failure) {
    EXPECT_EQ(failure.error().planError, ReferenceCalibrationPlanError::invalidDisplayCount);
  }
  EXPECT_EQ(workflow.failureReason(), "invalidDisplayCount");
}

// Stages and statuses are encoded as their case names, and an unknown name decodes to nullopt.
// allCases lists all eleven stages with completed last.
TEST(ReferenceCalibrationStageJson, WritesCaseNames) {
  EXPECT_EQ(json::encode(Stage::lockCameraAndMicrophone), R"("lockCameraAndMicrophone")");
  EXPECT_EQ(json::decode<Status>(R"("cancelled")"), Status::cancelled);
  EXPECT_EQ(json::enumFromRawText<Stage>("acousticRight"), Stage::acousticRight);
  EXPECT_EQ(json::enumFromRawText<Stage>("finished"), std::nullopt);
  EXPECT_EQ(json::allCases<Stage>().size(), 11u);
  EXPECT_EQ(json::allCases<Stage>().back(), Stage::completed);
}

}  // namespace
}  // namespace quorvex
