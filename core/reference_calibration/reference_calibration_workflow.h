// The stages of one reference calibration run and the small state machine
// that steps through them, moving on only when its owner reports the stage
// that is actually current. The work of each stage is the owner's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_record.h"
#include "core/reference_calibration/reference_calibration_plan.h"

namespace quorvex {

enum class ReferenceCalibrationStage {
  readiness,
  selectReferenceIPhone,
  guideHoldingPosition,
  lockCameraAndMicrophone,
  displayGeometry,
  displayAppearance,
  acousticCenter,
  acousticLeft,
  acousticRight,
  review,
  completed,
};
QV_STRING_ENUM(ReferenceCalibrationStage, readiness, selectReferenceIPhone, guideHoldingPosition,
               lockCameraAndMicrophone, displayGeometry, displayAppearance, acousticCenter, acousticLeft, acousticRight,
               review, completed)

enum class ReferenceCalibrationWorkflowStatus { idle, running, failed, cancelled, completed };
QV_STRING_ENUM(ReferenceCalibrationWorkflowStatus, idle, running, failed, cancelled, completed)

struct ReferenceCalibrationWorkflowError {
  enum class Kind { invalidPlan, workflowNotRunning, stageMismatch, cannotRetry };
  Kind kind = Kind::invalidPlan;
  // The rule the plan broke, for invalidPlan only.
  ReferenceCalibrationPlanError planError = ReferenceCalibrationPlanError::invalidSessionID;

  static ReferenceCalibrationWorkflowError invalidPlan(ReferenceCalibrationPlanError planError) {
    return {Kind::invalidPlan, planError};
  }

  friend bool operator==(const ReferenceCalibrationWorkflowError& a, const ReferenceCalibrationWorkflowError& b) {
    return a.kind == b.kind && (a.kind != Kind::invalidPlan || a.planError == b.planError);
  }
};
QV_STRING_ENUM(ReferenceCalibrationWorkflowError::Kind, invalidPlan, workflowNotRunning, stageMismatch, cannotRetry)
constexpr std::string_view caseName(const ReferenceCalibrationWorkflowError& error) { return caseName(error.kind); }

// Construct, start, then advance through or fail each stage in turn; retry
// resumes a failed stage and cancel may come at any time. A refused operation
// throws Failure<ReferenceCalibrationWorkflowError> and changes nothing, except
// a start on an invalid plan, which records the failure.
class ReferenceCalibrationWorkflow {
 public:
  // Five fixed stages, then appearance and acoustic stages as the plan asks,
  // then review and completed: 7 to 11 in all.
  static std::vector<ReferenceCalibrationStage> stages(const ReferenceCalibrationPlan& plan);

  // Idle at the first stage; the plan is checked only when the run starts.
  explicit ReferenceCalibrationWorkflow(ReferenceCalibrationPlan plan);

  const ReferenceCalibrationPlan& plan() const { return plan_; }
  const std::vector<ReferenceCalibrationStage>& stages() const { return stages_; }
  std::int64_t currentStageIndex() const { return currentStageIndex_; }
  ReferenceCalibrationWorkflowStatus status() const { return status_; }
  // Set only while the run has failed.
  const std::optional<std::string>& failureReason() const { return failureReason_; }
  std::optional<ReferenceCalibrationStage> currentStage() const;

  // Accepted in every status: it also restarts a finished run. On an invalid
  // plan the run fails with the rule's case name as its reason.
  void start();
  // Advancing with `completed` finishes the run; reaching that stage does not.
  void advance(ReferenceCalibrationStage completing);
  void fail(ReferenceCalibrationStage stage, std::string reason);
  // Resumes the failed stage. The plan is checked again first, so a run whose
  // start was refused cannot slip past the check by retrying: it stays failed
  // and the plan's rule is thrown as from start.
  void retry();
  // A completed run stays completed.
  void cancel();

  friend bool operator==(const ReferenceCalibrationWorkflow&, const ReferenceCalibrationWorkflow&) = default;

 private:
  // Throws stageMismatch or workflowNotRunning for a report about `stage`.
  void requireCurrent(ReferenceCalibrationStage stage) const;
  bool indexWithinStages() const;

  ReferenceCalibrationPlan plan_;
  std::vector<ReferenceCalibrationStage> stages_;
  std::int64_t currentStageIndex_ = 0;
  ReferenceCalibrationWorkflowStatus status_ = ReferenceCalibrationWorkflowStatus::idle;
  std::optional<std::string> failureReason_;
};

}  // namespace quorvex
