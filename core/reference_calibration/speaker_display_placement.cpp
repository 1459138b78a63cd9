// The speaker-to-display placement policy.
#include "core/reference_calibration/speaker_display_placement.h"

#include <algorithm>
#include <array>

namespace quorvex {
namespace {

using Reason = SpeakerDisplayPlacementRejectionReason;
using Kind = Reason::Kind;
using Protection = SpeakerDisplayPlacementProtection;
using OverwritePolicy = SpeakerDisplayPlacementOverwritePolicy;

// Wraps a reason as the rejecting alternative of the decision variant.
SpeakerDisplayPlacementDecision reject(Reason reason) { return SpeakerDisplayPlacementReject{std::move(reason)}; }

// Under the custom-only policy, cameraCalibrated and unknown placements stay blocked.
bool mayReplace(Protection protection, OverwritePolicy policy) {
  switch (policy) {
    case OverwritePolicy::preserveProtectedPlacement: return false;
    case OverwritePolicy::replaceCustomAfterExplicitApproval: return protection == Protection::userCustomized;
    case OverwritePolicy::replaceAllProtectedAfterExplicitApproval: return true;
  }
  // Reached only for a policy value outside the enumerators; it blocks.
  return false;
}

}  // namespace

// Fields a kind does not carry are ignored, so two reasons differing only there compare equal.
bool operator==(const Reason& a, const Reason& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::duplicateEndpointState:
    case Kind::missingEndpointState:
    case Kind::displayReceiverRoleInactive:
    case Kind::displayReceiverRoleNotReady: return a.deviceID == b.deviceID;
    case Kind::protectedPlacements: return a.placements == b.placements;
    case Kind::notExplicitlyConfirmedByUser:
    case Kind::invalidIdentificationPlan:
    case Kind::identificationBasisIsNotUserSelection:
    case Kind::missingStereoEndpoints: return true;
  }
  return true;
}

// Returns the edge of the first assignment for the device, or nothing when it has none.
std::optional<DisplayEdge> SpeakerDisplayPlacementProposal::edge(const DeviceID& deviceID) const {
  auto found =
      std::find_if(assignments.begin(), assignments.end(), [&](const auto& a) { return a.deviceID == deviceID; });
  if (found == assignments.end()) return std::nullopt;
  return found->edge;
}

bool SpeakerDisplayPlacementProposal::replacesCameraCalibratedPlacement() const {
  return std::any_of(protectedPlacementsBeingReplaced.begin(), protectedPlacementsBeingReplaced.end(),
                     [](const auto& p) { return p.protection == Protection::cameraCalibrated; });
}

// The order of checks fixes which reason is returned when several apply.
SpeakerDisplayPlacementDecision SpeakerIdentificationDisplayPlacementPolicy::decide(
    const SpeakerIdentificationPlan& plan, SpeakerIdentificationResultState resultState,
    const std::vector<SpeakerDisplayEndpointState>& endpoints, OverwritePolicy overwritePolicy) {
  if (resultState != SpeakerIdentificationResultState::explicitlyConfirmedByUser) {
    return reject({Kind::notExplicitlyConfirmedByUser});
  }
  // A plan that fails validation becomes a rejection; its specific error is dropped.
  try {
    SpeakerIdentificationPlan::validate(plan.assignments);
  } catch (const Failure<SpeakerIdentificationError>&) {
    return reject({Kind::invalidIdentificationPlan});
  }
  if (plan.basis != SpeakerIdentificationBasis::userSelection) {
    return reject({Kind::identificationBasisIsNotUserSelection});
  }
  const auto left = plan.assignment(SpeakerIdentificationRole::left);
  const auto right = plan.assignment(SpeakerIdentificationRole::right);
  // Both stereo roles must be assigned; neither alone is placed.
  if (!left || !right) return reject({Kind::missingStereoEndpoints});

  // The left speaker's endpoint first, then the right one's.
  const std::array<DeviceID, 2> devices{left->deviceID, right->deviceID};
  // A null slot means no state has yet been seen for that side.
  std::array<const SpeakerDisplayEndpointState*, 2> states{};
  // Every state is collected before any is judged, so a repeated state is
  // reported ahead of a missing or unready endpoint.
  for (const SpeakerDisplayEndpointState& state : endpoints) {
    for (std::size_t side = 0; side < 2; ++side) {
      if (state.deviceID != devices[side]) continue;
      // A second state for the same device rejects before anything is judged.
      if (states[side]) return reject(Reason::of(Kind::duplicateEndpointState, devices[side]));
      states[side] = &state;
    }
  }
  // The left side is checked fully before the right, so a left problem is reported even when the
  // right one also fails.
  for (std::size_t side = 0; side < 2; ++side) {
    if (!states[side]) return reject(Reason::of(Kind::missingEndpointState, devices[side]));
    if (!states[side]->activeRoles.contains(DeviceSessionRoles::display)) {
      return reject(Reason::of(Kind::displayReceiverRoleInactive, devices[side]));
    }
    if (!states[side]->readyRoles.contains(DeviceSessionRoles::display)) {
      return reject(Reason::of(Kind::displayReceiverRoleNotReady, devices[side]));
    }
  }

  // Every non-automatic placement goes into the proposal for the caller to see, but only the ones
  // the policy refuses block.
  std::vector<SpeakerDisplayProtectedPlacement> replaced;
  std::vector<SpeakerDisplayProtectedPlacement> blocking;
  for (const SpeakerDisplayEndpointState* state : states) {
    if (state->placementProtection == Protection::automatic) continue;
    const SpeakerDisplayProtectedPlacement placement{state->deviceID, state->placementProtection};
    replaced.push_back(placement);
    if (!mayReplace(placement.protection, overwritePolicy)) blocking.push_back(placement);
  }
  if (!blocking.empty()) return reject(Reason::protectedPlacements(std::move(blocking)));

  // The left speaker's device takes the left edge, and the right speaker's the right.
  return SpeakerDisplayPlacementApply{SpeakerDisplayPlacementProposal{
      {{devices[0], DisplayEdge::left}, {devices[1], DisplayEdge::right}}, std::move(replaced)}};
}

}  // namespace quorvex
