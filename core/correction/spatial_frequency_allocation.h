// Shares each of the six bands among two to five speakers that play together:
// a speaker carries a band only inside its reliable range, less where the
// room at it shows a deep null or a peak, and a band that no speaker can
// carry is omitted for safety. The proposal only ever asks for approval.
#pragma once

#include <vector>

#include "core/acoustic/material_frequency_band.h"
#include "core/acoustic/material_room_allowance.h"
#include "core/codec/json_record.h"
#include "core/correction/acoustic_space_primitives.h"
#include "core/correction/adaptive_correction_planner.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

struct SpatialFrequencySpeakerEvidence {
  DeviceID speakerDeviceID;
  SpeakerAcousticCapabilities capabilities;  // only the reliable range shapes the shares
  MaterialRoomAllowance room;  // measured at this speaker
  double requestedBaseWeight = 0;  // 0…1, the share in every band before room evidence

  QV_RECORD(SpatialFrequencySpeakerEvidence, speakerDeviceID, capabilities, room, requestedBaseWeight)
};

struct SpatialFrequencyContribution {
  DeviceID speakerDeviceID;
  double normalizedWeight = 0;  // a band's shares add up to 1, or are all 0 when it is omitted

  QV_RECORD(SpatialFrequencyContribution, speakerDeviceID, normalizedWeight)
};

struct SpatialFrequencyBandAllocation {
  MaterialFrequencyBand band = MaterialFrequencyBand::subBass;
  std::vector<SpatialFrequencyContribution> contributions;  // every speaker, in evidence order
  bool isOmittedForSafety = false;

  QV_RECORD(SpatialFrequencyBandAllocation, band, contributions, isOmittedForSafety)
};

struct SpatialFrequencyAllocationProposal {
  Uuid revision;
  std::vector<SpatialFrequencyBandAllocation> allocations;  // six, in band order
  bool requiresUserApproval = true;
  bool automaticApplicationAllowed = false;

  QV_RECORD(SpatialFrequencyAllocationProposal, revision, allocations, requiresUserApproval,
            automaticApplicationAllowed)
};

struct SpatialFrequencyAllocationPlanner {
  // Throws, at the first failure: Failure<AdaptiveAcousticCorrectionError>
  // invalidContext for other than 2…5 entries or a repeated speaker; then per
  // entry Failure<AdaptiveAcousticSpaceValidationError> invalidCapabilities,
  // Failure<MaterialSpeakerSkinError> invalidRoomCondition, or invalidContext
  // for a base weight that is not finite within 0…1. Room evidence counts
  // only at a confidence of 0.5 or more.
  static SpatialFrequencyAllocationProposal plan(const std::vector<SpatialFrequencySpeakerEvidence>& evidence,
                                                 const AdaptiveAcousticRevisionSource& newRevision = Uuid::random);
};

}  // namespace quorvex
