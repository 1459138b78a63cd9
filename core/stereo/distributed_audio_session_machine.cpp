// The distributed audio session's transitions, guards and microphone facts.
#include "core/stereo/distributed_audio_session_machine.h"

#include <utility>

#include "platform/failure.h"

namespace quorvex {
namespace {

using StateError = DistributedAudioSessionStateError;

}  // namespace

bool DistributedAudioSessionMachine::isAudioOutputAllowed() const {
  // The microphone test stays even in Playing, so output is refused while either microphone fact
  // is set.
  return std::holds_alternative<DistributedAudioSessionPlaying>(state_) && !microphoneActive();
}

bool DistributedAudioSessionMachine::isCalibrating() const {
  return std::holds_alternative<DistributedAudioSessionCalibrating>(state_);
}

// Private helper that no shown method calls.
std::optional<Uuid> DistributedAudioSessionMachine::stateCalibrationID() const {
  return std::visit(
      [](const auto& state) -> std::optional<Uuid> {
        // The requires-expression picks the states with a calibrationID member: Calibrating,
        // AwaitingApproval, Approved and Playing yield it, while Muted, Invalidated and
        // DisplayOnly yield nullopt.
        if constexpr (requires { state.calibrationID; }) {
          return state.calibrationID;
        } else {
          return std::nullopt;
        }
      },
      state_);
}

bool DistributedAudioSessionMachine::storedPlanBelongsTo(const Uuid& calibrationID) const {
  // False when no plan is stored, so approve and play treat a missing plan as invalidTransition.
  return plan_ && plan_->context.calibrationID == calibrationID;
}

// Leaves state_ and the capture flag alone; every caller sets those itself.
void DistributedAudioSessionMachine::discardCalibration() {
  plan_.reset();
  calibrationContext_.reset();
}

void DistributedAudioSessionMachine::beginCalibration(const DistributedStereoCalibrationContext& context) {
  // The context is validated before the microphone is looked at, so an invalid context reports its
  // own error even while a microphone is live.
  context.validate();
  if (microphoneActive()) fail(StateError{StateError::Kind::microphoneActive});
  std::optional<DistributedStereoCalibrationContext> copy = context;  // the only step that may throw
  // A plan from an earlier calibration is dropped so approve can never pair it with this new
  // calibration.
  plan_.reset();
  calibrationContext_ = std::move(copy);
  calibrationCaptureActive_ = true;
  state_ = DistributedAudioSessionCalibrating{context.calibrationID};
}

void DistributedAudioSessionMachine::completeCalibration(const DistributedStereoCalibrationPlan& plan) {
  plan.validate();
  const auto* calibrating = std::get_if<DistributedAudioSessionCalibrating>(&state_);
  if (calibrating == nullptr || plan.context.calibrationID != calibrating->calibrationID || !calibrationContext_ ||
      !(*calibrationContext_ == plan.context)) {
    fail(StateError{StateError::Kind::calibrationMismatch});
  }
  std::optional<DistributedStereoCalibrationPlan> copy = plan;  // the only step that may throw
  // The identifier is copied out first because calibrating points into state_, which the
  // assignment below destroys. Approve and play do the same.
  const Uuid calibrationID = calibrating->calibrationID;
  // Only the calibration's own capture ends; a microphone the owner reported stays live.
  calibrationCaptureActive_ = false;
  plan_ = std::move(copy);
  state_ = DistributedAudioSessionAwaitingApproval{calibrationID};
}

void DistributedAudioSessionMachine::requireContextStillApplies(
    const Uuid& layoutRevision, const std::vector<DeviceID>& orderedSpeakerIDs,
    const std::vector<DistributedAudioOutputSnapshot>& currentOutputs, std::uint64_t nowUnixMilliseconds) {
  // Uses the plan's context, not calibrationContext_. Callers have already checked through
  // storedPlanBelongsTo that plan_ is present.
  const auto reason =
      plan_->context.invalidationReason(layoutRevision, orderedSpeakerIDs, currentOutputs, nowUnixMilliseconds);
  if (!reason) return;
  // The calibration is dropped and the state set before throwing, so a caller that only catches
  // the error finds the group invalidated.
  discardCalibration();
  state_ = DistributedAudioSessionInvalidated{*reason};
  fail(StateError::contextInvalidated(*reason));
}

void DistributedAudioSessionMachine::approve(const Uuid& layoutRevision, const std::vector<DeviceID>& orderedSpeakerIDs,
                                             const std::vector<DistributedAudioOutputSnapshot>& currentOutputs,
                                             std::uint64_t nowUnixMilliseconds) {
  const auto* awaiting = std::get_if<DistributedAudioSessionAwaitingApproval>(&state_);
  if (awaiting == nullptr || !storedPlanBelongsTo(awaiting->calibrationID)) {
    fail(StateError{StateError::Kind::invalidTransition});
  }
  // Checked after the transition test, so a wrong state reports invalidTransition even for a plan
  // that is not ready.
  if (plan_->disposition != DistributedStereoCalibrationDisposition::readyForReview) {
    fail(StateError{StateError::Kind::calibrationNotReady});
  }
  const Uuid calibrationID = awaiting->calibrationID;
  requireContextStillApplies(layoutRevision, orderedSpeakerIDs, currentOutputs, nowUnixMilliseconds);
  state_ = DistributedAudioSessionApproved{calibrationID};
}

void DistributedAudioSessionMachine::play(const Uuid& layoutRevision, const std::vector<DeviceID>& orderedSpeakerIDs,
                                          const std::vector<DistributedAudioOutputSnapshot>& currentOutputs,
                                          std::uint64_t nowUnixMilliseconds) {
  const auto* approved = std::get_if<DistributedAudioSessionApproved>(&state_);
  if (approved == nullptr || !storedPlanBelongsTo(approved->calibrationID)) {
    fail(StateError{StateError::Kind::invalidTransition});
  }
  // The microphone is tested before the context. Once Muted, neither play nor approve accepts the
  // state, so only beginCalibration, invalidate or resetToDisplayOnly leave it.
  if (microphoneActive()) {
    state_ = DistributedAudioSessionMuted{DistributedAudioMuteReason::microphoneActive};
    fail(StateError{StateError::Kind::microphoneActive});
  }
  const Uuid calibrationID = approved->calibrationID;
  requireContextStillApplies(layoutRevision, orderedSpeakerIDs, currentOutputs, nowUnixMilliseconds);
  state_ = DistributedAudioSessionPlaying{calibrationID};
}

void DistributedAudioSessionMachine::microphoneDidActivate() {
  reportedMicrophoneActive_ = true;
  // Only Playing is moved. An Approved group stays Approved, and play then refuses while the
  // microphone is live.
  if (std::holds_alternative<DistributedAudioSessionPlaying>(state_)) {
    state_ = DistributedAudioSessionMuted{DistributedAudioMuteReason::microphoneActive};
  }
}

void DistributedAudioSessionMachine::microphoneDidDeactivate() {
  reportedMicrophoneActive_ = false;
  // A deactivation reported during a calibration also ends that calibration's capture, yet the
  // state stays Calibrating.
  calibrationCaptureActive_ = false;
}

void DistributedAudioSessionMachine::invalidate(DistributedAudioCalibrationInvalidationReason reason) {
  // The reported microphone flag is left as it is, in both this and resetToDisplayOnly.
  calibrationCaptureActive_ = false;
  discardCalibration();
  state_ = DistributedAudioSessionInvalidated{reason};
}

void DistributedAudioSessionMachine::resetToDisplayOnly() {
  calibrationCaptureActive_ = false;
  discardCalibration();
  state_ = DistributedAudioSessionDisplayOnly{};
}

}  // namespace quorvex
