// Recovery of a playing surround group when speakers drop off the network and
// come back: the phase of every speaker and of the group, and the action the
// group's owner carries out for each event. A plain value without clock or
// timers; its owner serializes the calls and passes the current time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/surround/surround_channel_role.h"
#include "core/surround/surround_group_policies.h"
#include "platform/uuid.h"

namespace quorvex {

enum class SurroundSpeakerRecoveryPhase { active, missing, rejoining };
QV_STRING_ENUM(SurroundSpeakerRecoveryPhase, active, missing, rejoining)

enum class SurroundGroupRecoveryPhase { playing, degraded, reconnecting, paused, stopped };
QV_STRING_ENUM(SurroundGroupRecoveryPhase, playing, degraded, reconnecting, paused, stopped)

struct SurroundRecoverySpeaker {
  DeviceID deviceID;
  std::optional<SurroundChannelRole> channelRole;  // absent for a speaker without an assigned role
  SurroundSpeakerRecoveryPhase phase = SurroundSpeakerRecoveryPhase::active;
  // Set when a rejoin completes, cleared when the speaker goes missing.
  std::optional<std::uint64_t> rejoinPresentationTimeNanoseconds;

  QV_RECORD(SurroundRecoverySpeaker, deviceID, channelRole, phase, rejoinPresentationTimeNanoseconds)
};

// What the owner is to do. Each role is that of the speaker concerned,
// absent when it has none.
struct SurroundGroupRecoveryContinueDegraded {
  std::optional<SurroundChannelRole> missingRole;
  friend bool operator==(const SurroundGroupRecoveryContinueDegraded&,
                         const SurroundGroupRecoveryContinueDegraded&) = default;
};
struct SurroundGroupRecoveryPauseGroup {
  std::optional<SurroundChannelRole> missingRole;
  friend bool operator==(const SurroundGroupRecoveryPauseGroup&, const SurroundGroupRecoveryPauseGroup&) = default;
};
struct SurroundGroupRecoveryBeginSynchronizedRejoin {
  std::optional<SurroundChannelRole> role;
  friend bool operator==(const SurroundGroupRecoveryBeginSynchronizedRejoin&,
                         const SurroundGroupRecoveryBeginSynchronizedRejoin&) = default;
};
struct SurroundGroupRecoveryRejoined {
  std::optional<SurroundChannelRole> role;
  std::uint64_t presentationTimeNanoseconds = 0;  // the speaker plays again from here
  friend bool operator==(const SurroundGroupRecoveryRejoined&, const SurroundGroupRecoveryRejoined&) = default;
};
// No speaker is active any more.
struct SurroundGroupRecoveryStopGroup {
  friend bool operator==(const SurroundGroupRecoveryStopGroup&, const SurroundGroupRecoveryStopGroup&) = default;
};
using SurroundGroupRecoveryAction = std::variant<SurroundGroupRecoveryContinueDegraded, SurroundGroupRecoveryPauseGroup,
                                                 SurroundGroupRecoveryBeginSynchronizedRejoin,
                                                 SurroundGroupRecoveryRejoined, SurroundGroupRecoveryStopGroup>;

enum class SurroundGroupRecoveryError {
  invalidSession,
  invalidSpeakerCount,
  duplicateSpeaker,
  duplicateChannelRole,
  unknownSpeaker,
  invalidTransition,
  unsafeRejoinBoundary,
};
QV_STRING_ENUM(SurroundGroupRecoveryError, invalidSession, invalidSpeakerCount, duplicateSpeaker, duplicateChannelRole,
               unknownSpeaker, invalidTransition, unsafeRejoinBoundary)

// Every operation checks everything before it changes anything: a call that
// throws Failure<SurroundGroupRecoveryError> leaves the coordinator as it was.
// A speaker moves active → missing (disconnect), missing → rejoining
// (reconnect), rejoining → active (complete) or → missing (abandon or
// disconnect); the group's phase follows from the event and the speakers
// afterwards, never from the phase before.
class SurroundGroupRecoveryCoordinator {
 public:
  static constexpr std::size_t maximumSpeakerCount = 5;

  // Any number of speakers may lack a role, but no two share one. The group
  // starts `playing` with every speaker as given, phases included.
  SurroundGroupRecoveryCoordinator(const Uuid& sessionID, const std::vector<SurroundRecoverySpeaker>& speakers,
                                   MissingSurroundChannelPolicy missingChannelPolicy,
                                   SurroundTopologyChangePolicy topologyChangePolicy);

  const Uuid& sessionID() const { return sessionID_; }
  MissingSurroundChannelPolicy missingChannelPolicy() const { return missingChannelPolicy_; }
  // Kept for the owner; no operation here reads it.
  SurroundTopologyChangePolicy topologyChangePolicy() const { return topologyChangePolicy_; }
  SurroundGroupRecoveryPhase phase() const { return phase_; }
  const std::unordered_map<DeviceID, SurroundRecoverySpeaker>& speakers() const { return speakers_; }

  // Rejoining speakers are in neither set.
  std::unordered_set<DeviceID> activeSpeakerIDs() const;
  std::unordered_set<DeviceID> missingSpeakerIDs() const;

  // From active or rejoining. The missing-channel policy decides between
  // pausing and playing on while some speaker is still active.
  SurroundGroupRecoveryAction speakerDidDisconnect(const DeviceID& deviceID);
  // From missing.
  SurroundGroupRecoveryAction speakerDidReconnect(const DeviceID& deviceID);
  // From rejoining, only while `nowNanoseconds` is strictly before the
  // presentation time (same time base): a boundary already reached cannot be
  // joined in step.
  SurroundGroupRecoveryAction completeRejoin(const DeviceID& deviceID, std::uint64_t atPresentationTimeNanoseconds,
                                             std::uint64_t nowNanoseconds);
  // From rejoining.
  void abandonRejoin(const DeviceID& deviceID);

  friend bool operator==(const SurroundGroupRecoveryCoordinator&, const SurroundGroupRecoveryCoordinator&) = default;

 private:
  SurroundRecoverySpeaker& speakerIn(const DeviceID& deviceID,
                                     std::initializer_list<SurroundSpeakerRecoveryPhase> phases);
  bool anySpeakerIn(SurroundSpeakerRecoveryPhase phase) const;

  Uuid sessionID_;
  MissingSurroundChannelPolicy missingChannelPolicy_;
  SurroundTopologyChangePolicy topologyChangePolicy_;
  SurroundGroupRecoveryPhase phase_ = SurroundGroupRecoveryPhase::playing;
  std::unordered_map<DeviceID, SurroundRecoverySpeaker> speakers_;
};

}  // namespace quorvex
