// The host's record of one group test pulse: made from a checked plan, it
// takes in the participants' receipts, fixes the common start time once all
// are ready, and shows through its phase how far the pulse got. A plain value
// without clock or timers; its owner serializes the calls, passes the current
// host time and sends the messages.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/speaker_commands/surround_group_pulse.h"

namespace quorvex {

enum class SurroundGroupPulseCoordinatorPhase { preparing, ready, scheduled, playing, completed, failed, cancelled };
QV_STRING_ENUM(SurroundGroupPulseCoordinatorPhase, preparing, ready, scheduled, playing, completed, failed, cancelled)

// Every operation checks everything before it changes anything: a call that
// throws Failure<SurroundGroupPulseError> leaves the coordinator as it was.
// The receiver sets only grow and only hold participants; the target time,
// once set, stays.
class SurroundGroupPulseCoordinator {
 public:
  // Throws the plan check's error; the coordinator starts `preparing`.
  explicit SurroundGroupPulseCoordinator(SurroundGroupPulsePlan plan);

  const SurroundGroupPulsePlan& plan() const { return plan_; }
  SurroundGroupPulseCoordinatorPhase phase() const { return phase_; }
  const std::unordered_set<DeviceID>& readyReceiverIDs() const { return readyReceiverIDs_; }
  const std::unordered_set<DeviceID>& startedReceiverIDs() const { return startedReceiverIDs_; }
  const std::unordered_set<DeviceID>& completedReceiverIDs() const { return completedReceiverIDs_; }
  const std::optional<std::uint64_t>& targetHostPresentationTimeNanoseconds() const {
    return targetHostPresentationTimeNanoseconds_;
  }

  // The receipt's own check (invalidReceipt), then group, pulse and challenge
  // and the receiver's membership (unexpectedReceiver), its role
  // (receiptMismatch), then whether the phase takes the receipt. A scheduled
  // receipt must repeat the schedule exactly, and anything else about it is
  // receiptMismatch too. Completion needs no started receipt first. A
  // cancelled, rejected or failed receipt ends the pulse from any phase.
  void apply(const SurroundGroupPulseReceipt& receipt);

  // From `ready` only (invalidTransition); a lead of 250 ms…5 s and a
  // non-zero now whose sum stays within 2^63 − 1 (invalidPresentationTime),
  // so the target always passes the start message's check. Returns it.
  std::uint64_t schedule(std::uint64_t nowNanoseconds, std::uint64_t leadNanoseconds);

  // From any phase.
  void cancel() { phase_ = SurroundGroupPulseCoordinatorPhase::cancelled; }

  friend bool operator==(const SurroundGroupPulseCoordinator&, const SurroundGroupPulseCoordinator&) = default;

 private:
  bool allParticipantsIn(const std::unordered_set<DeviceID>& receivers) const;

  SurroundGroupPulsePlan plan_;
  SurroundGroupPulseCoordinatorPhase phase_ = SurroundGroupPulseCoordinatorPhase::preparing;
  std::unordered_set<DeviceID> readyReceiverIDs_;
  std::unordered_set<DeviceID> startedReceiverIDs_;
  std::unordered_set<DeviceID> completedReceiverIDs_;
  std::optional<std::uint64_t> targetHostPresentationTimeNanoseconds_;
};

}  // namespace quorvex
