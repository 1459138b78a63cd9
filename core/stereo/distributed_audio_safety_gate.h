// Whether a speaker playing its share of distributed stereo may play the
// packet at hand or must stay muted, and why. The mute reasons are also what
// a muted distributed audio session carries.
#pragma once

#include <variant>

#include "core/codec/json_record.h"

namespace quorvex {

enum class DistributedAudioMuteReason {
  microphoneActive,
  outputRouteChanged,
  staleAudioPacket,
  calibrationNotApproved
};
QV_STRING_ENUM(DistributedAudioMuteReason, microphoneActive, outputRouteChanged, staleAudioPacket,
               calibrationNotApproved)

struct DistributedAudioPlaybackMute {
  DistributedAudioMuteReason reason;
  friend bool operator==(const DistributedAudioPlaybackMute&, const DistributedAudioPlaybackMute&) = default;
};
struct DistributedAudioPlaybackPlay {
  friend bool operator==(const DistributedAudioPlaybackPlay&, const DistributedAudioPlaybackPlay&) = default;
};
using DistributedAudioPlaybackDecision = std::variant<DistributedAudioPlaybackMute, DistributedAudioPlaybackPlay>;

struct DistributedAudioSafetyGate {
  // First match wins: no approval, then a live microphone, then an unstable
  // route; a packet plays only when its age is finite and within 0…50 ms
  // (−0 counts as 0), anything else is stale. Runs once per packet.
  static DistributedAudioPlaybackDecision decide(bool microphoneInputActive, bool outputRouteStable,
                                                 bool calibrationApproved, double audioPacketAgeMilliseconds);
};

}  // namespace quorvex
