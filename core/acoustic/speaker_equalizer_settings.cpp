#include "core/acoustic/speaker_equalizer_settings.h"

#include "core/codec/json_codec.h"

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



QV_RECORD_JSON(SpeakerEqualizerSettings)

}  // namespace quorvex
