/*
 * Implements the coordinator declared in the header. The constructor validates the plan, apply
 * moves the phase as receipts arrive, and schedule fixes the single host target time. Receipts
 * fill three receiver sets. The phase moves to ready or completed only when a set equals the
 * plan's full receiver set. Every method runs all its require checks before its first assignment,
 * which is how a throw leaves the coordinator unchanged.
 */
#include "core/speaker_commands/surround_group_pulse_coordinator.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include "core/speaker_commands/speaker_commands_checks.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

using E = SurroundGroupPulseError;
using Limits = SurroundGroupPulseLimits;
using CoordinatorPhase = SurroundGroupPulseCoordinatorPhase;
using ReceiptPhase = SurroundGroupPulsePhase;

}  // namespace

SurroundGroupPulseCoordinator::SurroundGroupPulseCoordinator(SurroundGroupPulsePlan plan) : plan_(std::move(plan)) {
  // The check runs on the moved-in copy, and a throw here means no coordinator is constructed.
  plan_.validate();
}

bool SurroundGroupPulseCoordinator::allParticipantsIn(const std::unordered_set<DeviceID>& receivers) const {
  std::unordered_set<DeviceID> participants;
  for (const SurroundGroupPulseParticipant& participant : plan_.participants) {
    participants.insert(participant.receiverID);
  }
  // Plan validation forbids duplicate receivers, and the sets only ever gain participants, so
  // equality means every participant has reported. With participants A, B and C, receipts from A
  // and B alone are not enough.
  return receivers == participants;
}

void SurroundGroupPulseCoordinator::apply(const SurroundGroupPulseReceipt& receipt) {
  receipt.validate();
  require(receipt.groupID == plan_.groupID && receipt.pulseID == plan_.pulseID &&
              receipt.challengeID == plan_.challengeID,
          E::unexpectedReceiver);
  const auto participant =
      std::find_if(plan_.participants.begin(), plan_.participants.end(),
                   [&](const SurroundGroupPulseParticipant& p) { return p.receiverID == receipt.receiverID; });
  require(participant != plan_.participants.end(), E::unexpectedReceiver);
  // Membership alone is not enough: the receipt must also carry the role the plan assigned to that
  // receiver.
  require(receipt.channelRole == participant->channelRole, E::receiptMismatch);

  const auto in = [&](std::initializer_list<CoordinatorPhase> phases) {
    return std::find(phases.begin(), phases.end(), phase_) != phases.end();
  };
  switch (receipt.phase) {
    case ReceiptPhase::ready:
      require(in({CoordinatorPhase::preparing, CoordinatorPhase::ready}), E::invalidTransition);
      readyReceiverIDs_.insert(receipt.receiverID);
      // A repeated ready receipt changes nothing, because the set ignores it. One arriving while
      // already ready keeps the phase ready.
      if (allParticipantsIn(readyReceiverIDs_)) phase_ = CoordinatorPhase::ready;
      break;
    case ReceiptPhase::scheduled:
      // A start the receiver took at another time, or took before the host
      // fixed one, would play out of step with the group.
      require(phase_ == CoordinatorPhase::scheduled &&
                  receipt.targetHostPresentationTimeNanoseconds == targetHostPresentationTimeNanoseconds_,
              E::receiptMismatch);
      break;
    case ReceiptPhase::started:
      require(in({CoordinatorPhase::scheduled, CoordinatorPhase::playing}), E::invalidTransition);
      startedReceiverIDs_.insert(receipt.receiverID);
      // The first started receipt from any participant moves the whole pulse to playing.
      phase_ = CoordinatorPhase::playing;
      break;
    case ReceiptPhase::completed:
      require(in({CoordinatorPhase::scheduled, CoordinatorPhase::playing}), E::invalidTransition);
      completedReceiverIDs_.insert(receipt.receiverID);
      // Completion may come straight from scheduled. Until the last participant completes, the
      // phase stays where it was.
      if (allParticipantsIn(completedReceiverIDs_)) phase_ = CoordinatorPhase::completed;
      break;
    // Rejected and failed both end in the coordinator's failed phase, and none of these three
    // receipts touches the receiver sets.
    case ReceiptPhase::cancelled: phase_ = CoordinatorPhase::cancelled; break;
    case ReceiptPhase::rejected:
    case ReceiptPhase::failed: phase_ = CoordinatorPhase::failed; break;
  }
}

std::uint64_t SurroundGroupPulseCoordinator::schedule(std::uint64_t nowNanoseconds, std::uint64_t leadNanoseconds) {
  require(phase_ == CoordinatorPhase::ready, E::invalidTransition);
  require(leadNanoseconds >= Limits::minimumLeadNanoseconds && leadNanoseconds <= Limits::maximumLeadNanoseconds,
          E::invalidPresentationTime);
  // The phase is checked before the lead, so a call outside ready reports invalidTransition
  // whatever the lead is.
  require(nowNanoseconds != 0, E::invalidPresentationTime);
  // Written as a subtraction so the sum is never formed when it would pass the bound.
  require(nowNanoseconds <= detail::latestHostTimeNanoseconds - leadNanoseconds, E::invalidPresentationTime);
  // For example, now 10^9 ns with a lead of 10^9 ns gives a target of 2×10^9 ns, which is stored
  // and returned only after every check has passed.
  const std::uint64_t target = nowNanoseconds + leadNanoseconds;
  targetHostPresentationTimeNanoseconds_ = target;
  phase_ = CoordinatorPhase::scheduled;
  return target;
}

}  // namespace quorvex
