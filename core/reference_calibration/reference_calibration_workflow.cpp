// The reference calibration workflow: its stage list and transitions.
#include "core/reference_calibration/reference_calibration_workflow.h"

#include <utility>

namespace quorvex {
namespace {

using Stage = ReferenceCalibrationStage;
using Status = ReferenceCalibrationWorkflowStatus;
using WorkflowError = ReferenceCalibrationWorkflowError;

// The rule the plan breaks first, if any.
std::optional<ReferenceCalibrationPlanError> brokenRule(const ReferenceCalibrationPlan& plan) {
  try {
    plan.validate();
  } catch (const Failure<ReferenceCalibrationPlanError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

}  // namespace

std::vector<Stage> ReferenceCalibrationWorkflow::stages(const ReferenceCalibrationPlan& plan) {
  std::vector<Stage> stages{Stage::readiness, Stage::selectReferenceIPhone, Stage::guideHoldingPosition,
                            Stage::lockCameraAndMicrophone, Stage::displayGeometry};
  if (plan.includesAppearanceMeasurement) stages.push_back(Stage::displayAppearance);
  if (plan.includesAcousticMeasurement) {
    stages.push_back(Stage::acousticCenter);
    if (plan.measurementPattern == ReferenceCalibrationMeasurementPattern::spatialThreePoint) {
      stages.push_back(Stage::acousticLeft);
      stages.push_back(Stage::acousticRight);
    }
  }
  stages.push_back(Stage::review);
  stages.push_back(Stage::completed);
  return stages;
}

ReferenceCalibrationWorkflow::ReferenceCalibrationWorkflow(ReferenceCalibrationPlan plan)
    : plan_(std::move(plan)), stages_(stages(plan_)) {}

bool ReferenceCalibrationWorkflow::indexWithinStages() const {
  return currentStageIndex_ >= 0 && static_cast<std::uint64_t>(currentStageIndex_) < stages_.size();
}

std::optional<Stage> ReferenceCalibrationWorkflow::currentStage() const {
  if (!indexWithinStages()) return std::nullopt;
  return stages_[static_cast<std::size_t>(currentStageIndex_)];
}

void ReferenceCalibrationWorkflow::requireCurrent(Stage stage) const {
  if (status_ != Status::running) quorvex::fail(WorkflowError{WorkflowError::Kind::workflowNotRunning});
  if (currentStage() != stage) quorvex::fail(WorkflowError{WorkflowError::Kind::stageMismatch});
}

void ReferenceCalibrationWorkflow::start() {
  // A refused start is the one refusal that changes the workflow: the run
  // is failed, so the owner sees why, and the index stays where it was.
  if (const auto rule = brokenRule(plan_)) {
    status_ = Status::failed;
    failureReason_ = std::string(caseName(*rule));
    quorvex::fail(WorkflowError::invalidPlan(*rule));
  }
  currentStageIndex_ = 0;
  status_ = Status::running;
  failureReason_.reset();
}

void ReferenceCalibrationWorkflow::advance(Stage completing) {
  requireCurrent(completing);
  if (completing == Stage::completed) {
    status_ = Status::completed;
  } else {
    ++currentStageIndex_;
  }
}

void ReferenceCalibrationWorkflow::fail(Stage stage, std::string reason) {
  requireCurrent(stage);
  status_ = Status::failed;
  failureReason_ = std::move(reason);
}

void ReferenceCalibrationWorkflow::retry() {
  if (status_ != Status::failed || !indexWithinStages()) quorvex::fail(WorkflowError{WorkflowError::Kind::cannotRetry});
  // A plan that passed at start passes again and the failed stage resumes.
  // A start refused on its plan never moved the index off the first stage,
  // so once the plan passes the run begins there; while it fails, the
  // workflow stays failed as it is.
  if (const auto rule = brokenRule(plan_)) quorvex::fail(WorkflowError::invalidPlan(*rule));
  status_ = Status::running;
  failureReason_.reset();
}

void ReferenceCalibrationWorkflow::cancel() {
  if (status_ == Status::completed) return;
  status_ = Status::cancelled;
  failureReason_.reset();
}

}  // namespace quorvex
