#include "core/localization/speaker_placement_change_detector.h"

#include "core/localization/listener_localization_plane.h"

namespace quorvex {

SpeakerPlacementChangeDecision SpeakerPlacementChangeDetector::decide(const SpeakerPlacementMotionEvidence& evidence) {
  using Limits = ListenerAcousticLocalizationLimits;
  evidence.validate();
  // Kept as the protocol states it: without sensors there is no evidence of
  // movement, and the decision never leaves the host.
  if (!evidence.sensorAvailable) return SpeakerPlacementChangeDecision::unchanged;
  bool moved = evidence.attitudeDeltaDegrees >= Limits::movementAttitudeDeltaDegrees ||
               evidence.peakUserAccelerationG >= Limits::movementUserAccelerationG ||
               evidence.peakRotationRateRadiansPerSecond >= Limits::movementRotationRateRadiansPerSecond;
  if (!moved) return SpeakerPlacementChangeDecision::unchanged;
  return evidence.stableDurationMilliseconds >= Limits::minimumStableDurationMilliseconds
             ? SpeakerPlacementChangeDecision::recalibrationRequired
             : SpeakerPlacementChangeDecision::waitUntilStable;
}

}  // namespace quorvex
