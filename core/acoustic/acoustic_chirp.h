// The windowed linear sweep that every acoustic measurement plays and finds
// again in a microphone capture.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"

namespace quorvex {

struct AcousticChirpSpecification {
  double startFrequencyHz = 0;
  double endFrequencyHz = 0;  // below the start for a downward sweep
  std::uint64_t durationMilliseconds = 0;
  double targetPeakDBFS = 0;

  QV_RECORD(AcousticChirpSpecification, startFrequencyHz, endFrequencyHz, durationMilliseconds, targetPeakDBFS)
};

}  // namespace quorvex
