// What a room calibration allows the material character: per band, how far
// the room lifts or dips the sound at the listening place, whether the band
// falls into a deep cancellation, and how sure the measurement is.
#pragma once

#include <optional>

#include "core/acoustic/material_speaker_skin.h"
#include "core/codec/json_record.h"
#include "platform/uuid.h"

namespace quorvex {

struct MaterialRoomBandCondition {
  double measuredDeviationDB = 0;  // positive where the room lifts the band; valid within ±40 dB
  // Set by the producer for deviations at or below −8 dB; not tied to the
  // deviation here.
  bool isDeepNull = false;
  double confidence = 0;  // 0 (none) … 1

  static const MaterialRoomBandCondition neutral;

  // Throws Failure<MaterialSpeakerSkinError> invalidRoomCondition unless the
  // deviation is finite within ±40 dB and the confidence finite within 0…1.
  void validate() const;

  QV_RECORD(MaterialRoomBandCondition, measuredDeviationDB, isDeepNull, confidence)
};

inline constexpr MaterialRoomBandCondition MaterialRoomBandCondition::neutral{};

struct MaterialRoomAllowance {
  MaterialRoomBandCondition subBass;
  MaterialRoomBandCondition bass;
  MaterialRoomBandCondition lowMid;
  MaterialRoomBandCondition mid;
  MaterialRoomBandCondition highMid;
  MaterialRoomBandCondition high;
  std::optional<Uuid> calibrationRevision;  // absent when nothing was calibrated

  // Nothing measured.
  static const MaterialRoomAllowance neutral;

  // The conditions' checks in band order; the revision is not examined.
  void validate() const;
  const MaterialRoomBandCondition& condition(MaterialFrequencyBand band) const;
  // A calibration revision and at least one band measured with some confidence.
  bool hasRoomCalibration() const;

  QV_RECORD(MaterialRoomAllowance, subBass, bass, lowMid, mid, highMid, high, calibrationRevision)
};

inline constexpr MaterialRoomAllowance MaterialRoomAllowance::neutral{};

}  // namespace quorvex
