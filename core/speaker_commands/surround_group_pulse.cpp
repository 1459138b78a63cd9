/*
 * Builds, matches and checks the surround group pulse messages. A plan lists its participants,
 * each a distinct receiver with a distinct channel role, and one tone they all share.
 * forParticipant turns the plan into one prepare per receiver, and following and answering copy a
 * prepare's binding into its start, cancel and receipt. The tone's bounds live in
 * validateSurroundGroupPulseSignal, which both the plan and each prepare call. Each validate
 * throws the first broken rule's error, in written order.
 */
#include "core/speaker_commands/surround_group_pulse.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <unordered_set>

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"
#include "core/speaker_commands/speaker_commands_checks.h"
#include "platform/failure.h"

namespace quorvex {

// Each record and control case gets its JSON coding here.
QV_RECORD_JSON(SurroundGroupPulseParticipant)
QV_RECORD_JSON(SurroundGroupPulsePlan)
QV_RECORD_JSON(SurroundGroupPulsePrepare)
QV_RECORD_JSON(SurroundGroupPulseStart)
QV_RECORD_JSON(SurroundGroupPulseCancel)
QV_RECORD_JSON(SurroundGroupPulseControlPrepare)
QV_RECORD_JSON(SurroundGroupPulseControlStartAt)
QV_RECORD_JSON(SurroundGroupPulseControlCancel)
QV_RECORD_JSON(SurroundGroupPulseReceipt)

namespace {

using E = SurroundGroupPulseError;
using Limits = SurroundGroupPulseLimits;
using Phase = SurroundGroupPulsePhase;

// Throws the given error at the first identifier equal to allZeroUUID, in list order.
void requireIdentifiers(std::initializer_list<Uuid> identifiers, E error) {
  for (const Uuid& identifier : identifiers) require(identifier != allZeroUUID, error);
}

// Both participant bounds are inclusive.
bool isParticipantCount(std::size_t count) {
  return count >= Limits::minimumParticipantCount && count <= Limits::maximumParticipantCount;
}

}  // namespace

// Frequency, duration and peak level share one error, so a bad value in any of them reports only
// invalidSignal; −60 and −18 dBFS both pass.
void validateSurroundGroupPulseSignal(double frequencyHz, std::uint64_t durationMilliseconds, double targetPeakDBFS) {
  require(isFiniteWithin(frequencyHz, Limits::minimumFrequencyHz, Limits::maximumFrequencyHz) &&
              durationMilliseconds >= Limits::minimumDurationMilliseconds &&
              durationMilliseconds <= Limits::maximumDurationMilliseconds &&
              isFiniteWithin(targetPeakDBFS, -60.0, -18.0),
          E::invalidSignal);
}

void SurroundGroupPulsePlan::validate() const {
  // The order decides which error is reported: the plan's identifiers, the count, duplicate
  // receivers, duplicate roles, each receiver's identifier, then the tone.
  requireIdentifiers({groupID, pulseID, challengeID}, E::invalidIdentifier);
  require(isParticipantCount(participants.size()), E::invalidParticipantCount);
  // Duplicates show up as a set smaller than the list: three participants with two equal receiver
  // IDs give a set of two and fail.
  std::unordered_set<DeviceID> receivers;
  for (const SurroundGroupPulseParticipant& participant : participants) receivers.insert(participant.receiverID);
  require(receivers.size() == participants.size(), E::duplicateParticipant);
  std::unordered_set<SurroundChannelRole> roles;
  for (const SurroundGroupPulseParticipant& participant : participants) roles.insert(participant.channelRole);
  require(roles.size() == participants.size(), E::duplicateChannelRole);
  // This runs after the duplicate tests, so two participants whose receiver is allZeroUUID report
  // duplicateParticipant rather than invalidIdentifier.
  for (const SurroundGroupPulseParticipant& participant : participants) {
    requireIdentifiers({participant.receiverID.rawValue}, E::invalidIdentifier);
  }
  validateSurroundGroupPulseSignal(frequencyHz, durationMilliseconds, targetPeakDBFS);
}

SurroundGroupPulsePrepare SurroundGroupPulsePrepare::forParticipant(
    const SurroundGroupPulsePlan& plan, const SurroundGroupPulseParticipant& participant, const Uuid& sessionID,
    const Bytes& audioSessionToken, const Uuid& clockGeneration, const Uuid& clockCalibrationID,
    ReceiverSpeakerTestAuthorization authorization, bool programAudioMustRemainMuted,
    bool microphoneInputMustNeverBeMonitored) {
  // Fields are filled by position, in the struct's order. The count is clamped to 255 before the
  // narrowing cast, which would otherwise wrap: 256 participants would become 0.
  return {plan.groupID,
          plan.pulseID,
          plan.challengeID,
          sessionID,
          participant.receiverID,
          audioSessionToken,
          clockGeneration,
          clockCalibrationID,
          participant.channelRole,
          static_cast<std::uint8_t>(std::min<std::size_t>(plan.participants.size(), 255)),
          authorization,
          plan.frequencyHz,
          plan.durationMilliseconds,
          plan.targetPeakDBFS,
          programAudioMustRemainMuted,
          microphoneInputMustNeverBeMonitored};
}

void SurroundGroupPulsePrepare::validate() const {
  // A prepare cannot see the other participants, so it checks only the count, not duplicates. The
  // token and both privacy flags fail together as invalidSessionBinding.
  requireIdentifiers({groupID, pulseID, challengeID, sessionID, receiverID.rawValue}, E::invalidIdentifier);
  require(audioSessionToken.size() == detail::audioSessionTokenLength && programAudioMustRemainMuted &&
              microphoneInputMustNeverBeMonitored,
          E::invalidSessionBinding);
  requireIdentifiers({clockGeneration, clockCalibrationID}, E::invalidClockBinding);
  require(isParticipantCount(participantCount), E::invalidParticipantCount);
  validateSurroundGroupPulseSignal(frequencyHz, durationMilliseconds, targetPeakDBFS);
}

SurroundGroupPulseStart SurroundGroupPulseStart::following(const SurroundGroupPulsePrepare& prepare,
                                                           std::uint64_t targetHostPresentationTimeNanoseconds) {
  // Everything but the presentation time comes from the prepare, so matches on the result holds.
  return {prepare.groupID,         prepare.pulseID,    prepare.challengeID,
          prepare.sessionID,       prepare.receiverID, prepare.audioSessionToken,
          prepare.clockGeneration, prepare.clockCalibrationID, targetHostPresentationTimeNanoseconds};
}

bool SurroundGroupPulseStart::matches(const SurroundGroupPulsePrepare& prepare) const {
  // Compares every field a start copies from the prepare, the token included; the presentation
  // time is not compared.
  return groupID == prepare.groupID && pulseID == prepare.pulseID && challengeID == prepare.challengeID &&
         sessionID == prepare.sessionID && receiverID == prepare.receiverID &&
         audioSessionToken == prepare.audioSessionToken && clockGeneration == prepare.clockGeneration &&
         clockCalibrationID == prepare.clockCalibrationID;
}

void SurroundGroupPulseStart::validate() const {
  // Each group of rules reports its own error, and the presentation time alone reports
  // invalidPresentationTime.
  requireIdentifiers({groupID, pulseID, challengeID, sessionID, receiverID.rawValue}, E::invalidIdentifier);
  require(audioSessionToken.size() == detail::audioSessionTokenLength, E::invalidSessionBinding);
  requireIdentifiers({clockGeneration, clockCalibrationID}, E::invalidClockBinding);
  // 0 fails, and so does any value above 2^63 − 1, such as 2^63; both 1 and 2^63 − 1 pass.
  require(targetHostPresentationTimeNanoseconds >= 1 &&
              targetHostPresentationTimeNanoseconds <= detail::latestHostTimeNanoseconds,
          E::invalidPresentationTime);
}

SurroundGroupPulseCancel SurroundGroupPulseCancel::following(const SurroundGroupPulsePrepare& prepare) {
  // A cancel keeps the identifiers and the token but no clock binding.
  return {prepare.groupID,   prepare.pulseID,    prepare.challengeID,
          prepare.sessionID, prepare.receiverID, prepare.audioSessionToken};
}

void SurroundGroupPulseCancel::validate() const {
  requireIdentifiers({groupID, pulseID, challengeID, sessionID, receiverID.rawValue}, E::invalidIdentifier);
  require(audioSessionToken.size() == detail::audioSessionTokenLength, E::invalidSessionBinding);
}

void validate(const SurroundGroupPulseControl& control) {
  // Each case holds its record in _0 and runs that record's own check.
  std::visit([](const auto& message) { message._0.validate(); }, control);
}

SurroundGroupPulseReceipt SurroundGroupPulseReceipt::answering(
    const SurroundGroupPulsePrepare& prepare, SurroundGroupPulsePhase phase, AcousticAudioRouteKind route,
    double sampleRateHz, double outputVolume, std::optional<std::uint64_t> targetHostPresentationTimeNanoseconds,
    std::optional<std::uint64_t> targetReceiverPresentationTimeNanoseconds,
    std::optional<std::uint64_t> observedReceiverTimeNanoseconds, std::optional<SurroundGroupPulseFailure> failure) {
  // Identity and channelRole come from the prepare; the rest is taken as given and not checked
  // here.
  return {prepare.groupID,
          prepare.pulseID,
          prepare.challengeID,
          prepare.sessionID,
          prepare.receiverID,
          prepare.channelRole,
          phase,
          route,
          sampleRateHz,
          outputVolume,
          targetHostPresentationTimeNanoseconds,
          targetReceiverPresentationTimeNanoseconds,
          observedReceiverTimeNanoseconds,
          failure};
}

void SurroundGroupPulseReceipt::validate() const {
  requireIdentifiers({groupID, pulseID, challengeID, sessionID, receiverID.rawValue}, E::invalidReceipt);
  require(isFiniteWithin(sampleRateHz, 0, 192000), E::invalidReceipt);
  require(isFiniteWithin(outputVolume, 0, 1), E::invalidReceipt);
  const bool endsInFailure = phase == Phase::rejected || phase == Phase::failed;
  // With a failure, the phase must be rejected or failed. Without one, the phase must be neither
  // and the route must be built-in, so every phase without a failure, cancelled included, is held
  // to that route.
  if (failure) {
    require(endsInFailure, E::invalidReceipt);
  } else {
    require(!endsInFailure && route == AcousticAudioRouteKind::builtIn, E::invalidReceipt);
  }
  // The receiver target needs the host target, and both must be non-zero. With no receiver target
  // the host target must be absent too, so the two come as a pair.
  if (targetReceiverPresentationTimeNanoseconds) {
    require(targetHostPresentationTimeNanoseconds && *targetHostPresentationTimeNanoseconds != 0 &&
                *targetReceiverPresentationTimeNanoseconds != 0,
            E::invalidReceipt);
  } else {
    require(!targetHostPresentationTimeNanoseconds, E::invalidReceipt);
  }
  const bool observed = observedReceiverTimeNanoseconds.has_value();
  require(!observed || *observedReceiverTimeNanoseconds != 0, E::invalidReceipt);
  // After the pair rule, the host target's presence equals the receiver target's, so one flag
  // stands for both.
  const bool targeted = targetHostPresentationTimeNanoseconds.has_value();
  // The phase then decides which times must exist. For example, a started receipt without an
  // observed time fails, while cancelled, rejected and failed accept any times that passed the
  // rules above.
  switch (phase) {
    case Phase::ready: require(!targeted && !observed, E::invalidReceipt); break;
    case Phase::scheduled: require(targeted && !observed, E::invalidReceipt); break;
    case Phase::started:
    case Phase::completed: require(targeted && observed, E::invalidReceipt); break;
    case Phase::cancelled:
    case Phase::rejected:
    case Phase::failed: break;
  }
}

}  // namespace quorvex
