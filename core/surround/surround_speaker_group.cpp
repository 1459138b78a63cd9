// Layout kinds of a group's roles and the recommended roles per output count.
#include "core/surround/surround_speaker_group.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/codec/json_codec.h"
#include "core/surround/surround_layout_validator.h"

namespace quorvex {
namespace {

// Both layoutKind and recommendedChannelRoles search these kinds in this order; custom is not
// among them, so neither returns its roles.
constexpr std::array standardKinds{SurroundLayoutKind::stereoTwoZero, SurroundLayoutKind::frontThreeZero,
                                   SurroundLayoutKind::quadFourZero, SurroundLayoutKind::surroundFiveZero};

}  // namespace

std::vector<SurroundSpeakerAssignment> SurroundSpeakerGroup::enabledAssignments() const {
  std::vector<SurroundSpeakerAssignment> enabled;
  // Keeps the assignments' order; disabled ones are left out whatever their role.
  std::copy_if(assignments.begin(), assignments.end(), std::back_inserter(enabled),
               [](const SurroundSpeakerAssignment& assignment) { return assignment.isEnabled; });
  return enabled;
}

// Uses the same filter as enabledAssignments but collects only the roles.
SurroundLayoutKind SurroundSpeakerGroup::activeLayoutKind() const {
  std::vector<SurroundChannelRole> roles;
  for (const SurroundSpeakerAssignment& assignment : assignments) {
    if (assignment.isEnabled) roles.push_back(assignment.channelRole);
  }
  return layoutKind(roles);
}

SurroundLayoutKind SurroundSpeakerGroup::layoutKind(std::span<const SurroundChannelRole> roles) {
  // One flag per role, indexed by the role's integer value; it records which roles were seen.
  std::array<bool, json::allCases<SurroundChannelRole>().size()> present{};
  for (SurroundChannelRole role : roles) {
    bool& seen = present[static_cast<std::size_t>(role)];
    // The second assignment of a role, for example two front-left speakers, makes the set custom
    // at once, before any kind is tried.
    if (seen) return SurroundLayoutKind::custom;
    seen = true;
  }
  // Without repeats, equal counts and every role of the kind present make equal sets.
  for (SurroundLayoutKind kind : standardKinds) {
    const auto kindRoles = channelRoles(kind);
    if (kindRoles.size() == roles.size() &&
        std::all_of(kindRoles.begin(), kindRoles.end(),
                    [&](SurroundChannelRole role) { return present[static_cast<std::size_t>(role)]; })) {
      return kind;
    }
  }
  return SurroundLayoutKind::custom;
}

void SurroundSpeakerGroup::validate(const std::vector<SurroundOutputNode>& outputNodes) const {
  SurroundLayoutValidator::validate(*this, outputNodes);
}

std::span<const SurroundChannelRole> SurroundLayoutRecommendations::recommendedChannelRoles(std::int64_t outputCount) {
  for (SurroundLayoutKind kind : standardKinds) {
    // Only the count is compared; a count that no standard kind has yields an empty span.
    if (static_cast<std::int64_t>(channelRoles(kind).size()) == outputCount) return channelRoles(kind);
  }
  return {};
}

QV_RECORD_JSON(SurroundSpeakerAssignment)
QV_RECORD_JSON(SurroundSpeakerGroup)

}  // namespace quorvex
