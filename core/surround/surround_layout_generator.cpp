// The default speaker group for a list of outputs.
#include "core/surround/surround_layout_generator.h"

#include <algorithm>
#include <utility>

#include "core/surround/surround_layout_validator.h"

namespace quorvex {

std::vector<SurroundSpeakerAssignment> makeDefaultAssignments(const std::vector<SurroundOutputNode>& outputNodes,
                                                              std::span<const SurroundChannelRole> channelRoles,
                                                              const SurroundIdentifierSource& newIdentifier) {
  // The shorter list sets the length, so 4 nodes and 3 roles give 3 assignments, and the fourth
  // node is left out without an error.
  const std::size_t count = std::min(outputNodes.size(), channelRoles.size());
  std::vector<SurroundSpeakerAssignment> assignments;
  assignments.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // One identifier is drawn per assignment, in node order, before the group's own.
    assignments.push_back({newIdentifier(), outputNodes[i].id, channelRoles[i], 1.0f, 0.0, std::nullopt, false, true});
  }
  return assignments;
}

DefaultSurroundLayoutGenerator::DefaultSurroundLayoutGenerator(std::string groupName, SurroundSourceMode sourceMode,
                                                               SurroundUpmixStrategy upmixStrategy,
                                                               SurroundLatencyPreset latencyPreset)
    : groupName(std::move(groupName)),
      sourceMode(sourceMode),
      upmixStrategy(upmixStrategy),
      latencyPreset(latencyPreset) {}

SurroundSpeakerGroup DefaultSurroundLayoutGenerator::makeGroup(
    const std::vector<SurroundOutputNode>& outputNodes) const {
  return makeGroup(outputNodes, Uuid::random);
}

SurroundSpeakerGroup DefaultSurroundLayoutGenerator::makeGroup(const std::vector<SurroundOutputNode>& outputNodes,
                                                               const SurroundIdentifierSource& newIdentifier) const {
  // Nodes are validated first, so the count passed on to the role recommendation is already in
  // range.
  SurroundLayoutValidator::validate(outputNodes);
  const auto roles =
      SurroundLayoutRecommendations::recommendedChannelRoles(static_cast<std::int64_t>(outputNodes.size()));
  // `makeDefaultAssignments` would shorten the group silently. Here a role list that does not
  // match the node count fails as invalidOutputCount instead.
  if (roles.size() != outputNodes.size()) fail(SurroundLayoutValidationError::invalidOutputCount);

  SurroundSpeakerGroup group;
  group.assignments = makeDefaultAssignments(outputNodes, roles, newIdentifier);
  // The flag is derived from the nodes, so the final validation's Mac inclusion check holds for
  // every generated group.
  group.includesMacLocalOutput =
      std::any_of(outputNodes.begin(), outputNodes.end(),
                  [](const SurroundOutputNode& node) { return node.kind == SurroundOutputDeviceKind::macLocal; });
  group.id = newIdentifier();
  group.name = groupName;
  group.sourceMode = sourceMode;
  group.upmixStrategy = upmixStrategy;
  group.latencyPreset = latencyPreset;
  // This re-runs the node checks as part of the group check and catches a caller-supplied
  // identifier source that returns nil or repeated UUIDs.
  SurroundLayoutValidator::validate(group, outputNodes);
  return group;
}

}  // namespace quorvex
