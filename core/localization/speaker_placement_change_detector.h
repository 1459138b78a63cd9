// The host's judgement of a speaker's motion report: whether the calibrated
// placement still holds, the speaker is still settling, or the layout must be
// calibrated again.
#pragma once

#include "core/codec/json_record.h"
#include "core/localization/speaker_placement_motion.h"

namespace quorvex {

enum class SpeakerPlacementChangeDecision { unchanged, waitUntilStable, recalibrationRequired };
QV_STRING_ENUM(SpeakerPlacementChangeDecision, unchanged, waitUntilStable, recalibrationRequired)

struct SpeakerPlacementChangeDetector {
  // Judges one evidence by itself. A device whose sensors were unavailable
  // reports no movement and is judged unchanged; otherwise an attitude change
  // of 7°, a peak acceleration of 0.12 g or a peak rotation rate of 0.8 rad/s
  // (each inclusive) is movement, which needs recalibration once the device
  // has rested 1500 ms and waiting before that. Throws what the evidence's
  // validation throws, before the sensor flag is looked at.
  static SpeakerPlacementChangeDecision decide(const SpeakerPlacementMotionEvidence& evidence);
};

}  // namespace quorvex
