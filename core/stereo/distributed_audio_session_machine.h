// The gate between a distributed stereo calibration and audible playback: a
// calibration is measured, reviewed and approved before anything plays;
// nothing is measured or played while a microphone is live; and a calibration
// whose context no longer matches the group is thrown away.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/stereo/distributed_audio_calibration_context.h"
#include "core/stereo/distributed_audio_safety_gate.h"
#include "core/stereo/distributed_stereo_calibration_records.h"
#include "platform/uuid.h"

namespace quorvex {

// The states that follow one calibration carry its identifier.
struct DistributedAudioSessionCalibrating {
  Uuid calibrationID;
  friend bool operator==(const DistributedAudioSessionCalibrating&,
                         const DistributedAudioSessionCalibrating&) = default;
};
struct DistributedAudioSessionAwaitingApproval {
  Uuid calibrationID;
  friend bool operator==(const DistributedAudioSessionAwaitingApproval&,
                         const DistributedAudioSessionAwaitingApproval&) = default;
};
struct DistributedAudioSessionApproved {
  Uuid calibrationID;
  friend bool operator==(const DistributedAudioSessionApproved&, const DistributedAudioSessionApproved&) = default;
};
struct DistributedAudioSessionPlaying {
  Uuid calibrationID;
  friend bool operator==(const DistributedAudioSessionPlaying&, const DistributedAudioSessionPlaying&) = default;
};
struct DistributedAudioSessionMuted {
  DistributedAudioMuteReason reason;  // only ever microphoneActive here
  friend bool operator==(const DistributedAudioSessionMuted&, const DistributedAudioSessionMuted&) = default;
};
struct DistributedAudioSessionInvalidated {
  DistributedAudioCalibrationInvalidationReason reason;
  friend bool operator==(const DistributedAudioSessionInvalidated&,
                         const DistributedAudioSessionInvalidated&) = default;
};
struct DistributedAudioSessionDisplayOnly {
  friend bool operator==(const DistributedAudioSessionDisplayOnly&,
                         const DistributedAudioSessionDisplayOnly&) = default;
};
using DistributedAudioSessionState =
    std::variant<DistributedAudioSessionCalibrating, DistributedAudioSessionAwaitingApproval,
                 DistributedAudioSessionApproved, DistributedAudioSessionPlaying, DistributedAudioSessionMuted,
                 DistributedAudioSessionInvalidated, DistributedAudioSessionDisplayOnly>;

struct DistributedAudioSessionStateError {
  enum class Kind { contextInvalidated, invalidTransition, calibrationMismatch, calibrationNotReady, microphoneActive };
  Kind kind = Kind::invalidTransition;
  // Why the context no longer applies, for contextInvalidated only.
  std::optional<DistributedAudioCalibrationInvalidationReason> reason;

  static DistributedAudioSessionStateError contextInvalidated(DistributedAudioCalibrationInvalidationReason reason) {
    return {Kind::contextInvalidated, reason};
  }

  friend bool operator==(const DistributedAudioSessionStateError&, const DistributedAudioSessionStateError&) = default;
};
QV_STRING_ENUM(DistributedAudioSessionStateError::Kind, contextInvalidated, invalidTransition, calibrationMismatch,
               calibrationNotReady, microphoneActive)
constexpr std::string_view caseName(const DistributedAudioSessionStateError& error) { return caseName(error.kind); }

// A plain value; its owner serializes the calls and passes the group's
// current layout, speakers, outputs and Unix time. Operations that throw
// change nothing, except where noted: those leave the group muted or
// invalidated first, so a caller that only catches the error still finds it
// silent.
//
// The microphone is tracked as two facts: the calibration's own capture,
// which ends when the calibration completes or is discarded, and a
// microphone the owner reported live, which only its deactivation ends. A
// call that starts during a calibration thus keeps playback muted after the
// calibration is done.
class DistributedAudioSessionMachine {
 public:
  // Display only, no microphone, no plan.
  DistributedAudioSessionMachine() = default;

  const DistributedAudioSessionState& state() const { return state_; }
  // A microphone captures on the group: the calibration's or a reported one.
  bool microphoneActive() const { return calibrationCaptureActive_ || reportedMicrophoneActive_; }
  const std::optional<DistributedStereoCalibrationPlan>& plan() const { return plan_; }
  bool isAudioOutputAllowed() const;
  bool isCalibrating() const;

  // From any state, with the microphone off. Throws the context's
  // Failure<DistributedAudioCalibrationContextError>, then microphoneActive.
  // Discards any stored plan and starts capturing for the calibration.
  void beginCalibration(const DistributedStereoCalibrationContext& context);
  // From calibrating. Throws the plan's own validation error first, then
  // calibrationMismatch unless calibrating the plan's calibration with a
  // stored context equal to the plan's in every field. Ends the
  // calibration's capture.
  void completeCalibration(const DistributedStereoCalibrationPlan& plan);
  // From awaitingApproval with the plan of that calibration (else
  // invalidTransition), a plan ready for review (else calibrationNotReady)
  // and a context that still applies: else the plan is dropped, the state
  // becomes invalidated and contextInvalidated is thrown. The microphone is
  // not looked at.
  void approve(const Uuid& layoutRevision, const std::vector<DeviceID>& orderedSpeakerIDs,
               const std::vector<DistributedAudioOutputSnapshot>& currentOutputs, std::uint64_t nowUnixMilliseconds);
  // From approved with the plan of that calibration (else invalidTransition).
  // A live microphone mutes the group (plan kept) and throws
  // microphoneActive; a context that no longer applies invalidates it as
  // approve does.
  void play(const Uuid& layoutRevision, const std::vector<DeviceID>& orderedSpeakerIDs,
            const std::vector<DistributedAudioOutputSnapshot>& currentOutputs, std::uint64_t nowUnixMilliseconds);

  // Mutes a playing group at once; other states stay.
  void microphoneDidActivate();
  // Clears both the reported microphone and the calibration's capture; a
  // muted group stays muted.
  void microphoneDidDeactivate();
  // Both drop plan and context and end the calibration's capture; a reported
  // microphone stays live.
  void invalidate(DistributedAudioCalibrationInvalidationReason reason);
  void resetToDisplayOnly();

 private:
  // The calibration the state carries, for the states that carry one.
  std::optional<Uuid> stateCalibrationID() const;
  bool storedPlanBelongsTo(const Uuid& calibrationID) const;
  // Drops the plan and context, invalidates, and throws when the stored
  // context no longer applies.
  void requireContextStillApplies(const Uuid& layoutRevision, const std::vector<DeviceID>& orderedSpeakerIDs,
                                  const std::vector<DistributedAudioOutputSnapshot>& currentOutputs,
                                  std::uint64_t nowUnixMilliseconds);
  void discardCalibration();

  DistributedAudioSessionState state_ = DistributedAudioSessionDisplayOnly{};
  bool calibrationCaptureActive_ = false;
  bool reportedMicrophoneActive_ = false;
  std::optional<DistributedStereoCalibrationPlan> plan_;
  std::optional<DistributedStereoCalibrationContext> calibrationContext_;
};

}  // namespace quorvex
