/*
 * Rejects the settings with invalidGain when any of the five band gains is not finite or lies
 * outside the cut and boost limits.
 */
#include "core/speaker_equalizer_settings.h"

#include <cmath>

#include "platform/failure.h"

namespace quorvex {

void SpeakerEqualizerSettings::validate() const {
  for (double gain : {bass80HzDB, warmth250HzDB, mid1kHzDB, presence4kHzDB, air12kHzDB}) {
    if (!std::isfinite(gain) || gain < -SpeakerEqualizerLimits::maximumCutDB ||
        gain > SpeakerEqualizerLimits::maximumBoostDB) {
      fail(SpeakerEqualizerError::invalidGain);
    }
  }
}

}  // namespace quorvex
