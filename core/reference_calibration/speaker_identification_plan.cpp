// The speaker identification plan's construction, check and user changes.
#include "core/reference_calibration/speaker_identification_plan.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace {

using IdentificationError = SpeakerIdentificationError;
using Role = SpeakerIdentificationRole;

// Stops at the first device ID seen twice; an empty list has no repeats and passes.
bool hasDistinctDevices(const std::vector<SpeakerIdentificationAssignment>& assignments) {
  std::unordered_set<DeviceID> seen;
  for (const auto& a : assignments) {
    if (!seen.insert(a.deviceID).second) return false;
  }
  return true;
}

// Checks the count bounds, then that devices are distinct, then the roles; the role test counts
// roles and never looks at where they stand.
bool isValid(const std::vector<SpeakerIdentificationAssignment>& assignments) {
  const std::size_t count = assignments.size();
  if (count < SpeakerIdentificationPlan::minimumSpeakerCount ||
      count > SpeakerIdentificationPlan::maximumSpeakerCount) {
    return false;
  }
  if (!hasDistinctDevices(assignments)) return false;
  auto rolesOf = [&](Role role) {
    return static_cast<std::size_t>(
        std::count_if(assignments.begin(), assignments.end(), [&](const auto& a) { return a.role == role; }));
  };
  // A single device passes only as internalStereo.
  if (count == 1) return assignments.front().role == Role::internalStereo;
  // With two to four devices the four role counts add up to the count, so these tests leave
  // exactly one left, one right and spatial candidates for the rest; e.g. three devices in the
  // order right, spatialCandidate, left pass.
  return rolesOf(Role::internalStereo) == 0 && rolesOf(Role::left) == 1 && rolesOf(Role::right) == 1 &&
         rolesOf(Role::spatialCandidate) == count - 2;
}

// Works on its own copy and keeps the list order; internalStereo and spatial candidates keep their
// roles.
std::vector<SpeakerIdentificationAssignment> swappedSides(std::vector<SpeakerIdentificationAssignment> assignments) {
  for (auto& a : assignments) {
    if (a.role == Role::left) {
      a.role = Role::right;
    } else if (a.role == Role::right) {
      a.role = Role::left;
    }
  }
  return assignments;
}

// Validates before building, so a change that breaks the rules throws instead of yielding a plan;
// the basis always becomes userSelection.
SpeakerIdentificationPlan chosenByUser(std::vector<SpeakerIdentificationAssignment> assignments) {
  SpeakerIdentificationPlan::validate(assignments);
  return {std::move(assignments), SpeakerIdentificationBasis::userSelection};
}

}  // namespace

SpeakerIdentificationPlan SpeakerIdentificationPlan::fromOrderedSpeakers(const std::vector<DeviceID>& orderedSpeakerIDs,
                                                                         SpeakerIdentificationBasis basis) {
  const std::size_t count = orderedSpeakerIDs.size();
  // The count is checked before duplicates, so five IDs with a repeat report invalidSpeakerCount.
  require(minimumSpeakerCount <= count && count <= maximumSpeakerCount, IdentificationError::invalidSpeakerCount);
  std::unordered_set<DeviceID> seen;
  for (const DeviceID& id : orderedSpeakerIDs) require(seen.insert(id).second, IdentificationError::duplicateSpeaker);

  std::vector<SpeakerIdentificationAssignment> assignments;
  if (count == 1) {
    assignments.push_back({orderedSpeakerIDs.front(), Role::internalStereo});
  } else {
    // Position decides the role: for IDs a, b, c, d this gives a left, b and c spatial candidates
    // and d right; two IDs give only left and right.
    for (std::size_t i = 0; i < count; ++i) {
      const Role role = i == 0 ? Role::left : i == count - 1 ? Role::right : Role::spatialCandidate;
      assignments.push_back({orderedSpeakerIDs[i], role});
    }
  }
  validate(assignments);
  return {std::move(assignments), basis};
}

void SpeakerIdentificationPlan::validate(const std::vector<SpeakerIdentificationAssignment>& assignments) {
  require(isValid(assignments), IdentificationError::invalidAssignment);
}

std::vector<SpeakerIdentificationAssignment> SpeakerIdentificationPlan::stereoAssignments() const {
  std::vector<SpeakerIdentificationAssignment> stereo;
  // internalStereo is kept, so a single-device plan yields its one assignment.
  std::copy_if(assignments.begin(), assignments.end(), std::back_inserter(stereo),
               [](const auto& a) { return a.role != Role::spatialCandidate; });
  return stereo;
}

std::optional<SpeakerIdentificationAssignment> SpeakerIdentificationPlan::assignment(Role role) const {
  // Returns the first match, so asking for spatialCandidate gives only the earliest one.
  auto found = std::find_if(assignments.begin(), assignments.end(), [&](const auto& a) { return a.role == role; });
  if (found == assignments.end()) return std::nullopt;
  return *found;
}

bool SpeakerIdentificationPlan::isUserConfirmed(const std::vector<DeviceID>& deviceIDs) const {
  // Devices compare as sets, so order is ignored; with equal sizes, a repeated ID in deviceIDs
  // leaves its set smaller than a valid plan's and the check fails.
  if (basis != SpeakerIdentificationBasis::userSelection) return false;
  if (assignments.size() != deviceIDs.size()) return false;
  std::unordered_set<DeviceID> assigned;
  for (const auto& a : assignments) assigned.insert(a.deviceID);
  if (assigned != std::unordered_set<DeviceID>(deviceIDs.begin(), deviceIDs.end())) return false;
  // Rechecks the roles, since a decoded plan may never have been validated.
  return isValid(assignments);
}

SpeakerIdentificationPlan SpeakerIdentificationPlan::swappingStereoSides() const {
  // An empty or single-device plan keeps its basis as well.
  if (assignments.size() < 2) return *this;
  return chosenByUser(swappedSides(assignments));
}

SpeakerIdentificationPlan SpeakerIdentificationPlan::selectingLeftSpeaker(const DeviceID& deviceID) const {
  if (assignments.size() < 2) return *this;
  auto found = std::find_if(assignments.begin(), assignments.end(),
                            [&](const auto& a) { return a.deviceID == deviceID; });
  // A device that is absent or only a spatial candidate is rejected here.
  require(found != assignments.end() && (found->role == Role::left || found->role == Role::right),
          IdentificationError::selectedDeviceIsNotStereoEndpoint);
  // Confirming the present left side still turns the plan into the user's choice.
  return chosenByUser(found->role == Role::right ? swappedSides(assignments) : assignments);
}

QV_RECORD_JSON(SpeakerIdentificationAssignment)
QV_RECORD_JSON(SpeakerIdentificationPlan)

}  // namespace quorvex
