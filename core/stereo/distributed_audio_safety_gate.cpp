// The per-packet playback decision of a distributed stereo speaker.
#include "core/stereo/distributed_audio_safety_gate.h"

#include <cmath>

#include "core/stereo/distributed_stereo_calibration_records.h"

namespace quorvex {

DistributedAudioPlaybackDecision DistributedAudioSafetyGate::decide(bool microphoneInputActive, bool outputRouteStable,
                                                                    bool calibrationApproved,
                                                                    double audioPacketAgeMilliseconds) {
  using Reason = DistributedAudioMuteReason;
  // Approval is checked first, so a group that is unapproved and also has a live microphone
  // reports calibrationNotApproved.
  if (!calibrationApproved) return DistributedAudioPlaybackMute{Reason::calibrationNotApproved};
  if (microphoneInputActive) return DistributedAudioPlaybackMute{Reason::microphoneActive};
  if (!outputRouteStable) return DistributedAudioPlaybackMute{Reason::outputRouteChanged};
  // A NaN age fails std::isfinite and an infinite one fails it too, so neither reaches the range
  // test; both fall through to the stale result.
  if (std::isfinite(audioPacketAgeMilliseconds) && audioPacketAgeMilliseconds >= 0 &&
      audioPacketAgeMilliseconds <= DistributedStereoAudioLimits::maximumAudioPacketAgeMilliseconds) {
    return DistributedAudioPlaybackPlay{};
  }
  // Reached for any age that is NaN, infinite, negative or past the shared packet-age limit.
  return DistributedAudioPlaybackMute{Reason::staleAudioPacket};
}

}  // namespace quorvex
