// Proposes a complete speaker group for a list of outputs: the recommended
// roles in output order, neutral gains and trims, validated before it is
// returned. New identifiers come from a source the caller may replace.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/surround/surround_channel_role.h"
#include "core/surround/surround_output.h"
#include "core/surround/surround_source_mode.h"
#include "core/surround/surround_speaker_group.h"
#include "platform/uuid.h"

namespace quorvex {

// Where new group and assignment identifiers come from; random in production.
using SurroundIdentifierSource = std::function<Uuid()>;

// One new enabled, unmuted assignment per pair of a node and a role, in node
// order, as many as the shorter list holds: gain 1, no trim, no distance.
std::vector<SurroundSpeakerAssignment> makeDefaultAssignments(
    const std::vector<SurroundOutputNode>& outputNodes, std::span<const SurroundChannelRole> channelRoles,
    const SurroundIdentifierSource& newIdentifier = Uuid::random);

class SurroundLayoutGenerating {
 public:
  virtual ~SurroundLayoutGenerating() = default;
  // Throws Failure<SurroundLayoutValidationError>.
  virtual SurroundSpeakerGroup makeGroup(const std::vector<SurroundOutputNode>& outputNodes) const = 0;
};

class DefaultSurroundLayoutGenerator final : public SurroundLayoutGenerating {
 public:
  std::string groupName;  // every generated group gets it
  SurroundSourceMode sourceMode;
  SurroundUpmixStrategy upmixStrategy;
  SurroundLatencyPreset latencyPreset;

  DefaultSurroundLayoutGenerator(std::string groupName, SurroundSourceMode sourceMode,
                                 SurroundUpmixStrategy upmixStrategy, SurroundLatencyPreset latencyPreset);

  SurroundSpeakerGroup makeGroup(const std::vector<SurroundOutputNode>& outputNodes) const override;
  // The same with the identifiers drawn from `newIdentifier`: the assignments'
  // in node order, then the group's.
  SurroundSpeakerGroup makeGroup(const std::vector<SurroundOutputNode>& outputNodes,
                                 const SurroundIdentifierSource& newIdentifier) const;
};

}  // namespace quorvex
