// The surround group recovery coordinator.
#include "core/surround/surround_group_recovery.h"

#include <algorithm>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace {

using RecoveryError = SurroundGroupRecoveryError;
using SpeakerPhase = SurroundSpeakerRecoveryPhase;
using GroupPhase = SurroundGroupRecoveryPhase;

}  // namespace

// Every check runs before `speakers_` gets its first entry, so a throw leaves no half-filled map.
// The checks go in this order: nil session, then a count from 1 to `maximumSpeakerCount`, then
// repeated devices, then repeated roles.
SurroundGroupRecoveryCoordinator::SurroundGroupRecoveryCoordinator(const Uuid& sessionID,
                                                                   const std::vector<SurroundRecoverySpeaker>& speakers,
                                                                   MissingSurroundChannelPolicy missingChannelPolicy,
                                                                   SurroundTopologyChangePolicy topologyChangePolicy)
    : sessionID_(sessionID), missingChannelPolicy_(missingChannelPolicy), topologyChangePolicy_(topologyChangePolicy) {
  require(!sessionID.isNil(), RecoveryError::invalidSession);
  require(!speakers.empty() && speakers.size() <= maximumSpeakerCount, RecoveryError::invalidSpeakerCount);
  std::unordered_set<DeviceID> devices;
  for (const SurroundRecoverySpeaker& speaker : speakers) {
    // This is a separate pass because `emplace` below would keep the first of two entries with the
    // same device and quietly drop the second.
    require(devices.insert(speaker.deviceID).second, RecoveryError::duplicateSpeaker);
  }
  std::unordered_set<SurroundChannelRole> roles;
  for (const SurroundRecoverySpeaker& speaker : speakers) {
    // Speakers without a role skip this check, so three roleless speakers pass while two
    // front-left speakers throw duplicateChannelRole.
    if (speaker.channelRole) require(roles.insert(*speaker.channelRole).second, RecoveryError::duplicateChannelRole);
  }
  for (const SurroundRecoverySpeaker& speaker : speakers) speakers_.emplace(speaker.deviceID, speaker);
}

// Each call scans `speakers_` afresh, and the returned set has no defined order.
std::unordered_set<DeviceID> SurroundGroupRecoveryCoordinator::activeSpeakerIDs() const {
  std::unordered_set<DeviceID> ids;
  for (const auto& [id, speaker] : speakers_) {
    if (speaker.phase == SpeakerPhase::active) ids.insert(id);
  }
  return ids;
}

std::unordered_set<DeviceID> SurroundGroupRecoveryCoordinator::missingSpeakerIDs() const {
  std::unordered_set<DeviceID> ids;
  for (const auto& [id, speaker] : speakers_) {
    if (speaker.phase == SpeakerPhase::missing) ids.insert(id);
  }
  return ids;
}

// Every transition starts here, so lookup and phase are checked before anything changes. An
// unknown device reports unknownSpeaker ahead of any phase mismatch. The returned reference points
// into `speakers_`, which only the constructor inserts into.
SurroundRecoverySpeaker& SurroundGroupRecoveryCoordinator::speakerIn(const DeviceID& deviceID,
                                                                     std::initializer_list<SpeakerPhase> phases) {
  auto found = speakers_.find(deviceID);
  require(found != speakers_.end(), RecoveryError::unknownSpeaker);
  require(std::find(phases.begin(), phases.end(), found->second.phase) != phases.end(),
          RecoveryError::invalidTransition);
  return found->second;
}

bool SurroundGroupRecoveryCoordinator::anySpeakerIn(SpeakerPhase phase) const {
  return std::any_of(speakers_.begin(), speakers_.end(),
                     [&](const auto& entry) { return entry.second.phase == phase; });
}

SurroundGroupRecoveryAction SurroundGroupRecoveryCoordinator::speakerDidDisconnect(const DeviceID& deviceID) {
  // Accepting rejoining here lets a speaker drop out again while its synchronized rejoin is still
  // pending.
  SurroundRecoverySpeaker& speaker = speakerIn(deviceID, {SpeakerPhase::active, SpeakerPhase::rejoining});
  speaker.phase = SpeakerPhase::missing;
  // A rejoin boundary from an earlier completion no longer applies once the speaker is gone.
  speaker.rejoinPresentationTimeNanoseconds.reset();
  // This runs after the phase change, so the departing speaker does not count, and rejoining
  // speakers do not count either. With A active and B rejoining, disconnecting A stops the group
  // whatever the policy.
  if (!anySpeakerIn(SpeakerPhase::active)) {
    phase_ = GroupPhase::stopped;
    return SurroundGroupRecoveryStopGroup{};
  }
  // Both continueWithoutChannel and remixToRemainingSpeakers end up degraded. Any remixing is left
  // to the owner acting on the returned role.
  if (missingChannelPolicy_ == MissingSurroundChannelPolicy::pauseEntireGroup) {
    phase_ = GroupPhase::paused;
    return SurroundGroupRecoveryPauseGroup{speaker.channelRole};
  }
  phase_ = GroupPhase::degraded;
  return SurroundGroupRecoveryContinueDegraded{speaker.channelRole};
}

SurroundGroupRecoveryAction SurroundGroupRecoveryCoordinator::speakerDidReconnect(const DeviceID& deviceID) {
  SurroundRecoverySpeaker& speaker = speakerIn(deviceID, {SpeakerPhase::missing});
  speaker.phase = SpeakerPhase::rejoining;
  // The group shows reconnecting whatever the other speakers' phases are, even if every other
  // speaker is active.
  phase_ = GroupPhase::reconnecting;
  return SurroundGroupRecoveryBeginSynchronizedRejoin{speaker.channelRole};
}

SurroundGroupRecoveryAction SurroundGroupRecoveryCoordinator::completeRejoin(
    const DeviceID& deviceID, std::uint64_t atPresentationTimeNanoseconds, std::uint64_t nowNanoseconds) {
  SurroundRecoverySpeaker& speaker = speakerIn(deviceID, {SpeakerPhase::rejoining});
  // This check comes before any change, so a late call leaves the speaker rejoining. Equal times
  // fail too: at 1000 with now 1000 throws unsafeRejoinBoundary.
  require(nowNanoseconds < atPresentationTimeNanoseconds, RecoveryError::unsafeRejoinBoundary);
  speaker.phase = SpeakerPhase::active;
  speaker.rejoinPresentationTimeNanoseconds = atPresentationTimeNanoseconds;
  // With A completing while B is still missing or rejoining, the group becomes degraded. It
  // becomes playing only when no speaker is missing or rejoining.
  const bool everySpeakerActive = !anySpeakerIn(SpeakerPhase::missing) && !anySpeakerIn(SpeakerPhase::rejoining);
  phase_ = everySpeakerActive ? GroupPhase::playing : GroupPhase::degraded;
  return SurroundGroupRecoveryRejoined{speaker.channelRole, atPresentationTimeNanoseconds};
}

// Unlike a disconnect, this returns no action and never pauses, even under pauseEntireGroup. The
// owner learns of a stop only through `phase()`.
void SurroundGroupRecoveryCoordinator::abandonRejoin(const DeviceID& deviceID) {
  SurroundRecoverySpeaker& speaker = speakerIn(deviceID, {SpeakerPhase::rejoining});
  speaker.phase = SpeakerPhase::missing;
  speaker.rejoinPresentationTimeNanoseconds.reset();
  phase_ = anySpeakerIn(SpeakerPhase::active) ? GroupPhase::degraded : GroupPhase::stopped;
}

QV_RECORD_JSON(SurroundRecoverySpeaker)

}  // namespace quorvex
