// The measured room response of one frequency band, the input of room
// correction.
#pragma once

#include "core/acoustic/material_frequency_band.h"
#include "core/codec/json_record.h"

namespace quorvex {

struct AcousticBandResponseMeasurement {
  MaterialFrequencyBand band = MaterialFrequencyBand::subBass;
  double measuredDeviationDB = 0;  // positive: too loud
  double bandwidthOctaves = 0;     // width of the measured feature
  double confidence = 0;           // 0…1
  double earlyReflectionRatio = 0;  // 0…1
  bool directPathResolved = false;

  QV_RECORD(AcousticBandResponseMeasurement, band, measuredDeviationDB, bandwidthOctaves, confidence,
            earlyReflectionRatio, directPathResolved)
};

}  // namespace quorvex
