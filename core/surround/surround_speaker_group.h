// A surround speaker group: which output plays which channel role, at what
// gain, trim and listener distance, and how the program source is spread over
// the group. Ranges are not enforced by the records; the layout validator
// checks a group against its outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/codec/json_record.h"
#include "core/surround/surround_channel_role.h"
#include "core/surround/surround_output.h"
#include "core/surround/surround_source_mode.h"
#include "platform/uuid.h"

namespace quorvex {

struct SurroundSpeakerAssignment {
  Uuid id;
  Uuid outputNodeID;  // the `id` of the output that plays it
  SurroundChannelRole channelRole = SurroundChannelRole::frontLeft;
  float gain = 0;  // linear, 0…1
  double delayTrimMilliseconds = 0;
  std::optional<double> distanceFromListenerMeters;
  bool isMuted = false;
  bool isEnabled = false;  // only enabled assignments play and decide the layout kind

  QV_RECORD(SurroundSpeakerAssignment, id, outputNodeID, channelRole, gain, delayTrimMilliseconds,
            distanceFromListenerMeters, isMuted, isEnabled)
};

struct SurroundSpeakerGroup {
  Uuid id;
  std::string name;
  bool includesMacLocalOutput = false;
  std::vector<SurroundSpeakerAssignment> assignments;  // in the order of their outputs
  SurroundSourceMode sourceMode = SurroundSourceMode::stereoUpmix;
  SurroundUpmixStrategy upmixStrategy = SurroundUpmixStrategy::conservative;
  SurroundLatencyPreset latencyPreset = SurroundLatencyPreset::balanced;

  std::vector<SurroundSpeakerAssignment> enabledAssignments() const;
  // The layout kind of the enabled assignments' roles.
  SurroundLayoutKind activeLayoutKind() const;
  // A standard kind whose roles are exactly the given ones, in any order;
  // `custom` for a repeated role, an incomplete set or no roles at all.
  static SurroundLayoutKind layoutKind(std::span<const SurroundChannelRole> roles);

  // The layout validator's check of this group against its outputs; throws
  // SurroundLayoutValidationError.
  void validate(const std::vector<SurroundOutputNode>& outputNodes) const;

  QV_RECORD(SurroundSpeakerGroup, id, name, includesMacLocalOutput, assignments, sourceMode, upmixStrategy,
            latencyPreset)
};

struct SurroundLayoutRecommendations {
  // The roles for 2 to 5 outputs, in order (those of the standard layout with
  // that many roles); none for any other count.
  static std::span<const SurroundChannelRole> recommendedChannelRoles(std::int64_t outputCount);
};

}  // namespace quorvex
