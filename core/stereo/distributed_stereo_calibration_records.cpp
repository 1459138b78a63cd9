#include "core/stereo/distributed_stereo_calibration_records.h"

#include "core/codec/json_codec.h"

#include <cmath>

#include "platform/failure.h"

namespace quorvex {

void DistributedSpeakerChannelMix::validate() const {
  for (double gain : {leftGain, rightGain}) {
    if (!std::isfinite(gain) || gain < 0 || gain > 1) fail(DistributedStereoAudioError::invalidCalibrationPlan);
  }
}



QV_RECORD_JSON(DistributedSpeakerChannelMix)

}  // namespace quorvex
