#include "core/speaker_commands/surround_group_pulse_coordinator.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include "platform/failure.h"

namespace quorvex {
namespace {

using E = SurroundGroupPulseError;
using Limits = SurroundGroupPulseLimits;
using Phase = SurroundGroupPulseCoordinatorPhase;
using ReceiptPhase = SurroundGroupPulsePhase;

constexpr std::uint64_t latestHostTimeNanoseconds = std::numeric_limits<std::int64_t>::max();

void require(bool condition, E error) {
  if (!condition) fail(error);
}

}  // namespace

SurroundGroupPulseCoordinator::SurroundGroupPulseCoordinator(SurroundGroupPulsePlan plan) : plan_(std::move(plan)) {
  plan_.validate();
}

bool SurroundGroupPulseCoordinator::allParticipantsIn(const std::unordered_set<DeviceID>& receivers) const {
  std::unordered_set<DeviceID> participants;
  for (const SurroundGroupPulseParticipant& participant : plan_.participants) {
    participants.insert(participant.receiverID);
  }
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
  require(receipt.channelRole == participant->channelRole, E::receiptMismatch);

  const auto in = [&](std::initializer_list<Phase> phases) {
    return std::find(phases.begin(), phases.end(), phase_) != phases.end();
  };
  switch (receipt.phase) {
    case ReceiptPhase::ready:
      require(in({Phase::preparing, Phase::ready}), E::invalidTransition);
      readyReceiverIDs_.insert(receipt.receiverID);
      if (allParticipantsIn(readyReceiverIDs_)) phase_ = Phase::ready;
      break;
    case ReceiptPhase::scheduled:
      // A start the receiver took at another time, or took before the host
      // fixed one, would play out of step with the group.
      require(phase_ == Phase::scheduled &&
                  receipt.targetHostPresentationTimeNanoseconds == targetHostPresentationTimeNanoseconds_,
              E::receiptMismatch);
      break;
    case ReceiptPhase::started:
      require(in({Phase::scheduled, Phase::playing}), E::invalidTransition);
      startedReceiverIDs_.insert(receipt.receiverID);
      phase_ = Phase::playing;
      break;
    case ReceiptPhase::completed:
      require(in({Phase::scheduled, Phase::playing}), E::invalidTransition);
      completedReceiverIDs_.insert(receipt.receiverID);
      if (allParticipantsIn(completedReceiverIDs_)) phase_ = Phase::completed;
      break;
    case ReceiptPhase::cancelled: phase_ = Phase::cancelled; break;
    case ReceiptPhase::rejected:
    case ReceiptPhase::failed: phase_ = Phase::failed; break;
  }
}

std::uint64_t SurroundGroupPulseCoordinator::schedule(std::uint64_t nowNanoseconds, std::uint64_t leadNanoseconds) {
  require(phase_ == Phase::ready, E::invalidTransition);
  require(leadNanoseconds >= Limits::minimumLeadNanoseconds && leadNanoseconds <= Limits::maximumLeadNanoseconds,
          E::invalidPresentationTime);
  require(nowNanoseconds != 0, E::invalidPresentationTime);
  // Written as a subtraction so the sum is never formed when it would pass the bound.
  require(nowNanoseconds <= latestHostTimeNanoseconds - leadNanoseconds, E::invalidPresentationTime);
  const std::uint64_t target = nowNanoseconds + leadNanoseconds;
  targetHostPresentationTimeNanoseconds_ = target;
  phase_ = Phase::scheduled;
  return target;
}

}  // namespace quorvex
