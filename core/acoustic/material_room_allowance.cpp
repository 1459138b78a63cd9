/*
 * Validates the per-band room conditions and looks them up by band. validate checks each condition
 * in band order and throws at the first failure. hasRoomCalibration needs both a revision and some
 * band with positive confidence.
 */
#include "core/acoustic/material_room_allowance.h"

#include "core/codec/json_codec.h"

#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(MaterialRoomBandCondition)
QV_RECORD_JSON(MaterialRoomAllowance)

namespace {

constexpr double largestDeviationDB = 40.0;

}  // namespace

void MaterialRoomBandCondition::validate() const {
  // The range test is negated so that a NaN, which fails every comparison, also fails. Both ±40 dB
  // bounds are inclusive.
  if (!(std::isfinite(measuredDeviationDB) && std::abs(measuredDeviationDB) <= largestDeviationDB)) {
    fail(MaterialSpeakerSkinError::invalidRoomCondition);
  }
  if (!(std::isfinite(confidence) && confidence >= 0 && confidence <= 1)) {
    fail(MaterialSpeakerSkinError::invalidRoomCondition);
  }
}

void MaterialRoomAllowance::validate() const {
  for (const auto* band : {&subBass, &bass, &lowMid, &mid, &highMid, &high}) band->validate();
}

const MaterialRoomBandCondition& MaterialRoomAllowance::condition(MaterialFrequencyBand band) const {
  switch (band) {
    case MaterialFrequencyBand::subBass: return subBass;
    case MaterialFrequencyBand::bass: return bass;
    case MaterialFrequencyBand::lowMid: return lowMid;
    case MaterialFrequencyBand::mid: return mid;
    case MaterialFrequencyBand::highMid: return highMid;
    case MaterialFrequencyBand::high: return high;
  }
  // Reached only for a band value outside the six enum cases, which falls back to subBass.
  return subBass;
}

bool MaterialRoomAllowance::hasRoomCalibration() const {
  if (!calibrationRevision) return false;
  for (const auto* band : {&subBass, &bass, &lowMid, &mid, &highMid, &high}) {
    // A NaN confidence does not count as measured, since NaN > 0 is false. Confidences are not
    // validated here.
    if (band->confidence > 0) return true;
  }
  return false;
}

}  // namespace quorvex
